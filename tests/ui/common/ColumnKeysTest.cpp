/*
 * Presses keys in test windows and checks what the mail columns are asked to do. In the first
 * tests the handler's callbacks write each request into a log; after() presses a key, waits until
 * it has been dealt with and returns that log, so an empty log means that the columns let the key
 * pass. Fields of the fixture stand for the focused column and the on/off switches, and a test
 * changes them between presses. The last test wires the keys to a state object instead and reads
 * its properties.
 */
#include "ui/common/ColumnKeyController.h"

#include "CommonWidgetsFixture.h"
#include "support/PropertyWriter.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gdk/gdkkeysyms.h>

#include <set>
#include <string>
#include <vector>

namespace nalvo::ui::testing {
namespace {

using test::ui::pressKeys;
using test::ui::waitUntil;

// A main window with a focusable list stand-in and a text entry, the column keys
// recording what they are asked to do, and a second window beside it.
class ColumnKeysWindow : public CommonWidgetsFixture {
protected:
    void SetUp() override {
        CommonWidgetsFixture::SetUp();
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        list = Gtk::make_managed<Gtk::Button>("Row");
        list->set_name("list-stand-in");
        entry = Gtk::make_managed<Gtk::Entry>();
        entry->set_name("search-entry");
        box->append(*list);
        box->append(*entry);
        main = &showWindow("main", box);

        MailColumnKeyboardHandler handler;
        // These callbacks read the fixture's fields when they are called, so a test can change the
        // switch or the column without attaching the keys again.
        handler.isEnabled = [this] { return enabled; };
        handler.columnFocus = [this] { return column; };
        handler.onSidebarUpDown = [this](int step) { log.push_back("sidebar " + std::to_string(step)); };
        handler.onSidebarRight = [this] { log.push_back("sidebar right"); };
        // The step is 1 for down and -1 for up. Shift turns a move into an extension of the
        // selection, so shift+Up is logged as "list -1 extending".
        handler.onMessageListUpDown = [this](int step, bool extending) {
            log.push_back("list " + std::to_string(step) + (extending ? " extending" : ""));
        };
        handler.onMessageListLeft = [this] { log.push_back("list left"); };
        handler.onMessageListDelete = [this] { log.push_back("list delete"); };
        handler.onMessageListSnooze = [this] { log.push_back("list snooze"); };
        attachMailColumnKeys(*main, std::move(handler));
        // Escape is attached separately with its own switch, so it does not depend on the enabled
        // field or on the focused column.
        attachSearchEscapeKey(*main, [this] { return escapeEnabled; }, [this] { log.push_back("escape"); });
        // Starts outside the text entry, where letters such as h would be taken as typing.
        list->grab_focus();
    }

    // Counts released keys other than modifiers: once a key's release has arrived,
    // its press has been handled.
    void watchReleases(Gtk::Window& window) {
        // after() calls this for each press; a second controller on the same window would count
        // each release twice.
        if (watched.contains(&window)) return;
        watched.insert(&window);
        auto releases = Gtk::EventControllerKey::create();
        // In the capture phase the window sees the release before the focused widget, which
        // therefore cannot swallow it.
        releases->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        releases->signal_key_released().connect([this](guint keyval, guint, Gdk::ModifierType) {
            // The range covers the modifier keys from Shift to Hyper; ISO_Level3_Shift has a value
            // outside it and is tested by itself. For shift+Up, only the release of Up counts.
            const bool modifier = (keyval >= GDK_KEY_Shift_L && keyval <= GDK_KEY_Hyper_R) ||
                                  keyval == GDK_KEY_ISO_Level3_Shift;
            if (!modifier) ++released;
        });
        window.add_controller(releases);
    }

    // Presses `keys` in `window` (the main one by default) and returns what the
    // columns were asked to do.
    std::vector<std::string> after(const std::string& keys, Gtk::Window* window = nullptr) {
        // The log and the counter are cleared right before the press, so what is returned belongs
        // to these keys alone.
        Gtk::Window& target = window ? *window : *main;
        watchReleases(target);
        log.clear();
        released = 0;
        // EXPECT is used here because GoogleTest's ASSERT macros work only in functions that
        // return void.
        EXPECT_TRUE(pressKeys(target, keys));
        // Waiting for the release is what gives an empty log its meaning: without it, the log
        // could be read before the press had arrived.
        EXPECT_TRUE(waitUntil([&] { return released > 0; }));
        return log;
    }

    using Log = std::vector<std::string>;
    Gtk::Window* main = nullptr;
    Gtk::Button* list = nullptr;
    Gtk::Entry* entry = nullptr;
    bool enabled = true;
    bool escapeEnabled = true;
    ColumnFocus column = ColumnFocus::sidebar;
    Log log;
    int released = 0;
    // The pointers serve only as keys to recognize a window; they are not dereferenced.
    std::set<Gtk::Window*> watched;
};

TEST_F(ColumnKeysWindow, RealKeyPressesReachTheFocusedColumn) {
    // An empty list means that the column must leave the key alone. Shift makes no difference to
    // Down in the sidebar but extends in the message list, and there it stops Delete and h from
    // acting. The cases with ctrl, alt or super expect nothing in either column.
    const struct {
        ColumnFocus column;
        const char* keys;
        Log expected;
    } cases[] = {
        {ColumnFocus::sidebar, "Down", {"sidebar 1"}},
        {ColumnFocus::sidebar, "shift+Down", {"sidebar 1"}},
        {ColumnFocus::sidebar, "Right", {"sidebar right"}},
        {ColumnFocus::sidebar, "Left", {}},
        {ColumnFocus::sidebar, "h", {}},
        {ColumnFocus::sidebar, "alt+Down", {}},
        {ColumnFocus::messageList, "Down", {"list 1"}},
        {ColumnFocus::messageList, "shift+Up", {"list -1 extending"}},
        {ColumnFocus::messageList, "Left", {"list left"}},
        {ColumnFocus::messageList, "Right", {}},
        {ColumnFocus::messageList, "BackSpace", {"list delete"}},
        {ColumnFocus::messageList, "Delete", {"list delete"}},
        {ColumnFocus::messageList, "shift+Delete", {}},
        {ColumnFocus::messageList, "h", {"list snooze"}},
        {ColumnFocus::messageList, "shift+h", {}},
        {ColumnFocus::messageList, "ctrl+h", {}},
        {ColumnFocus::messageList, "ctrl+BackSpace", {}},
        {ColumnFocus::messageList, "super+Down", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        column = c.column;
        EXPECT_EQ(after(c.keys), c.expected);
    }
}

TEST_F(ColumnKeysWindow, TextEntryTheOffSwitchAndOtherWindowsPassTheKeys) {
    // In this column h would snooze and Down would move, so an empty log can only come from the
    // focus being in the entry.
    column = ColumnFocus::messageList;
    entry->grab_focus();
    ASSERT_TRUE(waitUntil([&] { return focusContextOf(*main) == FocusContext::textEntry; }));
    EXPECT_EQ(after("h"), Log{});
    EXPECT_EQ(after("Down"), Log{});
    // The h was not just ignored by the columns: it went on to the entry as typed text.
    EXPECT_TRUE(waitUntil([&] { return entry->get_text() == "h"; })) << entry->get_text();

    // Focus leaves the entry first, so that the switch is the only thing left to hold the keys
    // back.
    list->grab_focus();
    enabled = false;
    EXPECT_EQ(after("Down"), Log{});
    EXPECT_EQ(after("h"), Log{});
    enabled = true;

    // A button and not a text field, so the keys are not passed over because of typing. The switch
    // is on again and the column still set, so only the window differs.
    auto* otherEntry = Gtk::make_managed<Gtk::Button>("Other");
    Gtk::Window& other = showWindow("compose", otherEntry);
    EXPECT_EQ(after("Down", &other), Log{});
    EXPECT_EQ(after("h", &other), Log{});
}

TEST_F(ColumnKeysWindow, EscapeLeavesTheSearchOnlyInTheMainWindowAndOnlyWhileEnabled) {
    Gtk::Window& other = showWindow("compose");
    EXPECT_EQ(after("Escape", &other), Log{});
    entry->grab_focus();
    EXPECT_EQ(after("Escape"), Log{"escape"});  // also from inside a text field
    // The focus is still in the entry, where Escape worked a moment ago; the switch alone makes
    // the difference.
    escapeEnabled = false;
    EXPECT_EQ(after("Escape"), Log{});
}

// The columns wired to the state object.
class ColumnKeysOnState : public ColumnKeysWindow {};

TEST_F(ColumnKeysOnState, HOpensTheSnoozePickerAndDeleteAsksToTrashUnlessSettingsShow) {
    auto& state = make();
    // A window of its own, apart from the one that logs: here only the state shows what a key did,
    // and the log returned by after() is ignored.
    Gtk::Window& window = showWindow("main-with-state", Gtk::make_managed<Gtk::Button>("Row"));
    attachColumnKeys(window, &state);
    model::MailMessage message;
    message.id = UUID::random();
    message.accountId = UUID::random();
    message.gmailMessageId = "m1";
    message.gmailThreadId = "t1";
    message.subject = "Lunch";
    message.labelIds = {"INBOX"};
    nalvo::state::PropertyWriter::set(state.mailboxList().messages, {message});
    nalvo::state::PropertyWriter::set(state.mailboxList().threads,
                                      {model::MailThread{"x|t1", message.accountId, "t1", {message}}});
    // The keys act on the selected message while the message list is the focused column, so the
    // selection and the column are both set up.
    nalvo::state::PropertyWriter::set(state.mailboxList().selectedMessageIDs, {message.id});
    nalvo::state::PropertyWriter::set(state.mailboxList().lastSelectedMessageID, message.id);
    nalvo::state::PropertyWriter::set(state.mailboxList().mailColumnFocus, state::MailColumnFocus::messageList);
    nalvo::state::PropertyWriter::set(state.preferences().snoozeEnabled, true);

    // Everything the two keys need is in place, so the open settings are the one reason why
    // nothing happens.
    nalvo::state::PropertyWriter::set(state.showsSettings, true);
    after("h", &window);
    after("Delete", &window);
    EXPECT_FALSE(state.actions().snoozePickerTargets.get());
    EXPECT_FALSE(state.actions().showsBulkTrashConfirmation.get());
    nalvo::state::PropertyWriter::set(state.showsSettings, false);
    after("h", &window);
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(state.actions().snoozePickerTargets.get().has_value());
    EXPECT_EQ(*state.actions().snoozePickerTargets.get(), std::vector<model::MailMessage>{message});
    after("Delete", &window);
    // Delete is checked by the confirmation it asks for, not by a message having been moved.
    EXPECT_TRUE(state.actions().showsBulkTrashConfirmation.get());
    // Snoozing turned off: H opens nothing.
    nalvo::state::PropertyWriter::set(state.actions().snoozePickerTargets, std::nullopt);
    // The targets from the earlier press were cleared just before, so a value found at the end
    // could only come from this last h.
    nalvo::state::PropertyWriter::set(state.preferences().snoozeEnabled, false);
    after("h", &window);
    EXPECT_FALSE(state.actions().snoozePickerTargets.get());
}

}  // namespace
}  // namespace nalvo::ui::testing
