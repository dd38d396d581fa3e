/*
 * Drives the real main window over two accounts and checks what each picker, menu and sheet leaves
 * in the mailboxes' labels. A test fills the mailboxes first, then show() syncs them and builds
 * the window, select() picks conversations and the toolbar follows. Controls are reached by
 * pointer, key press, named action or direct call, and pump() then runs the state's scheduler
 * alongside the window until the expected result appears. Since nearly everything arrives late,
 * widgets are looked up again inside the waiting conditions, and settle() comes before screenshots
 * and before some checks that something did not happen.
 */
#include "labels/LabelDisplay.h"
#include "labels/LabelPalette.h"
#include "state/MessageActionsFixture.h"
#include "support/PropertyWriter.h"
#include "support/ui/UiTest.h"
#include "ui/common/IconButton.h"
#include "ui/list/InboxListView.h"
#include "ui/main/MainWindowView.h"
#include "ui/main/SidebarView.h"
#include "ui/pickers/PickerButton.h"
#include "ui/pickers/PickerPopovers.h"
#include "ui/pickers/PickerSheets.h"
#include "ui/reading/MessageActionToolbar.h"
#include "viewrules/pickers/SnoozeTexts.h"

#include <adwaita.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace nalvo::ui {
namespace {

using test::ui::findByName;
using test::ui::waitUntil;
using reading::ToolbarAction;

// Registered while static objects are built, so it is in place before any test runs. GoogleTest
// takes ownership of the environment and deletes it; the pointer is kept only because a
// namespace-scope call needs something to initialise.
[[maybe_unused]] const auto* const displayEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::ui::DisplayEnvironment);

// The main window over two accounts, each with its own stand-in mailbox.
class PickersFlow : public state::testing::MessageActionsFixture {
protected:
    void SetUp() override {
        MessageActionsFixture::SetUp();
        // The colour scheme belongs to the whole process, and the snooze and label editor tests
        // end in dark. Setting it here makes each test start in light whatever ran before it.
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_LIGHT);
    }

    // The order matters: the view was built on a raw pointer to the state, so the window and its
    // widgets go first, the events they leave behind are drained, and only then does the base
    // fixture take down the rest.
    void TearDown() override {
        window.reset();
        test::ui::drainEvents();
        MessageActionsFixture::TearDown();
    }

    // Messages have to be added before this call to come in with its sync; a test that needs a
    // whole conversation calls syncConversation() afterwards. On return, view and toolbar are set
    // and the window has been laid out.
    void show() {
        syncBoth();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(1280, 760);
        // A managed widget is owned by its parent once set_child() has taken it, so the raw
        // pointer is good until the window is reset.
        view = Gtk::make_managed<MainWindowView>(state.get(), MainWindowView::Options{});
        window->set_child(*view);
        view->attachToWindow(*window);
        // The whole row of actions fits the screen without the sidebar.
        view->setSidebarHidden(true);
        window->present();
        // A width above zero means the pane has been given its place. Plain waitUntil() is enough
        // here, as this waits for layout and not for the state's scheduler.
        ASSERT_TRUE(waitUntil([&] { return view->innerPane().get_width() > 0; }));
        toolbar = dynamic_cast<MessageActionToolbar*>(findByName(*view, "mailbox-action-toolbar"));
        ASSERT_NE(toolbar, nullptr);
        ASSERT_TRUE(test::ui::focusWindow(*window));
    }

    // Each check first runs the scheduler's pending work and then asks the condition, so work
    // queued by the last click can finish while the test waits. The condition is asked many times:
    // it may refresh a captured pointer but should change nothing else. On timeout the answer is
    // false, which the caller has to assert.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return waitUntil(
            [&] {
                scheduler.runPending();
                return done();
            },
            timeout);
    }
    // The state's work, the Gmail replies it waits for and the views' refreshes, until a
    // round of them finds nothing to do; then the window paints what came of it.
    void settle() {
        // A view refresh can queue new work for the state, and that work can cause another
        // refresh, hence the rounds. The limit of 100 keeps two sides that feed each other from
        // hanging the test.
        for (int round = 0; round < 100; ++round) {
            ASSERT_TRUE(scheduler.runUntilIdle(std::chrono::seconds(20)));
            test::ui::drainEvents(std::chrono::milliseconds(500));
            // Asked after the events are drained, so work queued by a refresh counts. runPending()
            // also runs what it finds, and a result above zero therefore calls for another round
            // to show its effects.
            if (scheduler.runPending() == 0 && scheduler.backgroundInFlight() == 0) break;
        }
        // There is no window to paint if this is called before show().
        if (window) {
            ASSERT_TRUE(test::ui::waitForFrames(*window, 1));
        }
    }

    // Worked out from the account's id and the Gmail id alone, with no lookup, so a test can name
    // a message before the list has loaded it. The account is part of it, which is why the right
    // mailbox must be passed.
    UUID idOf(Mailbox& mailbox, const std::string& gmailId) { return model::stableMessageID(mailbox.account.id, gmailId); }
    // The state has settled when this returns, yet the toolbar's controls may still be those of
    // the previous selection; shownControl() does the waiting for them.
    void select(std::set<UUID> ids) {
        state->mailboxList().selectMessages(std::move(ids), false);
        settle();
    }

    // A control of the list's toolbar once a frame shows it: a new selection rebuilds the
    // controls on the view's next refresh, which a busy machine runs late.
    Gtk::Widget* shownControl(ToolbarAction action) {
        Gtk::Widget* widget = nullptr;
        // A picker's place holds a plain button until the control is enabled for a message.
        const bool picker = action == ToolbarAction::editLabels || action == ToolbarAction::moveTo ||
                            action == ToolbarAction::transferToAccount;
        // The result is dropped on purpose: after a timeout the last widget found is returned, and
        // callers catch a missing one by their null check, or a picker that is still a plain
        // button by their cast to PickerButton.
        pump([&] {
            widget = toolbar->widgetFor(action);
            // The widget is fetched anew at each check because a rebuild can replace it. Mapped
            // and wider than zero means it has a place on screen, which click() needs to work out
            // its middle.
            return widget && widget->get_mapped() && widget->get_width() > 0 &&
                   (!picker || dynamic_cast<PickerButton*>(widget));
        });
        return widget;
    }

    // A control of the list's toolbar, clicked as the user would.
    void click(ToolbarAction action) {
        auto* widget = shownControl(action);
        ASSERT_NE(widget, nullptr);
        auto* button = dynamic_cast<Gtk::Button*>(widget);
        ASSERT_NE(button, nullptr);
        // The point is relative to the button: half its width and half its height, so a button of
        // 34 by 34 is pressed at 17, 17.
        ASSERT_TRUE(test::ui::clickWithPointer(*button, button->get_width() / 2.0, button->get_height() / 2.0));
    }

    // Waits until the popover is visible and its content has been laid out. Content names the type
    // expected inside, and content of another type casts to null and keeps the wait going until it
    // fails.
    template <class Content>
    Content* openContent(PickerPopover& popover) {
        Content* content = nullptr;
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns one. Callers stop on the null check instead.
        EXPECT_TRUE(pump([&] {
            content = dynamic_cast<Content*>(popover.content());
            return content && popover.get_visible() && content->get_width() > 0;
        }));
        return content;
    }

    // Settles first so that the picture shows the finished state, for example after a change of
    // colour scheme. Tests take an empty path as a failed screenshot.
    std::filesystem::path shot(Gtk::Widget& widget, const std::string& name) {
        settle();
        return test::ui::saveScreenshot(widget, name);
    }

    // Walks the tree depth first and stops at the first match. The whole text must be equal, so
    // "Plans" is not found in a label reading "Work/Plans". The raw bytes are compared, which
    // keeps the locale's collation rules out of it. Hidden widgets count too.
    static bool hasLabelText(Gtk::Widget& root, const std::string& text) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text().raw() == text) return true;
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
            if (hasLabelText(*child, text)) return true;
        return false;
    }

    // Owns the whole widget tree; view and toolbar below point into it, are set by show() and must
    // not be used once it is reset.
    std::unique_ptr<Gtk::Window> window;
    MainWindowView* view = nullptr;
    MessageActionToolbar* toolbar = nullptr;
};

TEST_F(PickersFlow, ToolbarArchivesStarsAndTrashesWithItsSheet) {
    const auto first = addMessage(a, {"INBOX"});
    const auto second = addMessage(a, {"INBOX"});
    show();
    select({idOf(a, first)});
    // The share control is looked for first, so the list of controls is indexed only once the
    // toolbar has been filled for this selection.
    ASSERT_TRUE(pump([&] { return toolbar->widgetFor(ToolbarAction::share) && toolbar->controls()[0].enabled; }));
    for (const bool dark : {false, true}) {
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
        EXPECT_FALSE(shot(*window, dark ? "toolbar-mailbox-dark" : "toolbar-mailbox-light").empty());
    }
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_LIGHT);

    EXPECT_FALSE(shot(*window, "main-window-mailbox-toolbar").empty());
    click(ToolbarAction::toggleStar);
    EXPECT_TRUE(pump([&] { return std::ranges::count(gmailLabels(a, first), "STARRED") == 1; }));
    click(ToolbarAction::archive);
    EXPECT_TRUE(pump([&] { return std::ranges::count(gmailLabels(a, first), "INBOX") == 0; }))
        << state->statusLine().statusMessage.get().value_or("");

    // The message's own layout: its "More" menu asks before trashing that message only.
    select({idOf(a, second)});
    // A second toolbar of the same type, found under its own name, which belongs to the opened
    // message and not to the list. It appears only after the selection, hence the wait for a
    // width.
    MessageActionToolbar* own = nullptr;
    ASSERT_TRUE(pump([&] {
        own = dynamic_cast<MessageActionToolbar*>(findByName(*view, "message-action-toolbar"));
        return own && own->get_width() > 0;
    }));
    EXPECT_EQ(own->controls().size(), 4u);
    for (const bool dark : {false, true}) {
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
        EXPECT_FALSE(shot(*window, dark ? "toolbar-conversation-dark" : "toolbar-conversation-light").empty());
    }
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_LIGHT);
    // The menu choice travels as a 64-bit integer variant, so the enum value is cast to match the
    // type the action is given elsewhere.
    own->activate_action("toolbar.menu", Glib::Variant<gint64>::create(
                                             static_cast<gint64>(reading::ToolbarMenuAction::trashMessage)));
    GtkWindow* sheet = nullptr;
    ASSERT_TRUE(pump([&] { return (sheet = test::ui::findWindow("confirmation-sheet")) != nullptr; }));
    // "No" leaves the message alone; "Yes" trashes it.
    gtk_widget_activate(GTK_WIDGET(findByName(*Glib::wrap(GTK_WIDGET(sheet)), "confirmation-cancel")->gobj()));
    // The first sheet must be gone before the menu is used again, or the next search by name could
    // find the old one.
    ASSERT_TRUE(pump([&] { return test::ui::findWindow("confirmation-sheet") == nullptr; }));
    // A count of zero would pass at once even if a trash request were still on its way. Settling
    // first gives a wrong request the time to show.
    settle();
    EXPECT_EQ(std::ranges::count(gmailLabels(a, second), "TRASH"), 0);
    own->activate_action("toolbar.menu", Glib::Variant<gint64>::create(
                                             static_cast<gint64>(reading::ToolbarMenuAction::trashMessage)));
    ASSERT_TRUE(pump([&] { return (sheet = test::ui::findWindow("confirmation-sheet")) != nullptr; }));
    gtk_widget_activate(GTK_WIDGET(findByName(*Glib::wrap(GTK_WIDGET(sheet)), "confirmation-confirm")->gobj()));
    EXPECT_TRUE(pump([&] { return std::ranges::count(gmailLabels(a, second), "TRASH") == 1; }));
}

TEST_F(PickersFlow, LabelPickerSendsOnlyTheChangesMade) {
    const auto partial = a.model().addUserLabel("Partial");
    const auto everywhere = a.model().addUserLabel("Everywhere");
    const auto fresh = a.model().addUserLabel("Fresh");
    // Over the three messages, partial sits on two, everywhere on all three and fresh on none,
    // which gives the picker one label in each possible state.
    const auto conversation = addConversation(a, {{"INBOX", partial, everywhere}, {"INBOX", everywhere}, {"INBOX", partial, everywhere}});
    // Labels made in the mailbox are known to the app only after this sync, and the sidebar has to
    // load them before the window is built on them.
    run(state->syncService().syncLabels(a.account, a.token));
    state->sidebar().loadLabels();
    show();
    syncConversation(a, conversation.front());
    select({idOf(a, conversation.back())});
    auto* button = dynamic_cast<PickerButton*>(shownControl(ToolbarAction::editLabels));
    ASSERT_NE(button, nullptr);
    click(ToolbarAction::editLabels);
    auto* picker = openContent<LabelPickerContent>(button->popover());
    ASSERT_NE(picker, nullptr);
    // Two messages of three carry this label, so its row shows the mixed mark; the next one is on
    // three of three and shows the full tick.
    EXPECT_EQ(picker->model().rowSymbol(partial), "minus.circle");
    EXPECT_EQ(picker->model().rowSymbol(everywhere), "checkmark.circle.fill");
    EXPECT_FALSE(shot(*picker, "label-picker-light").empty());
    // Drops the requests made by syncing and opening, so the ones counted below come from apply()
    // alone.
    clearRequests();
    picker->model().togglePending(fresh);
    picker->apply();
    // The request bodies are read right after this, with no further wait, so the test counts on
    // the popover staying open until its change has been sent.
    ASSERT_TRUE(pump([&] { return !button->popover().get_visible(); }));
    const auto bodies = batchModifies(a);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["addLabelIds"], nlohmann::json::array({fresh}));
    // Passes both when the key is absent and when it holds an empty list; either way nothing is
    // removed.
    EXPECT_FALSE(bodies[0].contains("removeLabelIds") && !bodies[0]["removeLabelIds"].empty());
    // The new label was on none of the three messages, so all three ids travel in the one request.
    EXPECT_EQ(bodies[0]["ids"].size(), 3u);
    // The partly applied label stayed exactly where it was.
    EXPECT_EQ(std::ranges::count(gmailLabels(a, conversation[1]), partial), 0);
    EXPECT_EQ(std::ranges::count(gmailLabels(a, conversation[0]), partial), 1);
}

TEST_F(PickersFlow, LabelPickerKeysTickAndApply) {
    const auto first = a.model().addUserLabel("Alpha");
    a.model().addUserLabel("Beta");
    const auto message = addMessage(a, {"INBOX"});
    run(state->syncService().syncLabels(a.account, a.token));
    state->sidebar().loadLabels();
    show();
    select({idOf(a, message)});
    auto* button = dynamic_cast<PickerButton*>(shownControl(ToolbarAction::editLabels));
    ASSERT_NE(button, nullptr);
    // Opens the picker by way of the state instead of a click; the toolbar's button has to notice
    // the request and show its popover.
    state->actions().requestLabelPicker(state::LabelPickerRequest::Kind::editLabels);
    auto* picker = openContent<LabelPickerContent>(button->popover());
    ASSERT_NE(picker, nullptr);
    settle();
    // Shift+Tab stays with the platform, Down reaches the first row, Space ticks it,
    // Return applies.
    ASSERT_TRUE(test::ui::pressKeys(*window, "Down"));
    // Each key waits for its effect before the next is sent, because Space ticks whichever row has
    // focus and Return applies what is ticked by then. Sent too early, a key would act on the
    // wrong state.
    ASSERT_TRUE(pump([&] { return picker->model().focus.focusedID == first; }));
    ASSERT_TRUE(test::ui::pressKeys(*window, "space"));
    ASSERT_TRUE(pump([&] { return picker->model().isTicked(first); }));
    ASSERT_TRUE(test::ui::pressKeys(*window, "Return"));
    EXPECT_TRUE(pump([&] { return std::ranges::count(gmailLabels(a, message), first) == 1; }));
}

TEST_F(PickersFlow, MovePopoverOpensOnRequestAndMovesToALabelAndBackToTheInbox) {
    const auto work = a.model().addUserLabel("Work");
    const auto message = addMessage(a, {"INBOX"});
    run(state->syncService().syncLabels(a.account, a.token));
    state->sidebar().loadLabels();
    show();
    select({idOf(a, message)});
    auto* button = dynamic_cast<PickerButton*>(shownControl(ToolbarAction::moveTo));
    ASSERT_NE(button, nullptr);
    // The request opens the picker of this message and is taken.
    state->actions().requestLabelPicker(state::LabelPickerRequest::Kind::moveToLabel);
    auto* move = openContent<MovePickerContent>(button->popover());
    ASSERT_NE(move, nullptr);
    EXPECT_FALSE(state->actions().labelPickerRequest.get());
    EXPECT_FALSE(shot(*move, "move-picker-light").empty());
    // Choosing and moving are two steps: the model holds the chosen label, and
    // moveToSelectedLabel() acts on it.
    move->model().select(work);
    move->moveToSelectedLabel();
    // The conversation leaves the Inbox, and the toolbar its picker with it.
    EXPECT_TRUE(pump([&] { return gmailLabels(a, message) == std::vector<std::string>{work}; }));

    // From the Archive mailbox the same popover brings it back to the Inbox.
    state->mailboxList().selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::archive));
    // The message left the list with the move, so its conversation is synced again for the Archive
    // mailbox to show it. The wait below also guards the dereference of findMessage() further on.
    syncConversation(a, message);
    ASSERT_TRUE(pump([&] { return state->mailboxList().findMessage(idOf(a, message)).has_value(); }));
    // A popover made by the test itself, apart from the toolbar's own button. GTK shows a popover
    // only while it has a parent, so it is attached to the toolbar before it opens.
    PickerPopover popover(*state, PickerKind::moveToLabel);
    popover.set_parent(*toolbar);
    popover.open(*state->mailboxList().findMessage(idOf(a, message)));
    auto* again = openContent<MovePickerContent>(popover);
    ASSERT_NE(again, nullptr);
    again->moveToMailbox(state::MoveToMailbox::inbox);
    EXPECT_TRUE(pump([&] { return std::ranges::count(gmailLabels(a, message), "INBOX") == 1; }));
    // The popover lives on the stack while the toolbar lives on in the window; a parent set by
    // hand has to be undone by hand before the popover is destroyed.
    popover.unparent();
}

TEST_F(PickersFlow, TransferCopiesToTheSecondAccount) {
    const auto message = addMessage(a, {"INBOX"});
    show();
    select({idOf(a, message)});
    auto* button = dynamic_cast<PickerButton*>(shownControl(ToolbarAction::transferToAccount));
    ASSERT_NE(button, nullptr);
    click(ToolbarAction::transferToAccount);
    auto* transfer = openContent<TransferPickerContent>(button->popover());
    ASSERT_NE(transfer, nullptr);
    EXPECT_FALSE(shot(*transfer, "transfer-picker-light").empty());
    transfer->transfer(b.account.id);
    // The original also leaves the first account's Inbox, and a longer limit than the usual 20
    // seconds covers work on two mailboxes. The import is counted straight after, so it must have
    // been sent by the time this holds.
    EXPECT_TRUE(pump([&] { return std::ranges::count(gmailLabels(a, message), "INBOX") == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(b.server.requestCount("POST", "/messages/import"), 1u);
}

TEST_F(PickersFlow, SnoozeToAPresetAndACustomTimeAndBack) {
    const auto first = addMessage(a, {"INBOX"});
    const auto second = addMessage(a, {"INBOX"});
    // Set before show() so that the toolbar is built with snoozing switched on.
    nalvo::state::PropertyWriter::set(state->preferences().snoozeEnabled, true);
    show();
    select({idOf(a, first)});
    ASSERT_TRUE(pump([&] { return toolbar->widgetFor(ToolbarAction::snoozeMenu) != nullptr; }));
    const auto preset = pickers::snoozeMenuEntries(Instant::now()).front();
    // The action takes the wake time itself, in microseconds since 1970, and not the position of
    // the preset in the menu.
    toolbar->activate_action("toolbar.snooze", Glib::Variant<gint64>::create(preset.wakeAt.unixMicroseconds()));
    ASSERT_TRUE(pump([&] { return std::ranges::count(gmailLabels(a, first), "INBOX") == 0; }));
    // The snooze is kept once Gmail's answer is back.
    ASSERT_TRUE(pump([&] { return state->actions().snoozes.get().size() == 1; }));
    EXPECT_LT(std::chrono::abs(state->actions().snoozes.get()[0].wakeAt - preset.wakeAt), std::chrono::seconds(1));

    // The sheet: a custom time, then Snooze.
    select({idOf(a, second)});
    state->actions().requestSnoozePicker(state->mailboxList().selectedMessages());
    SnoozePickerSheet* sheet = nullptr;
    // The sheet is a window of its own, so it is searched for among the windows and not under the
    // view. Glib::wrap() gives back the C++ object behind the GTK one, which the cast can then
    // test.
    ASSERT_TRUE(pump([&] {
        auto* found = test::ui::findWindow("snooze-picker-sheet");
        sheet = found ? dynamic_cast<SnoozePickerSheet*>(Glib::wrap(found)) : nullptr;
        return sheet && sheet->get_width() > 0;
    }));
    for (const bool dark : {false, true}) {
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
        EXPECT_FALSE(shot(*sheet, dark ? "snooze-sheet-dark" : "snooze-sheet-light").empty());
    }
    // The time reads as on a clock, and a wheel turned over its fields or the calendar
    // leaves the moment as it was.
    {
        // Builds tomorrow at 06:02 local time by calendar date, which lies ahead at any hour the
        // test runs; a past moment would be replaced by now. The minute 2 shows the leading zero,
        // "02". GLib gives seconds, hence the factor of a million.
        GDateTime* now = g_date_time_new_now_local();
        GDateTime* tomorrow = g_date_time_add_days(now, 1);
        GDateTime* early = g_date_time_new_local(g_date_time_get_year(tomorrow), g_date_time_get_month(tomorrow),
                                                 g_date_time_get_day_of_month(tomorrow), 6, 2, 0);
        const Instant moment = Instant::fromUnixMicroseconds(g_date_time_to_unix(early) * 1'000'000);
        for (GDateTime* t : {now, tomorrow, early}) g_date_time_unref(t);
        sheet->setCustomMoment(moment);
        auto* minute = dynamic_cast<Gtk::SpinButton*>(findByName(*sheet, "snooze-minute"));
        ASSERT_NE(minute, nullptr);
        EXPECT_EQ(minute->get_text(), "02");
        // Counts the wheel steps that arrive at the sheet. Without this, the test would also pass
        // if no scrolling had taken place. The probe listens in the capture phase, ahead of the
        // fields, and returns false so that each step travels on to them.
        int wheelSteps = 0;
        auto probe = Gtk::EventControllerScroll::create();
        probe->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
        probe->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        probe->signal_scroll().connect([&](double, double) { ++wheelSteps; return false; }, false);
        sheet->add_controller(probe);
        for (const char* name : {"snooze-hour", "snooze-minute", "snooze-calendar"}) {
            SCOPED_TRACE(name);
            Gtk::Widget* field = findByName(*sheet, name);
            ASSERT_NE(field, nullptr);
            // By X11 convention buttons 4 and 5 are the two directions of the wheel. Both are
            // tried, since a field at its limit could ignore one of them.
            for (const int button : {4, 5}) {
                const int before = wheelSteps;
                ASSERT_TRUE(test::ui::scrollWithPointer(*field, 12, field->get_height() / 2.0, button, 2));
                ASSERT_TRUE(pump([&] { return wheelSteps >= before + 2; }));
                // The probe sees a step before the field does, so the rest of its handling has to
                // run before the moment is compared.
                test::ui::drainEvents();
                EXPECT_EQ(sheet->customMoment(), moment);
            }
        }
        // The probe writes to a counter that lives only in this block, while the sheet stays open,
        // so it has to be taken off here.
        sheet->remove_controller(probe);
        EXPECT_FALSE(shot(*sheet, "snooze-sheet-six-oh-two").empty());
    }
    // On a 12-hour clock the hour field is written as every other time is, with its day
    // period beside it; a typed hour stays in that half of the day.
    {
        // ICU's default locale is shared by the whole process; it is kept here and put back at the
        // end of the block so that later steps read times as before.
        const icu::Locale before = icu::Locale::getDefault();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US@hours=h12"), status);
        GDateTime* now = g_date_time_new_now_local();
        GDateTime* tomorrow = g_date_time_add_days(now, 1);
        GDateTime* afternoon = g_date_time_new_local(g_date_time_get_year(tomorrow), g_date_time_get_month(tomorrow),
                                                     g_date_time_get_day_of_month(tomorrow), 14, 30, 0);
        sheet->setCustomMoment(Instant::fromUnixMicroseconds(g_date_time_to_unix(afternoon) * 1'000'000));
        auto* hour = dynamic_cast<Gtk::SpinButton*>(findByName(*sheet, "snooze-hour"));
        auto* period = dynamic_cast<Gtk::Label*>(findByName(*sheet, "snooze-day-period"));
        ASSERT_NE(hour, nullptr);
        ASSERT_NE(period, nullptr);
        // 14:30 is written as hour 2 with PM beside it, and unlike the minutes the hour has no
        // leading zero.
        EXPECT_EQ(hour->get_text(), "2");
        EXPECT_TRUE(period->get_visible());
        EXPECT_EQ(period->get_text(), "PM");
        EXPECT_FALSE(shot(*sheet, "snooze-sheet-12-hour").empty());
        hour->set_text("9");
        // set_text() only changes what is written; update() makes the spin button read it as a
        // value. With PM in force, 9 becomes 9 + 12 = 21, while the field goes on showing "9".
        hour->update();
        GDateTime* chosen = g_date_time_to_local(
            g_date_time_new_from_unix_utc(sheet->customMoment().unixMicroseconds() / 1'000'000));
        EXPECT_EQ(g_date_time_get_hour(chosen), 21);
        EXPECT_EQ(hour->get_text(), "9");
        for (GDateTime* t : {now, tomorrow, afternoon, chosen}) g_date_time_unref(t);
        icu::Locale::setDefault(before, status);
    }
    // A moment in the past is refused: the fields go back to now.
    sheet->setCustomMoment(Instant::now() - std::chrono::hours(30));
    // The minute of slack allows for seconds being dropped: a now of 10:15:40 read back as
    // 10:15:00 is 40 seconds earlier and still passes.
    EXPECT_GE(sheet->customMoment(), Instant::now() - std::chrono::minutes(1));
    const Instant custom = Instant::now() + std::chrono::hours(50);
    sheet->setCustomMoment(custom);
    // Read back from the sheet, as the fields may have rounded the moment; this value, and not the
    // one put in, is what gets chosen.
    const Instant chosen = sheet->customMoment();
    EXPECT_LT(std::chrono::abs(chosen - custom), std::chrono::minutes(1));
    sheet->choose(chosen);
    ASSERT_TRUE(pump([&] { return std::ranges::count(gmailLabels(a, second), "INBOX") == 0; }));
    EXPECT_FALSE(state->actions().snoozePickerTargets.get());
    EXPECT_TRUE(pump([&] { return test::ui::findWindow("snooze-picker-sheet") == nullptr; }));  // it closes

    // Unsnooze from the Snoozed mailbox.
    state->mailboxList().selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::snoozed));
    // Two conversations are expected: the one snoozed by the preset and the one snoozed from the
    // sheet.
    ASSERT_TRUE(pump([&] { return state->mailboxList().visibleThreads().size() == 2; }));
    select({state->mailboxList().visibleThreads().front().messages.front().id});
    ASSERT_TRUE(pump([&] { return toolbar->widgetFor(ToolbarAction::unsnooze) && toolbar->controls().size() > 10; }));
    // A copy, taken before the click, because waking the conversation changes the list it is read
    // from. The test does not depend on which of the two comes first; it checks the mailbox by
    // this message's own Gmail id.
    const auto woken = state->mailboxList().visibleThreads().front().messages.front();
    click(ToolbarAction::unsnooze);
    EXPECT_TRUE(pump([&] { return std::ranges::count(gmailLabels(a, woken.gmailMessageId), "INBOX") == 1; }));
}

TEST_F(PickersFlow, LabelEditorRenamesColoursAndCreates) {
    const auto projects = a.model().addUserLabel("Work/Projects");
    run(state->syncService().syncLabels(a.account, a.token));
    state->sidebar().loadLabels();
    show();
    const auto label = userLabels(a.account.id, state->sidebar().labelsByAccount.get()).front();
    state->sidebar().editLabel(label);
    EditLabelSheet* sheet = nullptr;
    ASSERT_TRUE(pump([&] {
        auto* found = test::ui::findWindow("edit-label-sheet");
        sheet = found ? dynamic_cast<EditLabelSheet*>(Glib::wrap(found)) : nullptr;
        return sheet && sheet->get_width() > 0;
    }));
    auto* name = dynamic_cast<Gtk::Entry*>(findByName(*sheet, "edit-label-name"));
    ASSERT_NE(name, nullptr);
    // The editor shows only the last part of the path. Saving "Plans" puts the parent back in
    // front, so "Work/Projects" becomes "Work/Plans".
    EXPECT_EQ(name->get_text(), "Projects");
    name->set_text("Plans");
    // Swatches are numbered from 1, so this one is the palette's first colour, the same one the
    // mailbox is checked for after saving.
    dynamic_cast<Gtk::Button*>(findByName(*sheet, "swatch-1"))->activate();
    // A button's activation plays its press before it clicks.
    ASSERT_TRUE(pump([&] { return sheet->fields().color == LabelPalette::colors().front(); }));
    for (const bool dark : {false, true}) {
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
        EXPECT_FALSE(shot(*sheet, dark ? "label-editor-dark" : "label-editor-light").empty());
    }
    clearRequests();
    sheet->save();
    ASSERT_TRUE(pump([&] { return !test::ui::findWindow("edit-label-sheet"); }));
    // The mailbox is checked first, then the app's own copy of the labels, which has to follow
    // without another sync from the test.
    EXPECT_EQ(a.model().label(projects)->name, "Work/Plans");
    EXPECT_EQ(a.model().label(projects)->backgroundColor, "#fb4c2f");
    EXPECT_FALSE(state->sidebar().editingLabel.get());
    EXPECT_EQ(userLabels(a.account.id, state->sidebar().labelsByAccount.get()).front().name, "Work/Plans");
    // The sidebar shows the new name.
    nalvo::state::PropertyWriter::set(state->preferences().expandedSidebarAccountIDs, std::set<UUID>{a.account.id});
    // The key is the account's id, a bar and the label path. Both the account and "Work" have to
    // be open, or the row for "Plans" would not be there to find.
    state->sidebar().setSidebarLabelPathExpanded(a.account.id.text() + "|Work", true);
    EXPECT_TRUE(pump([&] { return hasLabelText(view->sidebar(), "Plans"); }));

    // A failed save keeps the sheet and the edits.
    a.server.addFault({.method = "PATCH", .pathPrefix = "/labels/", .status = 500, .body = "{}"});
    state->sidebar().editLabel(*state->sidebar().labelsByAccount.get().at(a.account.id).begin());
    ASSERT_TRUE(pump([&] { return test::ui::findWindow("edit-label-sheet") != nullptr; }));
    // The earlier sheet closed when it saved, so the old pointer is replaced by the newly opened
    // one before anything is typed.
    sheet = dynamic_cast<EditLabelSheet*>(Glib::wrap(test::ui::findWindow("edit-label-sheet")));
    dynamic_cast<Gtk::Entry*>(findByName(*sheet, "edit-label-name"))->set_text("Broken");
    sheet->save();
    // With the save refused the sheet does not close, so the end of saving is what marks that the
    // answer has come.
    ASSERT_TRUE(pump([&] { return !sheet->isSaving(); }));
    EXPECT_TRUE(test::ui::findWindow("edit-label-sheet"));
    EXPECT_EQ(sheet->fields().leafName, "Broken");
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    // Lifts the fault so that the steps below meet a mailbox that answers normally again.
    a.server.clearFaults();
    sheet->close();

    // A new label inside Work.
    model::MailLabel inside;
    // Only the account and the parent's path are filled in, with no existing label behind them,
    // which makes the sheet create one inside "Work".
    inside.accountId = a.account.id;
    inside.name = "Work";
    auto* creator = new EditLabelSheet(*window, *state, inside);
    creator->present();
    ASSERT_TRUE(pump([&] { return creator->get_width() > 0; }));
    // The spaces around the name are deliberate: the label must come out as "Work/Ideas", with the
    // name trimmed and the parent in front.
    dynamic_cast<Gtk::Entry*>(findByName(*creator, "edit-label-name"))->set_text(" Ideas ");
    creator->save();
    ASSERT_TRUE(pump([&] {
        for (const auto& l : a.model().labels())
            if (l.name == "Work/Ideas") return true;
        return false;
    }));
    // Waited for separately, since the sidebar's list can catch up later than the mailbox.
    EXPECT_TRUE(pump([&] {
        const auto labels = userLabels(a.account.id, state->sidebar().labelsByAccount.get());
        return std::ranges::any_of(labels, [](const auto& l) { return l.name == "Work/Ideas"; });
    }));
}

// A row menu opened inside a selection of several, and the list's toolbar, act on every
// selected conversation, over both accounts; a conversation outside stays as it was.
TEST_F(PickersFlow, ARowMenuInsideTheSelectionAndTheToolbarActOnAllOfIt) {
    // Only one of the three selected messages is unread, and that is enough for the toggle to read
    // "Mark Read" for all. The one outside is unread as well, so a change that reached too far
    // would show.
    const auto one = addMessage(a, {"INBOX", "UNREAD"});
    const auto two = addMessage(a, {"INBOX"});
    const auto three = addMessage(b, {"INBOX"});
    const auto outside = addMessage(a, {"INBOX", "UNREAD"});
    show();
    select({idOf(a, one), idOf(a, two), idOf(b, three)});
    auto* list = dynamic_cast<list::InboxListView*>(findByName(*view, "inbox-list-view"));
    ASSERT_NE(list, nullptr);

    // The toolbar: the toggles are titled by the whole selection and set it whole.
    const auto control = [&](ToolbarAction action) -> std::optional<reading::ToolbarControl> {
        // Returns a copy, as the toolbar may rebuild its list of controls between two checks.
        for (const auto& c : toolbar->controls())
            if (c.action == action) return c;
        return std::nullopt;
    };
    ASSERT_TRUE(pump([&] {
        const auto read = control(ToolbarAction::toggleRead);
        return read && read->enabled && read->title == "Mark Read";
    }));
    EXPECT_TRUE(control(ToolbarAction::archive)->enabled);
    EXPECT_TRUE(control(ToolbarAction::reportSpam)->enabled);
    click(ToolbarAction::toggleStar);
    EXPECT_TRUE(pump([&] {
        return std::ranges::count(gmailLabels(a, two), "STARRED") == 1 &&
               std::ranges::count(gmailLabels(b, three), "STARRED") == 1 &&
               std::ranges::count(gmailLabels(a, one), "STARRED") == 1;
    })) << state->statusLine().statusMessage.get().value_or("");
    EXPECT_EQ(std::ranges::count(gmailLabels(a, outside), "STARRED"), 0);
    click(ToolbarAction::toggleRead);
    EXPECT_TRUE(pump([&] { return std::ranges::count(gmailLabels(a, one), "UNREAD") == 0; }));
    EXPECT_EQ(std::ranges::count(gmailLabels(a, outside), "UNREAD"), 1);
    // The star and read changes finish before the same three are selected again, so the row menu
    // starts from a list at rest.
    settle();

    // The row menu of a selected row: Archive archives the three.
    select({idOf(a, one), idOf(a, two), idOf(b, three)});
    list::ThreadRowView* row = nullptr;
    ASSERT_TRUE(pump([&] {
        // A row exists only once the list has built it, so the lookup is repeated until it is
        // found and has a width.
        row = list->rowForMessage(idOf(a, two));
        return row && row->get_width() > 0;
    }));
    // Opening the menu ties the row actions to this row. The menu itself is closed again and its
    // action is called by name, which gives the same choice without aiming at a menu item.
    list->openMenuForRow(*row);
    list->rowMenu().popdown();
    list->activate_action("row.archive");
    EXPECT_TRUE(pump([&] {
        return std::ranges::count(gmailLabels(a, one), "INBOX") == 0 &&
               std::ranges::count(gmailLabels(a, two), "INBOX") == 0 &&
               std::ranges::count(gmailLabels(b, three), "INBOX") == 0;
    })) << state->statusLine().statusMessage.get().value_or("");
    EXPECT_EQ(std::ranges::count(gmailLabels(a, outside), "INBOX"), 1);
    // One change to undo for all three.
    settle();
    // An optional, checked before it is dereferenced. Its three messages span both accounts, so
    // one undo takes the whole archive back.
    ASSERT_TRUE(state->actions().pendingUndo.get().has_value());
    EXPECT_EQ(state->actions().pendingUndo.get()->messages.size(), 3u);
}

TEST_F(PickersFlow, ARowMenuOutsideTheSelectionActsOnThatRowOnly) {
    const auto tag = a.model().addUserLabel("Tag");
    const auto one = addMessage(a, {"INBOX"});
    const auto two = addMessage(a, {"INBOX"});
    const auto three = addMessage(a, {"INBOX"});
    run(state->syncService().syncLabels(a.account, a.token));
    state->sidebar().loadLabels();
    show();
    // Two of the three are selected and the third is left out, so the menu below opens on a row
    // the selection does not cover.
    select({idOf(a, one), idOf(a, two)});
    auto* list = dynamic_cast<list::InboxListView*>(findByName(*view, "inbox-list-view"));
    ASSERT_NE(list, nullptr);
    list::ThreadRowView* row = nullptr;
    ASSERT_TRUE(pump([&] { row = list->rowForMessage(idOf(a, three));
        return row && row->get_width() > 0; }));
    list->openMenuForRow(*row);
    list->rowMenu().popdown();
    list->activate_action("row.edit-labels");
    // Checked without a wait: the action has to have made the row's picker by the time it returns.
    // Only its content is waited for.
    ASSERT_NE(list->rowPicker(), nullptr);
    auto* picker = openContent<LabelPickerContent>(*list->rowPicker());
    ASSERT_NE(picker, nullptr);
    // One target, although two conversations are selected: a row outside the selection stands for
    // itself.
    EXPECT_EQ(picker->model().targets().size(), 1u);
    clearRequests();
    picker->model().togglePending(tag);
    picker->apply();
    // The tag's arrival on the third message shows that the change went through, which gives the
    // two zero counts after it their meaning.
    ASSERT_TRUE(pump([&] { return std::ranges::count(gmailLabels(a, three), tag) == 1; }));
    EXPECT_EQ(std::ranges::count(gmailLabels(a, one), tag), 0);
    EXPECT_EQ(std::ranges::count(gmailLabels(a, two), tag), 0);
}

}  // namespace
}  // namespace nalvo::ui
