// Writing, sending, saving, deleting and closing through the compose window, against
// the stand-in Gmail; what was sent is read back through its MIME parser.

#include "ComposeFixture.h"

#include "ui/attachments/AttachmentChip.h"
#include "ui/compose/AttachmentStrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace nalvo::ui {
namespace {

using test::ui::saveScreenshot;

class ComposeFlows : public testing::ComposeFixture {
protected:
    void SetUp() override {
        ComposeFixture::SetUp();
        syncInbox();
    }

    Gtk::Entry& entry(ComposeWindow& content, std::string_view name) { return widget<Gtk::Entry>(content, name); }
    // Asks for the effective state, so a button inside a turned-off parent counts as off too.
    bool sensitive(ComposeWindow& content, std::string_view name) { return widget(content, name).is_sensitive(); }
    // Both halves are needed: the draft must have left the open composes and the window must be
    // hidden. The window object stays in the windows map until TearDown, since closing only hides
    // it, so it can still be asked after the close.
    bool closed(const UUID& id) { return !openDraft(id) && !isShown(id); }
};

TEST_F(ComposeFlows, WrittenMessageIsSentAtOnceAndTheWindowCloses) {
    auto draft = newDraft();
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    // This sets the text being typed, with no step that commits it as a recipient; the check of
    // the To header below shows that sending picks it up.
    recipientInput(content, "compose-to").set_text("Ann <ann@example.org>");
    entry(content, "compose-subject").set_text("Plans");
    content.form()->focus(compose_rules::FocusField::body);
    // Key events go to the focused widget, so typing before the editor has the focus would put the
    // letters elsewhere.
    ASSERT_TRUE(pump([&] { return content.form()->editor().view().has_focus(); }));
    ASSERT_TRUE(test::ui::typeText(window, "See you at ten"));
    // The typed text may reach the form's draft some turns later; the shortcut waits for it so
    // that the message has its body.
    ASSERT_TRUE(pump([&] { return content.form()->draft().bodyPlain.find("See you at ten") != std::string::npos; }));

    ASSERT_TRUE(test::ui::pressKeys(window, "ctrl+Return"));
    ASSERT_TRUE(pump([&] { return closed(draft.id); }));
    const auto sent = rawsIn("SENT");
    ASSERT_EQ(sent.size(), 1u);
    const auto shape = test::shapeGmailMessage(sent[0], 1 << 20, "m");
    EXPECT_EQ(shape.subject, "Plans");
    EXPECT_NE(shape.snippet.find("See you at ten"), std::string::npos);
    EXPECT_NE(sent[0].find("To: Ann <ann@example.org>"), std::string::npos);
}

TEST_F(ComposeFlows, HeldSendCountsDownThenUndoOrSendNow) {
    // The hold is timed by the state's scheduler, so the test moves the countdown with advance()
    // instead of sleeping through the ten seconds.
    state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    state::PropertyWriter::set(state->preferences().keepComposeOpenUntilSent, true);
    auto draft = newDraft("ann@example.org", "Held", "Wait for it");
    auto& content = open(draft);
    auto* form = content.form();
    form->send(false);
    ASSERT_TRUE(pump([&] { return form->isHeld(); }));
    ASSERT_TRUE(pump([&] { return widget(content, "compose-hold-bar").is_drawable(); }));
    EXPECT_EQ(widget<Gtk::Label>(content, "compose-countdown").get_text(), "Sending in 10 s");
    advance(std::chrono::milliseconds(800));  // 9.2 s left still reads 10
    EXPECT_EQ(widget<Gtk::Label>(content, "compose-countdown").get_text(), "Sending in 10 s");
    // Now 1.8 s have gone and 8.2 s are left; the label rounds up, so it turns to 9.
    advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(widget<Gtk::Label>(content, "compose-countdown").get_text(), "Sending in 9 s");
    for (auto name : {"compose-send", "compose-save-draft", "compose-attach"})
        EXPECT_FALSE(sensitive(content, name)) << name;
    // Cancel stays on, because a held window can still be closed.
    EXPECT_TRUE(sensitive(content, "compose-cancel"));
    EXPECT_FALSE(form->editor().view().get_editable());
    EXPECT_FALSE(entry(content, "compose-subject").get_editable());
    screenshots(windowOf(draft.id), "compose-held-send");

    click(content, "compose-undo");
    ASSERT_TRUE(pump([&] { return !form->isHeld(); }));
    EXPECT_FALSE(widget(content, "compose-hold-bar").get_visible());
    EXPECT_TRUE(form->editor().view().get_editable());
    EXPECT_EQ(state->statusLine().statusMessage.get(),
              std::optional<std::string>("Send cancelled. You can edit the message."));
    EXPECT_TRUE(rawsIn("SENT").empty());
    // The undone draft counts as unchanged: Send Now path next, no question asked.
    form->send(false);
    ASSERT_TRUE(pump([&] { return form->isHeld() && widget(content, "compose-send-now").is_drawable(); }));
    click(content, "compose-send-now");
    ASSERT_TRUE(pump([&] { return closed(draft.id); }));
    // The queued send had put the message into Drafts. Sending it now has to take that draft away,
    // so the message ends up in one place.
    EXPECT_EQ(rawsIn("SENT").size(), 1u);
    EXPECT_TRUE(server.model().drafts().empty());
}

// The held header and body dim to 0.55 and come back through a 0.15 s ease-out; with
// less motion asked for they change at once.
TEST_F(ComposeFlows, HoldingDimsTheFormThroughAFadeOrAtOnceWithLessMotion) {
    state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    state::PropertyWriter::set(state->preferences().keepComposeOpenUntilSent, true);
    for (const bool lessMotion : {false, true}) {
        SCOPED_TRACE(lessMotion ? "less motion" : "motion");
        state->mailboxList().setReduceMotion(lessMotion);
        auto draft = newDraft("ann@example.org", "Held", "Wait for it");
        auto& content = open(draft);
        auto* form = content.form();
        auto& header = widget(content, "compose-header");
        auto& body = widget(content, "compose-body-block");
        ASSERT_TRUE(pump([&] { return header.get_mapped(); }));
        // Every opacity the header is drawn with, frame by frame.
        std::vector<double> seen;
        // The callback adds to this pass's list on each frame; returning true keeps it installed
        // until it is removed near the end of the pass.
        const guint tick = header.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
            seen.push_back(header.get_opacity());
            return true;
        });
        // GTK keeps an opacity in 255 steps.
        const auto between = [&] {
            // 0.55 is stored as 140/255, about 0.549, and full opacity as 1, so a value between
            // 0.57 and 0.98 can only come from a frame drawn during a fade.
            return std::any_of(seen.begin(), seen.end(), [](double value) { return value > 0.57 && value < 0.98; });
        };
        // A loaded machine may draw no frame inside the 0.15 s, so the fade is read from
        // the animation itself: its length, its curve, its ends, and that its values are
        // what both blocks are drawn with.
        const auto expectFade = [&](double from, double to) {
            // Reads the fade the form holds now, so expectFade must be called after the hold or
            // undo that started it.
            AdwAnimation* fade = form->heldFade();
            ASSERT_TRUE(fade && ADW_IS_TIMED_ANIMATION(fade));
            auto* timed = ADW_TIMED_ANIMATION(fade);
            EXPECT_EQ(adw_timed_animation_get_duration(timed), 150u);
            // The start gets a tolerance because an opacity read back from a widget comes in 255
            // steps; the end is compared as the exact target.
            EXPECT_NEAR(adw_timed_animation_get_value_from(timed), from, 0.01);
            EXPECT_DOUBLE_EQ(adw_timed_animation_get_value_to(timed), to);
            EXPECT_EQ(adw_timed_animation_get_repeat_count(timed), 1u);
            EXPECT_FALSE(adw_timed_animation_get_reverse(timed));
            // An ease-out: ahead of a linear fade all the way, leaving faster than one
            // and coming to rest at the end.
            const AdwEasing easing = adw_timed_animation_get_easing(timed);
            // A cubic ease-out, for instance, gives 0.271 at 0.1 and 0.999 at 0.9, both well
            // ahead. A linear curve gives t itself and fails.
            for (const double t : {0.1, 0.25, 0.5, 0.75, 0.9})
                EXPECT_GT(adw_easing_ease(easing, t), t + 0.05) << "at " << t;
            // Slopes at both ends, over a hundredth of the time: a linear curve gives 1 for both,
            // a cubic ease-out about 2.97 at the start and 0.0001 at the end.
            EXPECT_GT(adw_easing_ease(easing, 0.01) / 0.01, 1.5);
            EXPECT_LT((1 - adw_easing_ease(easing, 0.99)) / 0.01, 0.1);
            // The fade must be finished before it is rewound, or its own frames could still change
            // the opacity between the checks below.
            EXPECT_TRUE(pump([&] { return adw_animation_get_state(fade) == ADW_ANIMATION_FINISHED; }));
            // Back to its start and on to its end: both blocks follow.
            adw_animation_reset(fade);
            EXPECT_NEAR(header.get_opacity(), from, 0.01);
            EXPECT_NEAR(body.get_opacity(), from, 0.01);
            // Leaves both blocks at the end of the fade, the state that the comparison after
            // expectFade and the next half of the pass start from.
            adw_animation_skip(fade);
            EXPECT_NEAR(header.get_opacity(), to, 0.01);
            EXPECT_NEAR(body.get_opacity(), to, 0.01);
        };
        // Fades are counted from here: one for the hold, two once it is undone, none with less
        // motion.
        const int fades = form->heldFadesStarted();
        form->send(false);
        ASSERT_TRUE(pump([&] { return form->isHeld(); }));
        // The wait also asks for a recorded frame: on an empty list between() is false, and the
        // check for less motion would pass without having seen anything.
        EXPECT_TRUE(pump([&] { return std::abs(header.get_opacity() - 0.55) < 0.01 && !seen.empty(); }));
        EXPECT_EQ(form->heldFadesStarted() - fades, lessMotion ? 0 : 1);
        if (lessMotion) {
            EXPECT_FALSE(between());
        } else {
            expectFade(1.0, 0.55);
        }
        EXPECT_EQ(body.get_opacity(), header.get_opacity());

        // Drops the frames of the dimming, so between() judges only the way back.
        seen.clear();
        form->undoPendingSend();
        ASSERT_TRUE(pump([&] { return !form->isHeld(); }));
        EXPECT_TRUE(pump([&] { return header.get_opacity() > 0.999 && !seen.empty(); }));
        EXPECT_EQ(form->heldFadesStarted() - fades, lessMotion ? 0 : 2);
        if (lessMotion) {
            EXPECT_FALSE(between());
            // With less motion no animation object exists even after both changes; the opacity is
            // set directly.
            EXPECT_EQ(form->heldFade(), nullptr);
        } else {
            expectFade(0.55, 1.0);
        }
        EXPECT_EQ(body.get_opacity(), header.get_opacity());
        // The callback refers to locals of this pass, while the window object outlives the pass
        // because closing only hides it. It has to go before those locals do.
        header.remove_tick_callback(tick);
        // The undone draft counts as unchanged, so this closes the window without a sheet to
        // answer.
        click(content, "compose-cancel");
        ASSERT_TRUE(pump([&] { return closed(draft.id); }));
    }
}

TEST_F(ComposeFlows, UndoneSendClosesWithoutAsking) {
    state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    state::PropertyWriter::set(state->preferences().keepComposeOpenUntilSent, true);
    auto draft = newDraft("ann@example.org", "Undone", "Text");
    auto& content = open(draft);
    content.form()->send(false);
    ASSERT_TRUE(pump([&] { return content.form()->isHeld(); }));
    content.form()->undoPendingSend();
    // The undo has to finish before the close. A window still held would also close at once, but
    // because its send goes on without it, and the test would prove nothing about the undone
    // draft.
    ASSERT_TRUE(pump([&] { return !content.form()->isHeld(); }));
    click(content, "compose-cancel");
    EXPECT_TRUE(pump([&] { return closed(draft.id); }));
    EXPECT_EQ(sheet(), nullptr);
    // The message is back in Drafts, where the queued send had put it.
    EXPECT_EQ(server.model().drafts().size(), 1u);
}

TEST_F(ComposeFlows, CloseWithChangesAsksAndSaveDraftMakesOneDraft) {
    auto draft = newDraft("ann@example.org");
    auto& content = open(draft);
    entry(content, "compose-subject").set_text("Keep me");

    // The sheet's Cancel leaves everything as it was.
    windowOf(draft.id).close();
    ASSERT_TRUE(pump([&] { return sheet() != nullptr; }));
    EXPECT_TRUE(isShown(draft.id));
    screenshots(*Glib::wrap(GTK_WIDGET(sheet())), "compose-close-sheet");
    saveScreenshot(windowOf(draft.id), "compose-close-sheet-over-window");
    answerSheet("confirmation-cancel");
    EXPECT_TRUE(isShown(draft.id));
    ASSERT_TRUE(openDraft(draft.id));
    // The typed subject is in the open compose's draft and not only in the entry, so backing out
    // of the question loses nothing.
    EXPECT_EQ(openDraft(draft.id)->subject, "Keep me");
    // Backing out also withdraws the close request; one left standing would still name this window
    // as about to close.
    EXPECT_EQ(state->compose().composeCloseRequestedID.get(), std::nullopt);

    click(content, "compose-cancel");
    ASSERT_TRUE(pump([&] { return sheet() != nullptr; }));
    // The secondary button is Save Draft; the confirm button, used in the discard test, would
    // throw the text away.
    answerSheet("confirmation-secondary");
    ASSERT_TRUE(pump([&] { return closed(draft.id); }));
    const auto drafts = server.model().drafts();
    ASSERT_EQ(drafts.size(), 1u);
    const auto shape = test::shapeGmailMessage(server.model().rawOf(drafts[0].message.id).value_or(""), 1 << 20, "d");
    EXPECT_EQ(shape.subject, "Keep me");
}

TEST_F(ComposeFlows, DiscardClosesWithoutADraftAndUnchangedClosesAtOnce) {
    // The draft starts empty, so a typed recipient alone is enough to count as a change.
    auto edited = newDraft();
    auto& content = open(edited);
    recipientInput(content, "compose-to").set_text("ann@example.org");
    click(content, "compose-cancel");
    ASSERT_TRUE(pump([&] { return sheet() != nullptr; }));
    answerSheet("confirmation-confirm");
    EXPECT_TRUE(pump([&] { return closed(edited.id); }));

    // Blanks typed around a recipient are no change.
    auto opened = newDraft("bob@example.org", "Hello");
    auto& second = open(opened);
    recipientInput(second, "compose-to").set_text(" bob@example.org  ");
    click(second, "compose-cancel");
    EXPECT_TRUE(pump([&] { return closed(opened.id); }));
    EXPECT_EQ(sheet(), nullptr);
    // Covers both windows: neither the discarded draft nor the unchanged one reached Gmail.
    EXPECT_TRUE(server.model().drafts().empty());
}

TEST_F(ComposeFlows, SavedDraftCanBeDeleted) {
    auto draft = newDraft("ann@example.org", "Short-lived");
    auto& content = open(draft);
    // There is nothing in Gmail to delete yet, so the button stays hidden until the first save.
    EXPECT_FALSE(widget(content, "compose-delete-draft").get_visible());
    click(content, "compose-save-draft");
    ASSERT_TRUE(pump([&] { return widget(content, "compose-delete-draft").get_visible(); }));
    EXPECT_EQ(server.model().drafts().size(), 1u);
    // Saved and unchanged: closing would not ask now.
    EXPECT_EQ(compose_rules::closeDecision(content.form()->draft(), false), compose_rules::CloseDecision::closeNow);

    click(content, "compose-delete-draft");
    // Deleting asks although nothing is unsaved, since it takes away the copy in Gmail.
    ASSERT_TRUE(pump([&] { return sheet() != nullptr; }));
    answerSheet("confirmation-confirm");
    ASSERT_TRUE(pump([&] { return closed(draft.id); }));
    EXPECT_TRUE(server.model().drafts().empty());
}

TEST_F(ComposeFlows, TextTypedDuringASlowSaveIsKept) {
    test::GmailFault hold;
    hold.method = "POST";
    hold.pathPrefix = "/drafts";
    // The server counts the request but keeps back its answer until releaseHeld(), which leaves
    // the save in flight for as long as the steps in between need.
    hold.action = test::GmailFaultAction::hold;
    server.addFault(hold);
    auto draft = newDraft("ann@example.org", "First words");
    auto& content = open(draft);
    click(content, "compose-save-draft");
    // Once the request has arrived, the save carries the old subject for certain; an edit made
    // earlier might be saved along with it.
    ASSERT_TRUE(pump([&] { return server.requestCount("POST", "/drafts") == 1; }));
    // Off while the save runs, so a second click can't start another save beside it.
    EXPECT_FALSE(sensitive(content, "compose-save-draft"));
    entry(content, "compose-subject").set_text("First words, and more");
    // Closing now says it waits instead of going with the save in flight.
    click(content, "compose-cancel");
    EXPECT_TRUE(isShown(draft.id));
    EXPECT_EQ(widget<Gtk::Label>(content, "compose-message-line").get_text(),
              "The window closes when the draft is saved.");

    server.releaseHeld();
    // The fault goes too, so that a later request to create a draft isn't held in its turn.
    server.clearFaults();
    ASSERT_TRUE(pump([&] { return !content.form()->isBusy(); }));
    const auto& kept = content.form()->draft();
    EXPECT_EQ(kept.subject, "First words, and more");
    // The finished save adds its draft id to the newer text instead of putting the saved text back
    // over it.
    EXPECT_TRUE(kept.gmailDraftId.has_value());
    EXPECT_EQ(openDraft(draft.id)->subject, "First words, and more");
    // What was saved is older than what is shown: closing asks.
    EXPECT_TRUE(pump([&] { return sheet() != nullptr; }));
    answerSheet("confirmation-secondary");
    ASSERT_TRUE(pump([&] { return closed(draft.id); }));
    const auto drafts = server.model().drafts();
    // The second save goes into the draft the first one made; a new draft each time would leave
    // two here.
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(test::shapeGmailMessage(server.model().rawOf(drafts[0].message.id).value_or(""), 1 << 20, "d").subject,
              "First words, and more");
}

TEST_F(ComposeFlows, TwoWindowsNeverActOnEachOther) {
    auto first = newDraft("ann@example.org", "One");
    auto second = newDraft("bob@example.org", "Two");
    auto& one = open(first);
    auto& two = open(second);
    entry(one, "compose-subject").set_text("One, edited");
    entry(two, "compose-subject").set_text("Two, edited");

    // The request goes by draft id through the state object both windows share, so a window has to
    // tell whether it is the one meant.
    state->compose().requestComposeClose(second.id);
    ASSERT_TRUE(pump([&] { return sheet() != nullptr; }));
    auto* parent = gtk_window_get_transient_for(sheet());
    // The parent shows which window answered; a sheet over the first window would have the same
    // name and buttons.
    EXPECT_EQ(parent, windowOf(second.id).gobj());
    answerSheet("confirmation-confirm");
    ASSERT_TRUE(pump([&] { return closed(second.id); }));
    EXPECT_TRUE(isShown(first.id));
    EXPECT_EQ(openDraft(first.id)->subject, "One, edited");

    // An outcome of another draft's queued send leaves a held window held.
    state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    state::PropertyWriter::set(state->preferences().keepComposeOpenUntilSent, true);
    one.form()->send(false);
    ASSERT_TRUE(pump([&] { return one.form()->isHeld(); }));
    // Writes the outcome straight into the state, as if the send of the closed draft had just
    // ended. The form has to compare the draft id with its own before it reacts.
    state::PropertyWriter::set(state->compose().finishedPendingSend,
                               std::optional<state::FinishedPendingSend>({UUID::random(), second.id, true}));
    EXPECT_TRUE(one.form()->isHeld());
    // Closing a held window closes it at once; the message still goes when its time comes.
    windowOf(first.id).close();
    ASSERT_TRUE(pump([&] { return closed(first.id); }));
    // Eleven seconds outlast the delay of ten with the window already closed, so the timer that
    // sends has to belong to the state and not to the form.
    advance(std::chrono::seconds(11));
    EXPECT_TRUE(pump([&] { return rawsIn("SENT").size() == 1; }));
}

TEST_F(ComposeFlows, ReplyQuotesTheOriginalAndReplyAllKeepsEveryone) {
    const auto id = add(
        "From: Grace <grace@example.org>\r\nTo: me@example.com, ann@example.org\r\nCc: bob@example.org\r\n"
        "Subject: Launch\r\nMessage-ID: <launch@example.org>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
        "Content-Type: text/plain\r\n\r\nThe launch moves to Friday.\r\n");
    syncInbox();
    const auto original = stored(id);

    run(state->compose().replyToMessage(original, false));
    // replyToMessage registers the draft itself and leaves its id here, so the window is opened
    // with show(); open() would register it again. The id is copied at once because the next reply
    // replaces it.
    const auto replyID = *state->compose().composeWindowDraftID.get();
    auto& reply = show(replyID);
    EXPECT_EQ(windowOf(replyID).get_title(), "Re: Launch");
    EXPECT_NE(recipientText(reply, "compose-to").find("grace@example.org"), std::string::npos);
    EXPECT_TRUE(widget(reply, "compose-quote").is_drawable());
    EXPECT_NE(widget<Gtk::Label>(reply, "compose-quote-text").get_text().raw().find("The launch moves to Friday."),
              std::string::npos);
    EXPECT_GE(windowOf(replyID).get_height(), 620);
    screenshots(windowOf(replyID), "compose-reply-with-quote");
    reply.form()->send(false);
    ASSERT_TRUE(pump([&] { return closed(replyID); }));
    auto sent = rawsIn("SENT");
    ASSERT_EQ(sent.size(), 1u);
    // These look at the raw message: the header repeats the original's Message-ID with its
    // brackets, and the quote must be in what goes out, not only on screen.
    EXPECT_NE(sent[0].find("In-Reply-To: <launch@example.org>"), std::string::npos);
    EXPECT_NE(sent[0].find("The launch moves to Friday."), std::string::npos);

    run(state->compose().replyToMessage(original, true));
    const auto allID = *state->compose().composeWindowDraftID.get();
    auto& all = show(allID);
    // Joined because the test asks only that nobody is lost, not which field an address lands in.
    // The bar keeps the end of one field apart from the start of the next.
    const std::string everyone = recipientText(all, "compose-to") + "|" + recipientText(all, "compose-cc");
    for (auto address : {"grace@example.org", "ann@example.org", "bob@example.org"})
        EXPECT_NE(everyone.find(address), std::string::npos) << everyone;
    // The Cc field shows exactly when the draft has something in it.
    EXPECT_EQ(widget(all, "compose-cc").is_drawable(), !openDraft(allID)->cc.empty());
}

TEST_F(ComposeFlows, ForwardCarriesTheAttachment) {
    const auto id = add(
        "From: Grace <grace@example.org>\r\nTo: me@example.com\r\nSubject: Report\r\n"
        "Message-ID: <report@example.org>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n"
        "--b\r\nContent-Type: application/octet-stream; name=\"numbers.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"numbers.bin\"\r\n\r\nAAECAwQFBgcICQ==\r\n--b--\r\n");
    syncInbox();
    run(state->compose().forwardMessage(stored(id), std::nullopt));
    const auto forwardID = *state->compose().composeWindowDraftID.get();
    auto& forward = show(forwardID);
    EXPECT_EQ(windowOf(forwardID).get_title(), "Fwd: Report");
    // A failure prints the status line, which may tell why the attachment is missing.
    ASSERT_EQ(forward.form()->draft().attachments.size(), 1u) << state->statusLine().statusMessage.get().value_or("");
    recipientInput(forward, "compose-to").set_text("ann@example.org");
    forward.form()->send(false);
    ASSERT_TRUE(pump([&] { return closed(forwardID); }));
    const auto sent = rawsIn("SENT");
    ASSERT_EQ(sent.size(), 1u);
    // Looks for the file name anywhere in the parsed payload; the attachment's bytes are not
    // compared.
    EXPECT_NE(test::shapeGmailMessage(sent[0], 1 << 20, "m").payload.dump().find("numbers.bin"), std::string::npos);
}

// An address still being written does not stop a draft: Save Draft keeps it, and so
// does the close question's Save Draft, which then closes the window.
TEST_F(ComposeFlows, ADraftWithAnUnfinishedAddressIsSaved) {
    auto draft = newDraft("", "Half written");
    auto& content = open(draft);
    recipientInput(content, "compose-to").set_text("ann@");
    click(content, "compose-save-draft");
    // The id arrives with a finished save, so the checks after this wait do not run too early.
    ASSERT_TRUE(pump([&] { return content.form()->draft().gmailDraftId.has_value(); }));
    EXPECT_EQ(content.form()->errorMessage(), std::nullopt);
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::optional<std::string>("Draft saved"));

    // Changes the committed text this time, to two unfinished addresses. The saved draft is then
    // out of date, so closing has to ask.
    setRecipients(content, "compose-to", "ann@, bo");
    click(content, "compose-cancel");
    ASSERT_TRUE(pump([&] { return sheet() != nullptr; }));
    answerSheet("confirmation-secondary");
    ASSERT_TRUE(pump([&] { return closed(draft.id); }));
    const auto drafts = server.model().drafts();
    ASSERT_EQ(drafts.size(), 1u);
    const std::string raw = server.model().rawOf(drafts[0].message.id).value_or("");
    const auto to = raw.find("To: ");
    ASSERT_NE(to, std::string::npos) << raw;
    // Cuts the header from its name up to the line end and compares it whole: the text is stored
    // as written, neither dropped nor completed.
    EXPECT_EQ(raw.substr(to, raw.find("\r\n", to) - to), "To: ann@, bo");
}

// A send that takes its time says so beside the buttons it turned off, and the window
// closes once the message is out.
TEST_F(ComposeFlows, ASlowSendSaysItIsSending) {
    test::GmailFault hold;
    hold.method = "POST";
    // A message without a draft in Gmail goes out through this path, while a held one is sent from
    // its draft through /drafts/send, as in the failed Send Now test. A fault has to name the path
    // the message takes.
    hold.pathPrefix = "/messages/send";
    hold.action = test::GmailFaultAction::hold;
    server.addFault(hold);
    auto draft = newDraft("ann@example.org", "Slow", "On its way");
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    EXPECT_FALSE(widget(content, "compose-progress").get_visible());
    ASSERT_TRUE(test::ui::waitForFrames(window));
    ASSERT_TRUE(test::ui::pressKeys(window, "ctrl+Return"));
    ASSERT_TRUE(pump([&] { return server.requestCount("POST", "/messages/send") == 1; }));
    EXPECT_TRUE(pump([&] { return widget(content, "compose-progress").is_drawable(); }));
    EXPECT_EQ(widget<Gtk::Label>(content, "compose-progress-text").get_text(), "Sending…");
    EXPECT_FALSE(sensitive(content, "compose-send"));
    // Progress has a line of its own, so the one for errors and notes stays hidden.
    EXPECT_FALSE(widget(content, "compose-message-line").get_visible());
    ASSERT_TRUE(test::ui::waitForFrames(window));
    saveScreenshot(window, "compose-slow-send");

    server.releaseHeld();
    // Closing waits for the server's answer, so the window goes only after the release.
    ASSERT_TRUE(pump([&] { return closed(draft.id); }));
    EXPECT_EQ(rawsIn("SENT").size(), 1u);
}

TEST_F(ComposeFlows, AFailedSendShowsTheStatusTextInTheWindow) {
    test::GmailFault fault;
    fault.method = "POST";
    fault.pathPrefix = "/messages/send";
    fault.status = 500;
    server.addFault(fault);
    auto draft = newDraft("ann@example.org", "Fails");
    auto& content = open(draft);
    content.form()->send(false);
    // Waiting for an error to exist keeps the comparison below from holding with both sides empty.
    ASSERT_TRUE(pump([&] { return content.form()->errorMessage().has_value(); }));
    EXPECT_EQ(content.form()->errorMessage(), state->statusLine().statusMessage.get());
    EXPECT_TRUE(isShown(draft.id));
    // On again, so the user can try once more from the same window.
    EXPECT_TRUE(sensitive(content, "compose-send"));
    EXPECT_EQ(widget<Gtk::Label>(content, "compose-message-line").get_text().raw(), *content.form()->errorMessage());
}


TEST_F(ComposeFlows, AttachedFilesAreCopiesWhoseSizesAreReadAgainOnReturn) {
    const auto source = dir.path() / "notes.txt";
    // The stream is a temporary, so the file is written and closed by the end of the statement,
    // before it is attached.
    std::ofstream(source) << "twelve bytes";
    auto draft = newDraft("ann@example.org", "With a file");
    auto& content = open(draft);
    auto* form = content.form();
    ASSERT_TRUE(form->attachFiles({source}));
    // Copied off the main thread, then added.
    ASSERT_TRUE(pump([&] { return openDraft(draft.id)->attachments.size() == 1; }));
    const auto attached = openDraft(draft.id)->attachments[0];
    EXPECT_EQ(attached.size, 12);
    const auto copy = compose::attachmentFilePath(attached.url);
    EXPECT_NE(std::filesystem::path(copy), source);

    // Grown elsewhere while Nalvo was in the background: the new size counts.
    std::ofstream(copy, std::ios::app) << " and more";
    state->mailSync().signalDidBecomeActive.emit();
    // The first 12 bytes and the 9 added ones make 21. The check follows the signal without a
    // wait, so the sizes have to be read within the emit.
    EXPECT_EQ(openDraft(draft.id)->attachments[0].size, 21);
    // Gone: the last size stays.
    std::filesystem::remove(copy);
    state->mailSync().signalDidBecomeActive.emit();
    EXPECT_EQ(openDraft(draft.id)->attachments[0].size, 21);

    // Held while its send waits: nothing more is attached.
    state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    state::PropertyWriter::set(state->preferences().keepComposeOpenUntilSent, true);
    // Puts a file back at the copy's path, so the send that follows has something to read for the
    // attachment.
    std::ofstream(copy) << "back again";
    form->send(false);
    ASSERT_TRUE(pump([&] { return form->isHeld(); }));
    // The refusal comes in the return value at once; the count below shows that nothing was added.
    EXPECT_FALSE(form->attachFiles({source}));
    EXPECT_EQ(openDraft(draft.id)->attachments.size(), 1u);
}

// While its send waits the window's header and body are held, not what lies under
// them: the quote folds, the strip folds and previews its files. Only removing a file
// waits, since the message goes with the files it was sent with.
TEST_F(ComposeFlows, AHeldWindowStillFoldsItsQuoteAndShowsItsAttachments) {
    const auto source = dir.path() / "notes.txt";
    std::ofstream(source) << "twelve bytes";
    auto draft = newDraft("ann@example.org", "Re: Notes", "Here they are");
    // Mode and quote are set by hand, so no original has to be stored and synced first.
    draft.mode = compose::ComposeMode::reply;
    draft.quotedOriginal = compose::QuotedMessage{"On Monday, Ann wrote:", "Send me the notes.", std::nullopt, {}};
    auto& content = open(draft);
    auto* form = content.form();
    ASSERT_TRUE(form->attachFiles({source}));
    // The copy must be in the draft before the send, because a held form takes no more files.
    ASSERT_TRUE(pump([&] { return openDraft(draft.id)->attachments.size() == 1; }));
    state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    state::PropertyWriter::set(state->preferences().keepComposeOpenUntilSent, true);
    form->send(false);
    ASSERT_TRUE(pump([&] { return form->isHeld(); }));

    auto& strip = widget<AttachmentStrip>(content, "attachment-strip");
    auto& chip = widget<AttachmentChip>(content, "attachment-chip-notes.txt");
    // Pointer clicks go by position, so the widgets must be laid out and drawn first.
    ASSERT_TRUE(pump([&] { return chip.is_drawable() && strip.header().is_drawable(); }));
    EXPECT_FALSE(chip.removeButton().is_sensitive());
    screenshots(windowOf(draft.id), "compose-held-with-attachment");

    // A pointer click, not an emitted signal: a signal would reach the handler even if the widget
    // or a parent were turned off, and whether it is turned off is the question here.
    ASSERT_TRUE(test::ui::clickWithPointer(widget(content, "compose-quote-toggle"), 10, 8));
    EXPECT_TRUE(pump([&] { return !widget(content, "compose-quote-text").is_drawable(); }));
    ASSERT_TRUE(test::ui::clickWithPointer(strip.header(), 10, 8));
    EXPECT_TRUE(pump([&] { return strip.isFolded(); }));
    // Unfolds the strip again, since the chip has to be on screen for the click that opens the
    // preview.
    ASSERT_TRUE(test::ui::clickWithPointer(strip.header(), 10, 8));
    ASSERT_TRUE(pump([&] { return !strip.isFolded() && chip.is_drawable(); }));
    ASSERT_TRUE(test::ui::clickWithPointer(chip, 30, chip.get_height() / 2));
    const auto previewShown = [] {
        GtkWindow* preview = test::ui::findWindow("attachment-preview");
        return preview && gtk_widget_get_visible(GTK_WIDGET(preview));
    };
    EXPECT_TRUE(pump(previewShown));
    // The preview is a window of its own and would otherwise stay open through the remaining
    // steps.
    if (GtkWindow* preview = test::ui::findWindow("attachment-preview")) gtk_window_close(preview);
    EXPECT_EQ(openDraft(draft.id)->attachments.size(), 1u);

    click(content, "compose-undo");
    ASSERT_TRUE(pump([&] { return !form->isHeld(); }));
    EXPECT_TRUE(chip.removeButton().is_sensitive());
}

TEST_F(ComposeFlows, AFailedSendNowBringsBackEditingWithTheSavedDraft) {
    state::PropertyWriter::set(state->preferences().undoSendDelay, 10);
    state::PropertyWriter::set(state->preferences().keepComposeOpenUntilSent, true);
    test::GmailFault fault;
    fault.method = "POST";
    // Only the last step fails: saving the message as a draft for the queue uses a path outside
    // this prefix and still works.
    fault.pathPrefix = "/drafts/send";
    server.addFault(fault);
    auto draft = newDraft("ann@example.org", "Bounces", "Text");
    auto& content = open(draft);
    auto* form = content.form();
    form->send(false);
    ASSERT_TRUE(pump([&] { return form->isHeld(); }));
    click(content, "compose-send-now");
    // While the last request runs the bar is gone but the form stays read-only.
    ASSERT_TRUE(pump([&] { return !form->isHeld(); }));
    EXPECT_TRUE(form->editor().view().get_editable());
    // The form has to know the draft the queued send made, or a later save would have no draft to
    // update.
    EXPECT_TRUE(form->draft().gmailDraftId.has_value());
    // A failed send leaves the draft where it was, so the text isn't lost.
    EXPECT_EQ(server.model().drafts().size(), 1u);
    EXPECT_FALSE(form->errorMessage().has_value());  // the status line says it
    // Counted as saved: Escape closes without asking, and the draft stays in Gmail.
    ASSERT_TRUE(test::ui::pressKeys(windowOf(draft.id), "Escape"));
    EXPECT_TRUE(pump([&] { return closed(draft.id); }));
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(server.model().drafts().size(), 1u);
}

}  // namespace
}  // namespace nalvo::ui
