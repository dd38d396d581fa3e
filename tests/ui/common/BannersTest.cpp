/*
 * Drives the banner host in a shown window: the tests write properties of the shared state, wait
 * until the host has swapped in and laid out the expected banner, then read its widgets back by
 * name. Time runs on the fixture's scheduler, so countdowns and the sent icon move when a test
 * advances that clock and not by sleeping. The cases cover which banner wins when several could
 * show, what dismissing or undoing does to the state, and when a countdown stops. Animations are
 * switched on or off before the banner appears, because the ring steps differently in the two
 * modes.
 */
#include "ui/common/StatusBannerView.h"

#include "CommonWidgetsFixture.h"
#include "support/PropertyWriter.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace nalvo::ui::testing {
namespace {

using namespace std::chrono_literals;
using test::ui::findByName;
using test::ui::saveScreenshot;
using test::ui::waitUntil;

// A main-window stand-in: content with the banner host over its bottom edge.
class BannersTest : public CommonWidgetsFixture {
protected:
    void SetUp() override {
        CommonWidgetsFixture::SetUp();
        // The state has to exist before the host is built, since the host is handed state.get() a
        // few lines down.
        make();
        auto* overlay = Gtk::make_managed<Gtk::Overlay>();
        auto* content = Gtk::make_managed<Gtk::Label>("Conversation");
        content->set_vexpand(true);
        overlay->set_child(*content);
        // The overlay owns the host, so this raw pointer is good only as long as the window
        // holding the overlay lives.
        host = Gtk::make_managed<BannerHost>(state.get());
        overlay->add_overlay(*host);
        window = &showWindow("banner-window", overlay, 640, 260);
    }

    void TearDown() override {
        // The banners' timers live on the scheduler: windows go first.
        windows.clear();
        // From here on host and window must not be used: they are raw pointers into the windows
        // just dropped.
        CommonWidgetsFixture::TearDown();
    }

    // Waits for the kind and the widget name together, because one kind has several looks: a
    // status can be status-banner, status-banner-error or status-banner-sent. Being mapped with a
    // width above zero means that the banner has also been laid out, so a caller can read sizes or
    // click at once.
    bool shows(BannerKind kind, const char* name) {
        return waitUntil([&] {
            return host->shownKind() == kind && host->banner() && host->banner()->get_name() == name &&
                   host->banner()->get_mapped() && host->banner()->get_width() > 0;
        });
    }

    // Gives an empty string both when the label is absent and when it has no text, so a comparison
    // with a non-empty text also proves that the label is there. The text is copied out before the
    // temporary from get_text() goes away.
    std::string text(const char* name) {
        auto* label = dynamic_cast<Gtk::Label*>(findByName(*host, name));
        return label ? label->get_text().raw() : "";
    }

    // Emits the signal directly, with no pointer event, so the button's handlers have run by the
    // time this returns and the state can be checked on the next line. A missing button ends only
    // this helper: the ASSERT does not stop the calling test.
    void click(const char* name) {
        auto* button = dynamic_cast<Gtk::Button*>(findByName(*host, name));
        ASSERT_NE(button, nullptr) << name;
        g_signal_emit_by_name(button->gobj(), "clicked");
    }

    // Reads the wall time from the scheduler and not from the system, so that a send time built
    // from it lies on the clock the tests advance.
    Instant wallNow() {
        return Instant(std::chrono::time_point_cast<Instant::Duration>(scheduler.clock().wallNow()));
    }

    // Queues a send due after the given delay. Both ends of the wait come from a single reading of
    // the clock, so the span is exactly the delay: with 10 s, the ring is full at the start and at
    // three quarters after 2.5 s.
    void queueSend(std::chrono::seconds delay) {
        state::ComposeDraft draft;
        draft.id = UUID::random();
        draft.subject = "Plans";
        const Instant now = wallNow();
        nalvo::state::PropertyWriter::set(state->compose().pendingSend,
                                          state::PendingSend{UUID::random(), draft, "draft-1", now + delay, now});
    }

    // Each call makes a new ID, so two changes count as different even with equal titles. The kind
    // is Trash whatever the title says; the tests look only at the title.
    state::UndoableChange change(const std::string& title) {
        return state::UndoableChange{UUID::random(), state::UndoableChange::Trash{}, title, {}};
    }

    void shoot(const std::string& name) {
        // A picture taken during a transition would differ from run to run, so the host must have
        // settled first. If it never does, the helper returns without a screenshot.
        ASSERT_TRUE(waitUntil([&] { return host->isSettled(); }));
        screenshotLightAndDark(*window, name);
    }

    BannerHost* host = nullptr;
    Gtk::Window* window = nullptr;
};

TEST_F(BannersTest, StatusBannersForInformationErrorsAndSentMail) {
    setAnimations(false);  // the sent icon shows its check at once
    EXPECT_EQ(host->shownKind(), BannerKind::none);

    nalvo::state::PropertyWriter::set(state->statusLine().statusMessage, "Archived 2 conversations");
    ASSERT_TRUE(shows(BannerKind::status, "status-banner"));
    EXPECT_EQ(text("banner-message"), "Archived 2 conversations");
    shoot("banner-status-information");
    // A short status stays on one line, never wrapped letter by letter.
    for (const char* shortText : {"Archived 2 conversations", "Connected ada@example.com", "Synced ada"}) {
        nalvo::state::PropertyWriter::set(state->statusLine().statusMessage, std::string(shortText));
        // Waits on the text and not with shows(): kind and name stay the same from one short
        // status to the next, so shows() could succeed while the previous message is still up.
        ASSERT_TRUE(waitUntil([&] { return text("banner-message") == shortText; }));
        // Looked up again in each round, since a label found for an earlier message may have gone
        // with its banner.
        auto* label = dynamic_cast<Gtk::Label*>(findByName(*host, "banner-message"));
        ASSERT_TRUE(waitUntil([&] { return label->get_width() > 0; }));
        // Lets further frames pass after the first width arrives, so the line count is read from a
        // finished layout.
        waitFrames(*window);
        EXPECT_EQ(label->get_layout()->get_line_count(), 1) << shortText << " at " << label->get_width() << " px";
    }

    // The error look comes from this flag and not from the wording of the message.
    nalvo::state::PropertyWriter::set(state->statusLine().statusIsError, true);
    nalvo::state::PropertyWriter::set(state->statusLine().statusMessage, "Gmail could not be reached. Check your connection and try again.");
    ASSERT_TRUE(shows(BannerKind::status, "status-banner-error"));
    auto* message = dynamic_cast<Gtk::Label*>(findByName(*host, "banner-message"));
    ASSERT_NE(message, nullptr);
    // Error text can be selected, so that a user can copy it.
    EXPECT_TRUE(message->get_selectable());
    shoot("banner-status-error");

    nalvo::state::PropertyWriter::set(state->statusLine().statusIsError, false);
    // With the error flag off, nothing but this text is changed to get the banner with the sent
    // icon.
    nalvo::state::PropertyWriter::set(state->statusLine().statusMessage, "Message sent");
    ASSERT_TRUE(shows(BannerKind::status, "status-banner-sent"));
    EXPECT_NE(findByName(*host, "banner-sent-icon"), nullptr);
    shoot("banner-status-message-sent");

    // Dismissing clears the status line and its error flag.
    nalvo::state::PropertyWriter::set(state->statusLine().statusIsError, true);
    nalvo::state::PropertyWriter::set(state->statusLine().statusMessage, "Send failed. The message is in Drafts");
    ASSERT_TRUE(shows(BannerKind::status, "status-banner-error"));
    click("banner-dismiss");
    // The click has already run its handlers, so the state is checked without waiting. Only the
    // widget's departure, below, needs time.
    EXPECT_FALSE(state->statusLine().statusMessage.get());
    EXPECT_FALSE(state->statusLine().statusIsError.get());
    // The two conditions are separate: the host can report no kind while the old banner widget is
    // still there.
    EXPECT_TRUE(waitUntil([&] { return host->shownKind() == BannerKind::none && !host->banner(); }));
}

TEST_F(BannersTest, TheSentIconFliesOnTheSchedulerAndCanGoMidFlight) {
    setAnimations(true);
    nalvo::state::PropertyWriter::set(state->statusLine().statusMessage, "Message sent");
    ASSERT_TRUE(shows(BannerKind::status, "status-banner-sent"));
    // The plane leaves after 0.18 s and the check follows 0.28 s later, both on the
    // scheduler's clock; the banner may go while they run.
    scheduler.advance(200ms);
    waitFrames(*window, 3);
    // 500 ms have now passed in all, beyond the 460 ms at which the check starts, so the icon is
    // replaced after both steps have begun.
    scheduler.advance(300ms);
    waitFrames(*window, 3);
    nalvo::state::PropertyWriter::set(state->statusLine().statusMessage, "Archived 1 conversation");
    ASSERT_TRUE(shows(BannerKind::status, "status-banner"));
    // Runs the clock well past the icon's remaining steps: a timer that outlived its icon would
    // fire here.
    scheduler.advance(1s);
    waitFrames(*window, 2);
    EXPECT_EQ(findByName(*host, "banner-sent-icon"), nullptr);
}

TEST_F(BannersTest, ALongStatusWrapsWithinItsWidth) {
    setAnimations(false);
    nalvo::state::PropertyWriter::set(state->statusLine().statusMessage, 
        "Moved 14 conversations to the label Projects/2026/Renovation/Kitchen and Bathroom, and 3 more could not "
        "be moved because Gmail answered with an error for each of them.");
    ASSERT_TRUE(shows(BannerKind::status, "status-banner"));
    auto* message = findByName(*host, "banner-message");
    // An unallocated label has width 0 and would meet the upper limit below without proving
    // anything.
    ASSERT_TRUE(waitUntil([&] { return message->get_width() > 0; }));
    EXPECT_LE(message->get_width(), 420);
    EXPECT_GT(message->get_height(), 30);  // more than one line
    shoot("banner-status-long-text");
}

TEST_F(BannersTest, AnUndoableChangeBeatsTheStatusAndANewChangeReplacesTheBanner) {
    setAnimations(false);
    nalvo::state::PropertyWriter::set(state->statusLine().statusMessage, "Archived 1 conversation");
    // The status message stays set, so both banners have a claim and the undoable change must win.
    nalvo::state::PropertyWriter::set(state->actions().pendingUndo, change("Moved 1 conversation to Trash"));
    ASSERT_TRUE(shows(BannerKind::undoChange, "undo-change-banner"));
    EXPECT_EQ(text("banner-title"), "Moved 1 conversation to Trash");
    shoot("banner-undo-change");

    // Kept only to compare addresses. It must not be dereferenced after the next change, because
    // the widget behind it may be gone.
    Gtk::Widget* first = host->banner();
    nalvo::state::PropertyWriter::set(state->actions().pendingUndo, change("Archived 2 conversations"));
    // A changed title alone could come from updating the old banner in place; the different
    // pointer shows that a new one was built.
    ASSERT_TRUE(waitUntil([&] { return host->banner() != first && text("banner-title") == "Archived 2 conversations"; }));

    // Dismiss ends the change; the status line still set comes back.
    click("banner-dismiss");
    EXPECT_FALSE(state->actions().pendingUndo.get());
    ASSERT_TRUE(shows(BannerKind::status, "status-banner"));
}

TEST_F(BannersTest, UndoSendCountsDownOnTheSchedulersClock) {
    setAnimations(true);
    nalvo::state::PropertyWriter::set(state->actions().pendingUndo, change("Archived 1 conversation"));
    nalvo::state::PropertyWriter::set(state->statusLine().statusMessage, "Archived 1 conversation");
    // An undoable change and a status are already set, so this shows that a pending send goes
    // before both.
    queueSend(10s);
    ASSERT_TRUE(shows(BannerKind::undoSend, "undo-send-banner"));
    auto* banner = dynamic_cast<UndoSendBannerView*>(host->banner());
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(text("banner-countdown"), "Sending in 10 s");
    EXPECT_DOUBLE_EQ(banner->ringFraction(), 1.0);
    EXPECT_EQ(findByName(*host, "banner-send-now")->get_tooltip_text(), "Send now (Ctrl+Enter)");

    scheduler.advance(1s);
    EXPECT_EQ(text("banner-countdown"), "Sending in 9 s");
    // 2.5 s of 10 s have passed and 7.5 s are left: the text rounds up to 8, while the animated
    // ring follows the exact share, 7.5 / 10 = 0.75.
    scheduler.advance(1500ms);
    EXPECT_EQ(text("banner-countdown"), "Sending in 8 s");
    EXPECT_NEAR(banner->ringFraction(), 0.75, 0.01);
    shoot("banner-undo-send-three-quarters");

    // 10.5 s have passed, half a second beyond the send time. Text and ring stop at zero and do
    // not go negative.
    scheduler.advance(8s);
    EXPECT_EQ(text("banner-countdown"), "Sending in 0 s");
    EXPECT_EQ(banner->ringFraction(), 0.0);
}

TEST_F(BannersTest, UndoSendStepsOncePerSecondWithAnimationsOff) {
    setAnimations(false);
    queueSend(4s);
    ASSERT_TRUE(shows(BannerKind::undoSend, "undo-send-banner"));
    auto* banner = dynamic_cast<UndoSendBannerView*>(host->banner());
    ASSERT_NE(banner, nullptr);
    scheduler.advance(500ms);
    EXPECT_DOUBLE_EQ(banner->ringFraction(), 1.0);  // no frames between the seconds
    scheduler.advance(500ms);
    // With animations off the ring moves with the whole seconds: still 1.0 after half a second,
    // then 3 of 4 seconds left, 0.75. It lands on exact values, so no tolerance is needed.
    EXPECT_DOUBLE_EQ(banner->ringFraction(), 0.75);
    EXPECT_EQ(text("banner-countdown"), "Sending in 3 s");
}

// Once the send time has passed nothing changes on the banner any more: its text and
// ring set no further timers, with animations on and off.
TEST_F(BannersTest, TheSendCountdownStopsTickingAtZero) {
    for (const bool animations : {true, false}) {
        SCOPED_TRACE(animations ? "animations on" : "animations off");
        setAnimations(animations);
        queueSend(3s);
        // Waiting for the text as well makes sure that the countdown starts from its full 3 s
        // before the clock is moved.
        ASSERT_TRUE(waitUntil([&] {
            auto* shown = dynamic_cast<UndoSendBannerView*>(host->banner());
            return shown && shown->get_mapped() && text("banner-countdown") == "Sending in 3 s";
        }));
        auto* banner = dynamic_cast<UndoSendBannerView*>(host->banner());
        EXPECT_TRUE(banner->isTicking());
        // Half a second is left, so the countdown must still be running; the next step goes half a
        // second past the end.
        scheduler.advance(2500ms);
        EXPECT_TRUE(banner->isTicking());
        scheduler.advance(1s);
        EXPECT_EQ(text("banner-countdown"), "Sending in 0 s");
        EXPECT_EQ(banner->ringFraction(), 0.0);
        EXPECT_FALSE(banner->isTicking());
        const auto timers = scheduler.pendingTimerCount();
        scheduler.advance(5s);
        EXPECT_EQ(text("banner-countdown"), "Sending in 0 s");
        // Other timers may run out during the 5 s, so the count may fall, but it must not grow.
        EXPECT_LE(scheduler.pendingTimerCount(), timers);
        // Reaching zero does not take the banner away; it stays until the pending send is cleared.
        // Clearing it here lets the second round start with no banner.
        nalvo::state::PropertyWriter::set(state->compose().pendingSend, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return host->shownKind() == BannerKind::none && !host->banner(); }));
    }
}

// A window that keeps painting (a ring counting down, a list animating) does not keep the
// send banner on screen: it leaves at once after Undo, and once the message has gone.
TEST_F(BannersTest, TheSendBannerLeavesAtOnceWhileTheWindowKeepsPainting) {
    setAnimations(true);
    const struct {
        const char* what;
        std::function<void()> end;
    } cases[] = {
        {"undo", [&] { click("banner-undo"); }},
        {"sent", [&] { nalvo::state::PropertyWriter::set(state->compose().pendingSend, std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        queueSend(10s);
        ASSERT_TRUE(shows(BannerKind::undoSend, "undo-send-banner"));
        // Always another frame to paint, as in a window whose frames take longer than a tick.
        const guint painting = g_idle_add_full(
            GDK_PRIORITY_REDRAW,
            [](gpointer window) -> gboolean {
                gtk_widget_queue_draw(GTK_WIDGET(window));
                // Continuing keeps this source ready all the time. GLib does not dispatch sources
                // of lower priority while a higher one is ready, so a removal left to a
                // default-priority idle callback would not get its turn.
                return G_SOURCE_CONTINUE;
            },
            window->gobj(), nullptr);
        c.end();
        EXPECT_FALSE(state->compose().pendingSend.get());
        EXPECT_TRUE(waitUntil([&] { return host->shownKind() == BannerKind::none; }))
            << "the banner still shows \"" << text("banner-countdown") << "\"";
        // The source holds a raw window pointer and must not outlive the window. The check above
        // is an EXPECT, so this line is reached even when it fails.
        g_source_remove(painting);
        ASSERT_TRUE(waitUntil([&] { return !host->banner(); }));
        // Undo reopens the draft in a compose, which would carry over into the next round. The IDs
        // are collected first, so that closing a compose cannot disturb the map being walked.
        std::vector<UUID> reopened;
        for (const auto& [id, draft] : state->compose().openComposes.get()) reopened.push_back(id);
        for (const auto& id : reopened) state->compose().closeCompose(id);
    }
}

TEST_F(BannersTest, TheComposeWindowsOwnCountdownLeavesTheBannerToTheNextRule) {
    setAnimations(false);
    nalvo::state::PropertyWriter::set(state->actions().pendingUndo, change("Archived 1 conversation"));
    queueSend(10s);
    ASSERT_TRUE(shows(BannerKind::undoSend, "undo-send-banner"));
    // Kept open until sent, and that draft's compose window is still open.
    nalvo::state::PropertyWriter::set(state->preferences().keepComposeOpenUntilSent, true);
    // The entry is stored under the pending draft's own ID, which ties the open compose to this
    // send.
    nalvo::state::PropertyWriter::modify(state->compose().openComposes, [&](auto& composes) {
        const auto& draft = state->compose().pendingSend.get()->draft;
        composes.emplace(draft.id, draft);
    });
    // The send is still pending here. Only its banner steps back, and the undoable change set at
    // the start takes the place.
    ASSERT_TRUE(shows(BannerKind::undoChange, "undo-change-banner"));
}

TEST_F(BannersTest, UndoOnTheSendBannerTakesTheMessageBack) {
    setAnimations(false);
    queueSend(10s);
    ASSERT_TRUE(shows(BannerKind::undoSend, "undo-send-banner"));
    // Copied before the click, because undoing clears the pending send that holds the draft.
    const UUID draftID = state->compose().pendingSend.get()->draft.id;
    click("banner-undo");
    EXPECT_FALSE(state->compose().pendingSend.get());
    EXPECT_TRUE(state->compose().openComposes.get().contains(draftID));  // back in a compose window
    EXPECT_TRUE(waitUntil([&] { return host->shownKind() != BannerKind::undoSend; }));
}

}  // namespace
}  // namespace nalvo::ui::testing
