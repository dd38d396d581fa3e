// The compose window as the program opens it: Ctrl+N, and quitting with unsaved text.

#include "app/ShellFixture.h"

#include "compose/MIMEMessage.h"
#include "support/GmailMessageShape.h"
#include "support/PropertyWriter.h"
#include "ui/compose/ComposeForm.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/common/StatusBannerView.h"
#include "ui/editor/RichTextEditor.h"
#include "ui/list/InboxListView.h"
#include "ui/list/ThreadRowView.h"
#include "store/AccountStore.h"

#include <adwaita.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace nalvo::app::testing {
namespace {

using test::ui::findByName;
using test::ui::pressKeys;
using test::ui::runApplication;
using test::ui::waitUntil;

class ComposeShell : public ShellFixture {
protected:
    // The one compose window, once open.
    ui::ComposeWindow* composeContent() {
        const auto windows = app->windows().windows(WindowRole::compose);
        if (windows.size() != 1) return nullptr;
        return dynamic_cast<ui::ComposeWindow*>(windows.front()->get_child());
    }
    // The compose window of a draft, while it shows.
    ui::ComposeWindow* composeContent(const UUID& draftID) {
        auto* window = app->windows().find({WindowRole::compose, draftID});
        if (!window || !window->get_visible()) return nullptr;
        return dynamic_cast<ui::ComposeWindow*>(window->get_child());
    }
    static Gtk::Entry* subjectOf(ui::ComposeWindow& content) {
        return dynamic_cast<Gtk::Entry*>(findByName(content, "compose-subject"));
    }
    // Once the main window and the account are up, opens a draft to Grace and returns
    // its compose window when it shows (none, with a failure, when it never does).
    ui::ComposeWindow* openDraftToGrace(const UUID& accountID, const std::string& subject, const std::string& body) {
        auto* main = app->mainWindow();
        if (!main || !waitUntil([&] { return main->get_mapped(); })) {
            ADD_FAILURE() << "no main window";
            return nullptr;
        }
        if (!waitUntil([&] { return state().accountList().accounts.get().size() == 1; })) {
            ADD_FAILURE() << "the account never loaded";
            return nullptr;
        }
        state::ComposeDraft draft;
        draft.id = UUID::random();
        draft.accountId = accountID;
        draft.to = "grace@example.org";
        draft.subject = subject;
        draft.bodyPlain = body;
        state().compose().openComposeWindow(draft);
        if (!waitUntil([&] { return composeContent(draft.id) && composeContent(draft.id)->get_mapped(); })) {
            ADD_FAILURE() << "the compose window never showed";
            return nullptr;
        }
        return composeContent(draft.id);
    }

    // Keeps the window painting frame after frame, as on a renderer whose frames take
    // longer than the countdown's ticks, until the returned source is removed.
    static guint keepPainting(Gtk::Window& window) {
        return g_idle_add_full(
            GDK_PRIORITY_REDRAW,
            [](gpointer widget) -> gboolean {
                gtk_widget_queue_draw(GTK_WIDGET(widget));
                return G_SOURCE_CONTINUE;
            },
            window.gobj(), nullptr);
    }

    // Sends from the window with Ctrl+Return while the send (or, with undo send, the save
    // that holds it) waits on the server, then presses Ctrl+Q in that window.
    void quitRightAfterSend(bool undoSend) {
        test::ui::PrivateDisplay display;
        ASSERT_TRUE(display.started());
        const auto account = seedSignedInAccount("ada@example.com");
        gmail.addFault({"POST", undoSend ? "/drafts" : "/messages/send", 1, test::GmailFaultAction::hold});
        makeApp();
        bool waited = false;
        const int status = runApplication(app, [&] {
            if (undoSend) state::PropertyWriter::set(state().preferences().undoSendDelay, 10);
            auto* content = openDraftToGrace(account.id, "Sent before quitting", "Going out");
            ASSERT_NE(content, nullptr);
            subjectOf(*content)->set_text("Sent before quitting, as written");
            auto& window = *dynamic_cast<Gtk::Window*>(content->get_root());
            ASSERT_TRUE(test::ui::focusWindow(window));
            ASSERT_TRUE(test::ui::waitForFrames(window));
            ASSERT_TRUE(pressKeys(window, "ctrl+Return"));
            const std::string held = undoSend ? "/drafts" : "/messages/send";
            ASSERT_TRUE(waitUntil([&] { return gmail.requestCount("POST", held) == 1 && gmail.inFlight() >= 1; }));
            ASSERT_TRUE(pressKeys(window, "ctrl+q"));
            ASSERT_TRUE(waitUntil([&] { return app->isWaitingForSendBeforeQuit(); }))
                << (app->composeQuitGuard()->dialog() ? "asked about the message being sent" : "did not wait");
            EXPECT_EQ(app->composeQuitGuard()->dialog(), nullptr);
            waited = true;
            gmail.releaseHeld();
            EXPECT_TRUE(waitUntil([&] { return gmail.model().listMessages({"SENT"}, "", false).size() == 1; },
                                  std::chrono::seconds(30)));
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(waited);
        EXPECT_EQ(gmail.model().listMessages({"SENT"}, "", false).size(), 1u);
        EXPECT_TRUE(gmail.model().drafts().empty());
    }
};

TEST_F(ComposeShell, CtrlNOpensAnEditableMessageAndQuittingAsksToKeepIt) {
    // Real key presses: a display no other test program puts windows on.
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    const auto account = seedAccount("ada@example.com");
    makeApp();
    bool asked = false;
    const int status = runApplication(app, [&] {
        tokens->saveTokens({"test-access-token", "1//refresh", Instant::now() + std::chrono::hours(1)}, account.id);
        auto* main = app->mainWindow();
        ASSERT_TRUE(main && waitUntil([&] { return main->get_mapped(); }));
        ASSERT_TRUE(waitUntil([&] { return state().accountList().accounts.get().size() == 1; }));
        ASSERT_TRUE(test::ui::focusWindow(*main));
        ASSERT_TRUE(waitUntil([&] { return app->get_action_enabled("compose-mail"); }));
        ASSERT_TRUE(pressKeys(*main, "ctrl+n"));
        ASSERT_TRUE(waitUntil([&] { return composeContent() && composeContent()->form(); }));
        auto* content = composeContent();
        auto& window = *dynamic_cast<Gtk::Window*>(content->get_root());
        EXPECT_EQ(window.get_title(), "New Message");
        ASSERT_TRUE(waitUntil([&] { return window.get_mapped(); }));
        EXPECT_EQ(state().compose().keyComposeID.get(), content->draftID());
        auto* subject = dynamic_cast<Gtk::Entry*>(findByName(*content, "compose-subject"));
        ASSERT_NE(subject, nullptr);
        subject->set_text("Unfinished thought");

        // Ctrl+Q: one question for the changed window, and Save keeps it as a draft.
        ASSERT_TRUE(pressKeys(window, "ctrl+q"));
        ASSERT_TRUE(waitUntil([&] { return app->composeQuitGuard()->dialog() != nullptr; }));
        asked = true;
        auto* dialog = ADW_MESSAGE_DIALOG(app->composeQuitGuard()->dialog());
        EXPECT_STREQ(adw_message_dialog_get_heading(dialog), "Save your message as a draft?");
        EXPECT_TRUE(app->windows().find({WindowRole::main, std::nullopt}) != nullptr);
        adw_message_dialog_response(dialog, "save");
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(asked);
    const auto drafts = gmail.model().drafts();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(test::shapeGmailMessage(gmail.model().rawOf(drafts[0].message.id).value_or(""), 1 << 20, "d").subject,
              "Unfinished thought");
}

// Keys typed right before Ctrl+Q count: the question comes up for them and the
// saved draft holds them, though the body had no idle turn to pass them on.
TEST_F(ComposeShell, KeysTypedJustBeforeQuittingAreAskedAboutAndSaved) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    const auto account = seedSignedInAccount("ada@example.com");
    makeApp();
    bool asked = false;
    const int status = runApplication(app, [&] {
        auto* content = openDraftToGrace(account.id, "Plans", "See you");
        ASSERT_NE(content, nullptr);
        auto& window = *dynamic_cast<Gtk::Window*>(content->get_root());
        content->form()->focus(compose_rules::FocusField::body);
        ASSERT_TRUE(test::ui::waitForFrames(window));
        // Both reach the program before it is idle again.
        ASSERT_TRUE(test::ui::typeText(window, "Quick"));
        ASSERT_TRUE(pressKeys(window, "ctrl+q"));
        ASSERT_TRUE(waitUntil([&] { return app->composeQuitGuard()->dialog() != nullptr; }));
        asked = true;
        adw_message_dialog_response(ADW_MESSAGE_DIALOG(app->composeQuitGuard()->dialog()), "save");
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(asked);
    const auto drafts = gmail.model().drafts();
    ASSERT_EQ(drafts.size(), 1u);
    const auto raw = gmail.model().rawOf(drafts[0].message.id).value_or("");
    EXPECT_NE(raw.find("Quick"), std::string::npos) << raw;
}

// New Message shows the compose window built ahead while the program was idle; the
// next one is built after that window shows. A reply's quoted original needs a window
// of its own, which leaves the prepared one for the next New Message.
TEST_F(ComposeShell, NewMessageTakesTheWindowBuiltAheadAndAnotherIsBuiltForTheNext) {
    const auto account = seedAccount("ada@example.com");
    makeApp();
    const int status = runApplication(app, [&] {
        ASSERT_TRUE(waitUntil([&] { return app->mainWindow() && app->mainWindow()->get_mapped(); }));
        ASSERT_TRUE(waitUntil([&] { return state().accountList().accounts.get().size() == 1; }));
        ASSERT_TRUE(waitUntil([&] { return app->hasPreparedComposeWindow(); }));
        EXPECT_TRUE(app->windows().windows(WindowRole::compose).empty());

        state().composeNewMessage(std::nullopt);
        EXPECT_FALSE(app->hasPreparedComposeWindow());
        ASSERT_TRUE(waitUntil([&] { return composeContent() && composeContent()->form(); }));
        auto* first = composeContent();
        auto& window = *dynamic_cast<Gtk::Window*>(first->get_root());
        ASSERT_TRUE(waitUntil([&] { return window.get_mapped(); }));
        EXPECT_EQ(window.get_title(), "New Message");
        EXPECT_FALSE(first->isPrepared());
        ASSERT_TRUE(first->draftID());
        EXPECT_EQ(first->form()->draft().id, *first->draftID());
        EXPECT_EQ(first->form()->draft().accountId, account.id);
        EXPECT_EQ(dynamic_cast<Gtk::Label*>(findByName(*first, "compose-from-name"))->get_text().raw(), account.shortName());
        auto* subject = dynamic_cast<Gtk::Entry*>(findByName(*first, "compose-subject"));
        ASSERT_NE(subject, nullptr);
        subject->set_text("Plans");
        EXPECT_TRUE(waitUntil([&] { return state().compose().composeDraftWithID(first->draftID())->subject == "Plans"; }));
        EXPECT_TRUE(waitUntil([&] { return window.get_title() == "Plans"; }));

        // Built again once the window showed; the second New Message is another window.
        ASSERT_TRUE(waitUntil([&] { return app->hasPreparedComposeWindow(); }));
        state().composeNewMessage(std::nullopt);
        EXPECT_FALSE(app->hasPreparedComposeWindow());
        ASSERT_TRUE(waitUntil([&] { return app->windows().windows(WindowRole::compose).size() == 2; }));
        EXPECT_EQ(state().compose().openComposes.get().size(), 2u);
        ASSERT_TRUE(waitUntil([&] { return app->hasPreparedComposeWindow(); }));

        state::ComposeDraft reply;
        reply.id = UUID::random();
        reply.accountId = account.id;
        reply.subject = "Re: Plans";
        reply.quotedOriginal = compose::QuotedMessage{"On Monday, Ann wrote:", "See you", std::nullopt, {}};
        state().compose().openComposeWindow(reply);
        auto* shown = app->windows().find({WindowRole::compose, reply.id});
        ASSERT_NE(shown, nullptr);
        EXPECT_NE(findByName(*shown, "compose-quote"), nullptr);
        EXPECT_TRUE(app->hasPreparedComposeWindow());
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

TEST_F(ComposeShell, QuittingWithAnUnchangedComposeDoesNotAsk) {
    const auto account = seedAccount("ada@example.com");
    makeApp();
    const int status = runApplication(app, [&] {
        state::ComposeDraft draft;
        draft.id = UUID::random();
        draft.accountId = account.id;
        draft.to = "grace@example.org";
        state().compose().openComposeWindow(draft);
        ASSERT_TRUE(waitUntil([&] { return composeContent() != nullptr; }));
        ASSERT_TRUE(app->mainWindow()->activate_action("app.quit"));
        EXPECT_EQ(app->composeQuitGuard()->dialog(), nullptr);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(gmail.model().drafts().empty());
}

// Quitting right after Send: the message on its way is not one being written, so nothing
// asks about it; quitting waits for it, and it goes out, at once or after being saved for
// undo send (the held message is then sent at once, not left in Drafts).
TEST_F(ComposeShell, QuittingRightAfterSendAsksNothingAndWaitsForTheMessage) { quitRightAfterSend(false); }

TEST_F(ComposeShell, QuittingRightAfterSendWithUndoSendSendsTheHeldMessage) { quitRightAfterSend(true); }

// The quit question follows what is still being written: when the one message it asked
// about is sent meanwhile, the question goes, and quitting goes on once the message has gone.
TEST_F(ComposeShell, TheQuitQuestionGoesWhenItsMessageIsSent) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    const auto account = seedSignedInAccount("ada@example.com");
    gmail.addFault({"POST", "/messages/send", 1, test::GmailFaultAction::hold});
    makeApp();
    bool asked = false;
    const int status = runApplication(app, [&] {
        auto* content = openDraftToGrace(account.id, "Asked about", "Then sent");
        ASSERT_NE(content, nullptr);
        subjectOf(*content)->set_text("Asked about, and changed");
        auto* main = app->mainWindow();
        main->present();
        ASSERT_TRUE(test::ui::waitForFrames(*main));
        ASSERT_TRUE(pressKeys(*main, "ctrl+q"));
        ASSERT_TRUE(waitUntil([&] { return app->composeQuitGuard()->dialog() != nullptr; }));
        asked = true;
        auto* dialog = ADW_MESSAGE_DIALOG(app->composeQuitGuard()->dialog());
        EXPECT_STREQ(adw_message_dialog_get_body(dialog), "A message you are writing has not been sent.");
        test::ui::saveScreenshot(*main, "quit-question-before-send");

        // The question holds the keys of every window; the message goes as its Send does.
        content->form()->send(false);
        ASSERT_TRUE(waitUntil([&] { return app->composeQuitGuard()->dialog() == nullptr; }))
            << "the question stayed after its message was sent";
        EXPECT_TRUE(waitUntil([&] { return app->isWaitingForSendBeforeQuit(); }));
        ASSERT_TRUE(waitUntil([&] { return gmail.requestCount("POST", "/messages/send") == 1 && gmail.inFlight() >= 1; }));
        gmail.releaseHeld();
        EXPECT_TRUE(waitUntil([&] { return gmail.model().listMessages({"SENT"}, "", false).size() == 1; },
                              std::chrono::seconds(30)));
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(asked);
    EXPECT_EQ(gmail.model().listMessages({"SENT"}, "", false).size(), 1u);
}

// Undo in the main window's Undo Send banner: the message comes back in a window of its
// own, with what was written, and another compose window keeps its unsaved text.
TEST_F(ComposeShell, UndoInTheSendBannerReopensTheMessageAndKeepsOtherWindows) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    const auto account = seedSignedInAccount("ada@example.com");
    makeApp();
    const int status = runApplication(app, [&] {
        auto* main = app->mainWindow();
        ASSERT_TRUE(main && waitUntil([&] { return main->get_mapped(); }));
        ASSERT_TRUE(waitUntil([&] { return state().accountList().accounts.get().size() == 1; }));
        state::PropertyWriter::set(state().preferences().undoSendDelay, 10);
        const auto openDraft = [&](const std::string& subject) {
            state::ComposeDraft draft;
            draft.id = UUID::random();
            draft.accountId = account.id;
            draft.to = "grace@example.org";
            draft.subject = subject;
            draft.bodyPlain = subject + " in words";
            state().compose().openComposeWindow(draft);
            return draft.id;
        };
        const UUID sent = openDraft("Sent and taken back");
        const UUID other = openDraft("Left open");
        ASSERT_TRUE(waitUntil([&] { return composeContent(sent) && composeContent(other); }));
        // The other window has unsaved text.
        subjectOf(*composeContent(other))->set_text("Left open, and changed");

        composeContent(sent)->form()->send(false);
        ASSERT_TRUE(waitUntil([&] { return state().compose().pendingSend.get().has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return app->windows().find({WindowRole::compose, sent}) == nullptr; }));
        Gtk::Widget* undo = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            undo = findByName(*main, "banner-undo");
            return undo && undo->get_mapped();
        }));
        // The other compose window stands over the main window: raised, as a user would.
        main->present();
        ASSERT_TRUE(test::ui::waitForFrames(*main));
        ASSERT_TRUE(test::ui::clickWithPointer(*undo, 10, 8));
        ASSERT_TRUE(waitUntil([&] { return !state().compose().pendingSend.get() && composeContent(sent); }));

        auto* back = composeContent(sent);
        ASSERT_TRUE(waitUntil([&] { return back->get_mapped(); }));
        EXPECT_EQ(subjectOf(*back)->get_text(), "Sent and taken back");
        EXPECT_EQ(back->form()->draft().bodyPlain, "Sent and taken back in words");
        EXPECT_TRUE(back->form()->draft().gmailDraftId.has_value());
        EXPECT_EQ(dynamic_cast<Gtk::Window*>(back->get_root())->get_title(), "Sent and taken back");
        // Written again and closed: the form's window is the one it closes.
        subjectOf(*back)->set_text("Sent and taken back, twice");
        EXPECT_TRUE(waitUntil([&] {
            return state().compose().composeDraftWithID(sent)->subject == "Sent and taken back, twice";
        }));

        ASSERT_NE(composeContent(other), nullptr);
        EXPECT_EQ(subjectOf(*composeContent(other))->get_text(), "Left open, and changed");
        EXPECT_EQ(state().compose().composeDraftWithID(other)->subject, "Left open, and changed");
        EXPECT_TRUE(gmail.model().listMessages({"SENT"}, "", false).empty());
        state().compose().closeCompose(sent);
        state().compose().closeCompose(other);
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// After Undo in the Undo Send banner the banner leaves (it does not stay counting down to
// "Sending in 0 s"), and the next send shows its own countdown.
TEST_F(ComposeShell, AfterUndoTheSendBannerLeavesAndTheNextSendCountsDown) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    const auto account = seedSignedInAccount("ada@example.com");
    makeApp();
    const int status = runApplication(app, [&] {
        auto* content = openDraftToGrace(account.id, "Taken back", "Then sent again");
        ASSERT_NE(content, nullptr);
        const UUID id = content->form()->draft().id;
        state::PropertyWriter::set(state().preferences().undoSendDelay, 10);
        auto* main = app->mainWindow();
        auto* host = dynamic_cast<ui::BannerHost*>(findByName(*main, "banner-host"));
        ASSERT_NE(host, nullptr);
        const auto countdown = [&]() -> std::string {
            auto* label = dynamic_cast<Gtk::Label*>(findByName(*host, "banner-countdown"));
            return label && label->get_mapped() ? label->get_text().raw() : "";
        };
        const auto sendFrom = [&](ui::ComposeWindow& compose) {
            auto& window = *dynamic_cast<Gtk::Window*>(compose.get_root());
            ASSERT_TRUE(test::ui::focusWindow(window));
            ASSERT_TRUE(test::ui::waitForFrames(window));
            ASSERT_TRUE(pressKeys(window, "ctrl+Return"));
            ASSERT_TRUE(waitUntil([&] { return state().compose().pendingSend.get().has_value(); }));
            ASSERT_TRUE(waitUntil([&] { return app->windows().find({WindowRole::compose, id}) == nullptr; }));
            main->present();
            ASSERT_TRUE(waitUntil([&] { return host->isSettled() && countdown().starts_with("Sending in "); }));
            EXPECT_EQ(host->get_opacity(), 1.0);
        };

        sendFrom(*content);
        Gtk::Widget* undo = findByName(*host, "banner-undo");
        ASSERT_NE(undo, nullptr);
        ASSERT_TRUE(test::ui::waitForFrames(*main));
        // It leaves at once, also while the window keeps painting.
        const guint painting = keepPainting(*main);
        ASSERT_TRUE(test::ui::clickWithPointer(*undo, 10, 8));
        ASSERT_TRUE(waitUntil([&] { return !state().compose().pendingSend.get(); }));
        EXPECT_TRUE(waitUntil([&] { return host->shownKind() == ui::BannerKind::none; }))
            << "the banner still shows \"" << countdown() << "\"";
        g_source_remove(painting);
        ASSERT_TRUE(waitUntil([&] { return composeContent(id) && composeContent(id)->get_mapped(); }));
        EXPECT_TRUE(waitUntil([&] { return host->shownKind() == ui::BannerKind::none && host->banner() == nullptr; }))
            << "the banner still shows \"" << countdown() << "\"";
        test::ui::saveScreenshot(*main, "undo-send-after-undo");

        // Sent again: a banner of its own, counting down from the delay.
        sendFrom(*composeContent(id));
        const std::string shown = countdown();
        EXPECT_TRUE(shown == "Sending in 10 s" || shown == "Sending in 9 s") << shown;
        test::ui::saveScreenshot(*main, "undo-send-second-countdown");
        state().compose().cancelPendingSend();
        state().compose().closeCompose(id);
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// Two compose windows sent with Ctrl+Return 2 s apart, with Undo Send on: both messages
// go out, the banner shows the one still waiting and leaves as it lands, and then nothing
// in the main window keeps drawing.
TEST_F(ComposeShell, TwoOverlappingSendsBothLandAndLeaveNoBannerAndNothingDrawing) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    const auto account = seedSignedInAccount("ada@example.com");
    makeApp();
    const int status = runApplication(app, [&] {
        auto* first = openDraftToGrace(account.id, "First of two", "One");
        auto* second = openDraftToGrace(account.id, "Second of two", "Two");
        ASSERT_TRUE(first && second);
        const UUID secondID = second->form()->draft().id;
        state::PropertyWriter::set(state().preferences().undoSendDelay, 10);
        auto* main = app->mainWindow();
        auto* host = dynamic_cast<ui::BannerHost*>(findByName(*main, "banner-host"));
        ASSERT_NE(host, nullptr);
        const auto countdown = [&]() -> std::string {
            auto* label = dynamic_cast<Gtk::Label*>(findByName(*host, "banner-countdown"));
            return label && label->get_mapped() ? label->get_text().raw() : "";
        };
        const auto sendWithKeys = [&](ui::ComposeWindow& compose) {
            auto& window = *dynamic_cast<Gtk::Window*>(compose.get_root());
            ASSERT_TRUE(test::ui::focusWindow(window));
            ASSERT_TRUE(test::ui::waitForFrames(window));
            ASSERT_TRUE(pressKeys(window, "ctrl+Return"));
        };

        sendWithKeys(*first);
        ASSERT_TRUE(waitUntil([&] { return state().compose().pendingSend.get().has_value(); }));
        // 2 s later on the app's clock.
        const Instant queuedAt = state().compose().pendingSend.get()->queuedAt;
        const auto appNow = [&] {
            return Instant(std::chrono::time_point_cast<Instant::Duration>(state().scheduler().clock().wallNow()));
        };
        ASSERT_TRUE(waitUntil([&] { return appNow() >= queuedAt + std::chrono::seconds(2); }));
        sendWithKeys(*second);
        ASSERT_TRUE(waitUntil([&] {
            const auto& held = state().compose().pendingSend.get();
            return held && held->draft.id == secondID;
        }));
        EXPECT_TRUE(waitUntil([&] { return countdown().starts_with("Sending in "); }));
        test::ui::saveScreenshot(*main, "undo-send-second-of-two-waits");

        // Both land; the banner leaves with the last one, also while the window keeps painting.
        const guint painting = keepPainting(*main);
        ASSERT_TRUE(waitUntil([&] { return gmail.model().listMessages({"SENT"}, "", false).size() == 2; },
                              std::chrono::seconds(40)));
        ASSERT_TRUE(waitUntil([&] { return !state().compose().pendingSend.get(); }));
        EXPECT_TRUE(waitUntil([&] { return host->shownKind() != ui::BannerKind::undoSend; }))
            << "the banner still shows \"" << countdown() << "\"";
        g_source_remove(painting);
        EXPECT_TRUE(waitUntil([&] { return !dynamic_cast<ui::UndoSendBannerView*>(host->banner()); }));
        EXPECT_TRUE(gmail.model().drafts().empty());

        // Once the status has gone too, the window draws nothing more.
        state().statusLine().dismissStatus();
        ASSERT_TRUE(waitUntil([&] { return host->shownKind() == ui::BannerKind::none && host->isSettled(); }));
        EXPECT_TRUE(test::ui::waitUntilQuiet(*main, std::chrono::milliseconds(1500), std::chrono::seconds(15)))
            << "the main window keeps drawing";
        test::ui::saveScreenshot(*main, "undo-send-two-landed");
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// Ctrl+Return is both the compose window's Send and the menu's Send Now: while a send
// waits, the key in another compose window sends that window's message.
TEST_F(ComposeShell, CtrlReturnInAComposeWindowSendsItWhileAnotherSendWaits) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    const auto account = seedSignedInAccount("ada@example.com");
    makeApp();
    const int status = runApplication(app, [&] {
        auto* first = openDraftToGrace(account.id, "Held first", "First in words");
        ASSERT_NE(first, nullptr);
        const UUID firstID = first->form()->draft().id;
        state::PropertyWriter::set(state().preferences().undoSendDelay, 10);
        first->form()->send(false);
        ASSERT_TRUE(waitUntil([&] { return state().compose().pendingSend.get().has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return app->windows().find({WindowRole::compose, firstID}) == nullptr; }));

        auto* second = openDraftToGrace(account.id, "Sent by its key", "Second in words");
        ASSERT_NE(second, nullptr);
        const UUID secondID = second->form()->draft().id;
        auto* window = dynamic_cast<Gtk::Window*>(second->get_root());
        window->present();
        ASSERT_TRUE(test::ui::waitForFrames(*window));
        ASSERT_TRUE(pressKeys(*window, "ctrl+Return"));

        // The older message goes first; the one whose window had the key is the one now held.
        ASSERT_TRUE(waitUntil([&] {
            const auto& held = state().compose().pendingSend.get();
            return held && held->draft.id == secondID;
        })) << "the key did not send the window it was pressed in";
        EXPECT_TRUE(waitUntil([&] { return app->windows().find({WindowRole::compose, secondID}) == nullptr; }));
        EXPECT_TRUE(waitUntil([&] { return gmail.model().listMessages({"SENT"}, "", false).size() == 1; }));
        state().compose().cancelPendingSend();
        for (const auto& id : {firstID, secondID}) state().compose().closeCompose(id);
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// The visible file chooser GTK shows for a native one on this desktop, or null.
GtkWidget* shownFileChooser() {
    GtkWidget* found = nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
        auto* window = GTK_WIDGET(g_list_model_get_item(toplevels, i));
        if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(window)) found = window;
        g_object_unref(window);
    }
    return found;
}

// Attach… as a user does it: the file is named in the chooser, its chip shows, and
// the message Gmail receives carries it as a part.
TEST_F(ComposeShell, AttachChoosesAFileThroughTheChooserAndSendsIt) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    const auto account = seedSignedInAccount("ada@example.com");
    const auto file = dir.path() / "meeting-notes.txt";
    std::ofstream(file) << "Notes from the meeting.";
    makeApp();
    const int status = runApplication(app, [&] {
        auto* content = openDraftToGrace(account.id, "The notes", "Attached.");
        ASSERT_NE(content, nullptr);
        auto* attach = findByName(*content, "compose-attach");
        ASSERT_NE(attach, nullptr);
        ASSERT_TRUE(test::ui::waitForFrames(*content));
        ASSERT_TRUE(test::ui::clickWithPointer(*attach, 12, 10));

        GtkWidget* chooser = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (chooser = shownFileChooser()) != nullptr; }));
        ASSERT_TRUE(test::ui::typeText(GTK_WINDOW(chooser), file.string()));
        ASSERT_TRUE(test::ui::pressKeys(GTK_WINDOW(chooser), "Return"));
        ASSERT_TRUE(waitUntil([&] { return findByName(*content, "attachment-chip-meeting-notes.txt") != nullptr; }));
        EXPECT_TRUE(waitUntil([&] { return findByName(*content, "attachment-chip-meeting-notes.txt")->get_mapped(); }));
        EXPECT_EQ(state().compose().composeDraftWithID(content->form()->draft().id)->attachments.size(), 1u);

        content->form()->send(false);
        ASSERT_TRUE(waitUntil([&] { return !gmail.model().listMessages({"SENT"}, "", false).empty(); }));
        app->quit();
    });
    EXPECT_EQ(status, 0);
    const auto sent = gmail.model().listMessages({"SENT"}, "", false);
    ASSERT_EQ(sent.size(), 1u);
    const auto shape = test::shapeGmailMessage(gmail.model().rawOf(sent[0].ref.id).value_or(""), 1 << 20, "a");
    EXPECT_NE(shape.payload.dump().find("meeting-notes.txt"), std::string::npos) << shape.payload.dump();
}

// A pipe and a file over Gmail's limit, chosen in a compose window, are refused in
// that window, where the user is, not in a banner under the main window.
TEST_F(ComposeShell, AFileTheChooserGivesThatCannotBeAttachedIsRefusedInTheComposeWindow) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    const auto account = seedSignedInAccount("ada@example.com");
    const auto pipe = dir.path() / "pipe.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto huge = dir.path() / "huge.iso";
    std::ofstream(huge) << "x";
    std::filesystem::resize_file(huge, compose::kGmailMessageSizeLimit + 1);  // sparse: takes no disk
    makeApp();
    const int status = runApplication(app, [&] {
        auto* content = openDraftToGrace(account.id, "The notes", "Attached.");
        ASSERT_NE(content, nullptr);
        auto* line = dynamic_cast<Gtk::Label*>(findByName(*content, "compose-message-line"));
        ASSERT_NE(line, nullptr);
        ASSERT_TRUE(test::ui::waitForFrames(*content));
        const struct {
            std::filesystem::path file;
            std::string refusal;
        } cases[] = {
            {pipe, "Could not attach pipe.txt: It is not a regular file."},
            {huge, "Could not attach huge.iso: It is larger than Gmail's 25 MB limit."},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file.filename().string());
            ASSERT_TRUE(test::ui::clickWithPointer(*findByName(*content, "compose-attach"), 12, 10));
            GtkWidget* chooser = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (chooser = shownFileChooser()) != nullptr; }));
            ASSERT_TRUE(test::ui::typeText(GTK_WINDOW(chooser), c.file.string()));
            ASSERT_TRUE(test::ui::pressKeys(GTK_WINDOW(chooser), "Return"));
            EXPECT_TRUE(waitUntil([&] { return line->is_drawable() && line->get_text().raw() == c.refusal; }))
                << line->get_text().raw();
            EXPECT_EQ(state().statusLine().statusMessage.get().value_or("").find("attach"), std::string::npos);
        }
        test::ui::saveScreenshot(*dynamic_cast<Gtk::Window*>(content->get_root()), "compose-refused-attachment");
        EXPECT_TRUE(state().compose().composeDraftWithID(content->form()->draft().id)->attachments.empty());
        state().compose().closeCompose(content->form()->draft().id);
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// The zoom keys in a reply's window scale its quoted original with the body: the
// plain text of one reply and the page of another, both open.
TEST_F(ComposeShell, ZoomKeysScaleTheQuotedOriginalOfEveryOpenReply) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    makeApp();
    const int status = runApplication(app, [&] {
        auto* main = app->mainWindow();
        ASSERT_TRUE(main && waitUntil([&] { return main->get_mapped(); }));
        const auto openReply = [&](std::optional<std::string> html) {
            state::ComposeDraft draft;
            draft.id = UUID::random();
            draft.mode = compose::ComposeMode::reply;
            draft.subject = "Re: Plans";
            draft.quotedOriginal = compose::QuotedMessage{"On Monday, Ann wrote:", "Plans in words", html, {}};
            state().compose().openComposeWindow(draft);
            return draft.id;
        };
        const UUID plain = openReply(std::nullopt);
        const UUID rich = openReply("<p>Plans in a page</p>");
        ASSERT_TRUE(waitUntil([&] {
            return composeContent(plain) && composeContent(plain)->get_mapped() && composeContent(rich) &&
                   composeContent(rich)->get_mapped();
        }));
        auto* text = findByName(*composeContent(plain), "compose-quote-text");
        auto* page = findByName(*composeContent(rich), "compose-quote-html");
        ASSERT_TRUE(text && page);
        const double desktop = test::ui::desktopFontSize();
        const auto scaledBy = [&](double zoom) {
            return std::abs(test::ui::shownFontSize(*text).value_or(0) - desktop * zoom) < 0.1 &&
                   test::ui::webViewZoom(*page) == zoom;
        };
        ASSERT_TRUE(waitUntil([&] { return scaledBy(1.0); }));
        auto& window = *dynamic_cast<Gtk::Window*>(composeContent(plain)->get_root());
        for (int step = 0; step < 3; ++step) ASSERT_TRUE(pressKeys(window, "ctrl+equal"));
        EXPECT_TRUE(waitUntil([&] { return scaledBy(1.5); }))
            << test::ui::shownFontSize(*text).value_or(0) << " " << test::ui::webViewZoom(*page).value_or(0);
        EXPECT_EQ(state().preferences().composeZoomPercent.get(), 150);
        ASSERT_TRUE(pressKeys(window, "ctrl+0"));
        EXPECT_TRUE(waitUntil([&] { return scaledBy(1.0); }));
        state().compose().closeCompose(plain);
        state().compose().closeCompose(rich);
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// A reply opened from the main window, by the toolbar's buttons and by the row menu, at
// the window's own width and narrowed: keys typed at once land in the body on screen,
// the caret's line inside the body's visible area, above the signature.
TEST_F(ComposeShell, KeysTypedAtOnceInAReplyShowWhereTheyAreTyped) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    auto account = seedSignedInAccount("ada@example.com");
    account.localSignatureHTML = "<p>Ada Lovelace<br>Analytical Engines<br>London</p>";
    account.signatureOnReplies = true;
    store::AccountStore(store::sharedDatabase(folders)).upsertAccount(account);
    test::GmailAddOptions options;
    options.labelIds = {"INBOX"};
    gmail.model().addMessage("From: Grace Hopper <grace@example.org>\r\nTo: ada@example.com\r\nSubject: Plans\r\n"
                             "Content-Type: text/html\r\n\r\n<p>See you on Monday.</p><p>Grace</p>\r\n",
                             options);
    makeApp();
    const int status = runApplication(app, [&] {
        auto* main = app->mainWindow();
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(waitUntil([&] { return main->get_mapped() && !state().mailboxList().visibleThreads().empty(); },
                              std::chrono::seconds(60)));
        ASSERT_TRUE(test::ui::resizeThroughServer(*main, 1400, 900));
        const UUID messageID = state().mailboxList().visibleThreads().front().messages.front().id;
        state().mailboxList().selectMessages({messageID}, false);
        auto* list = dynamic_cast<nalvo::list::InboxListView*>(findByName(*main, "inbox-list-view"));
        ASSERT_NE(list, nullptr);

        struct Case {
            const char* name;
            const char* button;  // a toolbar button, or none for the row menu's Reply
            int width;
        };
        for (const auto& c : {Case{"toolbar-reply", "toolbar-reply", 720}, Case{"toolbar-reply-all", "toolbar-reply-all", 600},
                              Case{"row-menu-reply", nullptr, 720}}) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(test::ui::raiseWindow(*main));
            if (c.button) {
                Gtk::Widget* button = nullptr;
                ASSERT_TRUE(waitUntil([&] {
                    auto* toolbar = findByName(*main, "message-action-toolbar");
                    button = toolbar ? findByName(*toolbar, c.button) : nullptr;
                    return button && button->get_mapped() && button->is_sensitive();
                }));
                ASSERT_TRUE(test::ui::waitForFrames(*button));
                ASSERT_TRUE(test::ui::clickWithPointer(*button, button->get_width() / 2.0, button->get_height() / 2.0));
            } else {
                nalvo::list::ThreadRowView* row = nullptr;
                ASSERT_TRUE(waitUntil([&] {
                    list->refreshNow();
                    row = list->rowForMessage(messageID);
                    return row && row->get_mapped() && row->get_width() > 0;
                }));
                ASSERT_TRUE(test::ui::clickWithPointer(*row, 120, 30, 3));
                GtkWidget* entry = nullptr;
                ASSERT_TRUE(waitUntil([&] {
                    entry = list->rowMenu().get_mapped()
                                ? test::ui::findMenuRow(GTK_WIDGET(list->rowMenu().gobj()), "Reply", true)
                                : nullptr;
                    return entry && gtk_widget_get_width(entry) > 0;
                }));
                auto& wrapped = *Glib::wrap(entry);
                ASSERT_TRUE(test::ui::waitForFrames(wrapped));
                ASSERT_TRUE(test::ui::clickWithPointer(wrapped, wrapped.get_width() / 2.0, wrapped.get_height() / 2.0));
            }
            ASSERT_TRUE(waitUntil([&] { return composeContent() && composeContent()->get_mapped(); },
                                  std::chrono::seconds(30)));
            auto* content = composeContent();
            auto& window = *dynamic_cast<Gtk::Window*>(content->get_root());
            auto& editor = *dynamic_cast<ui::RichTextEditor*>(findByName(*content, "compose-editor"));
            if (c.width != 720) {
                ASSERT_TRUE(test::ui::resizeThroughServer(window, c.width, 800));
            }
            // At once, as a user would: no wait for the window to settle.
            ASSERT_TRUE(test::ui::typeText(window, "Typed at once"));
            ASSERT_TRUE(waitUntil([&] { return editor.text().text().utf8().starts_with("Typed at once"); }))
                << editor.text().text().utf8();
            // The quoted page takes its height after the first frames: what shows is
            // what a user sees once the window has settled.
            ASSERT_TRUE(test::ui::waitUntilQuiet(window));
            auto& view = editor.view();
            const auto caret = [&] {
                GtkTextIter at;
                GtkTextBuffer* buffer = gtk_text_view_get_buffer(view.gobj());
                gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
                GdkRectangle location;
                gtk_text_view_get_iter_location(view.gobj(), &at, &location);
                int x = 0, y = 0;
                view.buffer_to_window_coords(Gtk::TextWindowType::WIDGET, location.x, location.y, x, y);
                return Gdk::Rectangle(x, y, location.width, location.height);
            };
            // The body's area on screen: the view clipped by its scrolled window.
            Gtk::Widget& scroller = *view.get_parent();
            double top = 0, bottom = 0, x = 0;
            view.translate_coordinates(scroller, 0, 0, x, top);
            bottom = top + view.get_height();
            const Gdk::Rectangle line = caret();
            EXPECT_GE(line.get_y() + top, 0) << "caret at " << line.get_y() << ", view at " << top;
            EXPECT_LE(line.get_y() + top + line.get_height(), std::min<double>(bottom, scroller.get_height()))
                << "caret at " << line.get_y() << ", view " << top << ".." << bottom << " in " << scroller.get_height();
            EXPECT_GT(line.get_height(), 0);
            // The typed words are drawn there: ink on the caret's line.
            const auto pixels = test::ui::renderPixels(window);
            ASSERT_TRUE(pixels.has_value());
            double wx = 0, wy = 0;
            ASSERT_TRUE(view.translate_coordinates(window, 0, line.get_y(), wx, wy));
            const int y = std::clamp(int(wy), 0, pixels->height - 1);
            const int h = std::clamp(line.get_height(), 1, pixels->height - y);
            const GdkRGBA paper = pixels->at(int(wx) + 2, y);
            const GdkRGBA ink = pixels->mostDifferentFrom(paper, int(wx) + 4, y, std::max(1, line.get_x() - 4), h);
            EXPECT_FALSE(test::ui::sameColor(ink, paper, 0.3)) << "no text drawn on the caret's line";
            EXPECT_FALSE(test::ui::saveScreenshot(window, std::string("compose-reply-typed-at-once-") + c.name).empty());
            const UUID draftID = content->form()->draft().id;
            state().compose().closeCompose(draftID);
            ASSERT_TRUE(waitUntil([&] { return app->windows().windows(WindowRole::compose).empty(); }));
        }
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace nalvo::app::testing
