/*
 * Shows invitation mails in a real message section and checks the card made from their calendar
 * part. An Event is turned into iCalendar text, wrapped in a mail, put on the test server and
 * synced; the fixture then waits for the card and for its calendar state. Answers are followed out
 * to the server's sent messages, and "Add" to the calendar file on disk. Other tests go through
 * the card's states, its minimum width and its layout over a range of window widths.
 */
#include "ui/calendar/InvitationCardView.h"
#include "ui/reading/ThreadMessageSection.h"

#include "base/Base64.h"
#include "support/PropertyWriter.h"
#include "ui/common/CommonWidgetsFixture.h"
#include "ui/reading/ReadingFixture.h"
#include "viewrules/calendar/InvitationCardRules.h"

#include <glib.h>
#include <gtkmm/scrolledwindow.h>

#include <fstream>
#include <string>

namespace nalvo::ui::testing {
namespace {

namespace fs = std::filesystem;
using calendar::CalendarInvite;
using test::ui::findByName;

// The defaults describe an invitation that can be answered, so a test names just the fields it
// changes. Designated initialisers must follow the order of declaration, which matters when a
// field is added or moved.
struct Event {
    std::string method = "REQUEST";
    std::string uid = "planning-1";
    int sequence = 0;
    std::string summary = "Planning";
    bool organizer = true;
    std::string status = "NEEDS-ACTION";
    std::string location = "https://meet.example.org/planning";
};

std::string calendarText(const Event& event) {
    std::string text = "BEGIN:VCALENDAR\r\nMETHOD:" + event.method + "\r\nBEGIN:VEVENT\r\nUID:" + event.uid +
                       "\r\nSEQUENCE:" + std::to_string(event.sequence) +
                       "\r\nDTSTART:20260310T090000Z\r\nDTEND:20260310T100000Z\r\nSUMMARY:" + event.summary +
                       "\r\nLOCATION:" + event.location + "\r\n";
    if (event.method == "CANCEL") text += "STATUS:CANCELLED\r\n";
    if (event.organizer) text += "ORGANIZER;CN=Ann Lee:mailto:ann@example.org\r\n";
    text += "ATTENDEE;CN=Me;PARTSTAT=" + event.status + ":mailto:me@example.com\r\n"
            "ATTENDEE;PARTSTAT=ACCEPTED:mailto:bo@example.org\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    return text;
}

// The UID also forms the Message-ID, so events shown one after another in the same test need
// different UIDs to be different mails. The method appears twice, in the part's content type and
// in the calendar text, and both come from the same field.
std::string invitationMail(const Event& event) {
    return "From: Ann Lee <ann@example.org>\r\nTo: me@example.com\r\nSubject: Invitation: " + event.summary +
           "\r\nMessage-ID: <" + event.uid + "@example.org>\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
           "Content-Type: text/html\r\n\r\n<p>You are invited.</p>\r\n--b\r\nContent-Type: text/calendar; method=" +
           event.method + "\r\nContent-Disposition: attachment; filename=\"invite.ics\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" + encodeBase64(calendarText(event)) + "\r\n--b--\r\n";
}

// Brings an invitation on screen and gives access to what it leaves behind, the sent mail and the
// calendar file. The message and section fields belong to the latest call of showInvitation.
class InvitationCardTest : public ReadingFixture {
protected:
    void SetUp() override {
        startGtk();
        setDark(false);
        ReadingFixture::SetUp();
        server.model().setAttachmentThreshold(0);
    }

    // The section of an invitation mail, shown with its card.
    InvitationCardView& showInvitation(const Event& event) {
        // The mail has to be synced before stored can find it under the ID that add returned.
        const auto id = add(invitationMail(event));
        syncInbox();
        message = stored(id);
        section = Gtk::make_managed<ThreadMessageSection>(*state, readingWebLayer(), message, true, [] {});
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_child(*section);
        window->set_child(*scroller);
        window->present();
        EXPECT_TRUE(pump([&] { return findByName(*section, "invitation-card") != nullptr; }));
        auto& card = *static_cast<InvitationCardView*>(findByName(*section, "invitation-card"));
        // The card appears before it knows whether the event is in the calendar, so that state is
        // awaited separately; checks on the offer or the calendar status would otherwise depend on
        // timing.
        EXPECT_TRUE(pump([&] { return card.hasCalendarState(); }));
        return card;
    }

    fs::path calendarFile() const {
        return state->invitationCalendar().store().file();
    }

    // Raw text of the first message listed under SENT, or an empty string if nothing was sent or
    // the text is gone, so that a missing reply fails the searches in the test instead of crashing
    // it.
    std::string lastSent() {
        const auto sent = server.model().listMessages({"SENT"}, "", false);
        return sent.empty() ? std::string() : server.model().rawOf(sent.front().ref.id).value_or("");
    }

    model::MailMessage message;
    ThreadMessageSection* section = nullptr;
};

TEST_F(InvitationCardTest, AcceptingSendsTheReplyAndOffersToAddTheEventToTheCalendarFile) {
    InvitationCardView& card = showInvitation({});
    EXPECT_FALSE(card.answerLine().get_visible());
    EXPECT_TRUE(card.actionRow().get_visible());
    EXPECT_FALSE(card.offersAdd());
    auto* organizer = findByName(card, "invitation-organizer");
    ASSERT_NE(organizer, nullptr);
    waitFrames(*window, 3);
    screenshotLightAndDark(*window, "invitation-card-respondable");

    // A note of blanks goes out as no note.
    card.toggleNote();
    EXPECT_TRUE(card.noteField().get_visible());
    card.noteField().set_text("  Looking forward to it \n");
    card.sendAnswer(CalendarInvite::Answer::accepted);
    // Checked before the main loop runs: sending starts within the call, and the other answers are
    // disabled until it ends so that two replies cannot cross.
    EXPECT_TRUE(card.isSending());
    EXPECT_FALSE(card.answerButton(CalendarInvite::Answer::declined).get_sensitive());
    ASSERT_TRUE(pump([&] { return !card.isSending(); }));

    const std::string reply = lastSent();
    // The line end is part of the searched text, so the header must match to its end and not
    // merely begin this way.
    EXPECT_NE(reply.find("To: Ann Lee <ann@example.org>\r\n"), std::string::npos);
    EXPECT_NE(reply.find("Subject: Accepted: Planning\r\n"), std::string::npos);
    EXPECT_NE(reply.find("method=REPLY"), std::string::npos);
    EXPECT_EQ(card.answerLine().get_text(), "You accepted this invitation.");
    EXPECT_TRUE(card.answerButton(CalendarInvite::Answer::accepted).has_css_class("suggested-action"));
    // A successful answer closes the note and empties it, so the text cannot slip into the next
    // reply.
    EXPECT_FALSE(card.showsNote());
    EXPECT_EQ(card.noteField().get_text(), "");
    ASSERT_TRUE(card.offersAdd());
    EXPECT_TRUE(card.offerRow().get_visible());
    waitFrames(*window, 3);
    screenshotLightAndDark(*window, "invitation-card-accepted-offer");

    // "Add" writes the event into the calendar file; the card then says so.
    g_signal_emit_by_name(card.addButton().gobj(), "clicked");
    // Both conditions are needed: the card must have settled its calendar state again, and that
    // state must say that the event is there.
    ASSERT_TRUE(pump([&] { return card.isInCalendar() && card.hasCalendarState(); }));
    EXPECT_FALSE(card.offerRow().get_visible());
    EXPECT_TRUE(findByName(card, "in-calendar")->get_visible());
    EXPECT_FALSE(card.addToCalendarButton().get_visible());
    std::ifstream in(calendarFile());
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(saved.find("SUMMARY:Planning"), std::string::npos);

    // Declining later sends again and makes no offer.
    card.sendAnswer(CalendarInvite::Answer::declined);
    ASSERT_TRUE(pump([&] { return !card.isSending(); }));
    EXPECT_EQ(card.answerLine().get_text(), "You declined this invitation.");
    EXPECT_FALSE(card.offersAdd());
}

TEST_F(InvitationCardTest, TheFourStatesOfTheCard) {
    // What the card should show for one event. A null badge means that no badge widget may exist
    // at all.
    struct Case {
        const char* name;
        Event event;
        bool actions;
        bool answerButtons;
        const char* badge;
    };
    // Covers a plain request, a request with sequence 2, which counts as updated, one without an
    // organizer, and a cancellation. With nobody to reply to, the answer buttons go but the action
    // row stays; a cancelled event loses the row too.
    const Case cases[] = {
        {"respondable", {}, true, true, nullptr},
        {"updated", {.uid = "u2", .sequence = 2, .summary = "Planning (moved)"}, true, true, "Updated"},
        {"not-respondable", {.uid = "u3", .summary = "", .organizer = false}, true, false, nullptr},
        {"cancelled", {.method = "CANCEL", .uid = "u4", .summary = "Offsite"}, false, false, "Cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InvitationCardView& card = showInvitation(c.event);
        // A missing parent means that the widget was never placed in the card, which is stricter
        // than being hidden.
        EXPECT_EQ(card.actionRow().get_parent() != nullptr, c.actions);
        EXPECT_EQ(card.answerButton(CalendarInvite::Answer::accepted).get_parent() != nullptr, c.answerButtons);
        auto* badge = findByName(card, "invitation-badge");
        if (c.badge) {
            ASSERT_NE(badge, nullptr);
            EXPECT_EQ(static_cast<Gtk::Label*>(badge)->get_text(), c.badge);
        } else {
            EXPECT_EQ(badge, nullptr);
        }
        if (c.actions) {
            EXPECT_TRUE(card.calendarStatus().get_visible());
        }
        if (c.event.summary.empty()) {
            EXPECT_EQ(static_cast<Gtk::Label*>(findByName(card, "invitation-title"))->get_text(), "Event");
        }
        waitFrames(*window, 3);
        screenshotLightAndDark(*window, std::string("invitation-card-") + c.name);
    }
}

// A title or place without spaces breaks anywhere rather than widening the reading column.
TEST_F(InvitationCardTest, LongWordsInTheInvitationDoNotWidenTheCard) {
    // A size of -1 asks for the width without a given height. The minimum is the value that
    // matters: it is what the card forces on the column around it.
    const auto minimumWidth = [](Gtk::Widget& widget) {
        int minimum = 0, natural = 0, minimumBaseline = 0, naturalBaseline = 0;
        widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
        return minimum;
    };
    // Kept as a number because the next showInvitation replaces the window's content, and this
    // card with it.
    const int plain = minimumWidth(showInvitation({}));
    const std::string word(240, 'w');
    InvitationCardView& card = showInvitation(
        {.uid = "long-1", .summary = word, .location = "https://meet.example.org/" + std::string(240, 'p')});
    EXPECT_LE(minimumWidth(card), plain);
    // The reading column holds 352 px of content at the window's narrowest.
    EXPECT_LE(plain, 352);
    waitFrames(*window, 3);
    screenshotLightAndDark(*window, "invitation-card-long-words");
}

// The answers wrap under one another beside "Add to Calendar" in a narrow column: the
// card grows by what they take, so they never lie over the body or the attachments.
TEST_F(InvitationCardTest, NothingInTheMessageDrawsOverAnythingElseAtAnyWidth) {
    showInvitation({});
    // The window at its narrowest; the message as wide as each width asks, scrolled
    // sideways beyond the screen's width.
    ASSERT_TRUE(test::ui::resizeThroughServer(*window, 352, 760));
    // Steps of 24 give 44 widths, from 352 to 1384. The width 448 is 352 + 4 * 24, so it is
    // reached and its picture is taken even when nothing overlaps.
    for (int width = 352; width <= 1400; width += 24) {
        SCOPED_TRACE("width " + std::to_string(width));
        // Sets a minimum width on the section, which makes the scroller scroll sideways instead of
        // squeezing it; the window keeps its size.
        section->set_size_request(width, -1);
        ASSERT_TRUE(pump([&] { return section->get_width() == width; }));
        waitFrames(*window, 2);
        const auto overlaps = test::ui::overlappingLeaves(*section);
        EXPECT_TRUE(overlaps.empty()) << ::testing::PrintToString(overlaps);
        if (!overlaps.empty() || width == 448) {
            // Two steps up, because a ScrolledWindow puts a viewport between itself and a child
            // that cannot scroll on its own. The request is reset to -1 after the picture, so that
            // it does not affect the next width.
            section->get_parent()->get_parent()->set_size_request(width, -1);  // the scroller shows it whole
            waitFrames(*window, 2);
            screenshotLightAndDark(*window, "invitation-card-at-" + std::to_string(width));
            section->get_parent()->get_parent()->set_size_request(-1, -1);
        }
    }
}

TEST_F(InvitationCardTest, TheUsersOwnRecordedStatusAndARefusedCalendarFolder) {
    // The status comes from the user's own ATTENDEE line, so the card shows an answer although
    // none was sent from here.
    InvitationCardView& card = showInvitation({.status = "TENTATIVE"});
    EXPECT_EQ(card.answerLine().get_text(), "You tentatively accepted this invitation.");
    EXPECT_TRUE(card.answerButton(CalendarInvite::Answer::tentative).has_css_class("suggested-action"));

    // The calendar folder cannot be made: the user is told, the card stays as it was.
    fs::create_directories(calendarFile().parent_path().parent_path());
    // A plain file now stands where the calendar folder belongs, so creating the folder must fail.
    // The directory above it was made first, since otherwise this file could not be written
    // either.
    std::ofstream(calendarFile().parent_path()) << "not a folder";
    card.addToCalendar();
    ASSERT_TRUE(pump([&] { return state->statusLine().statusMessage.get().has_value(); }));
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::string(calendar::kCalendarNotWritable));
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    // The failed write must not be taken for success: the event does not count as added, and the
    // button stays so that the user can try again.
    EXPECT_FALSE(card.isInCalendar());
    EXPECT_TRUE(card.addToCalendarButton().get_visible());
}

}  // namespace
}  // namespace nalvo::ui::testing
