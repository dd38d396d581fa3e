#pragma once

#include "viewrules/common/ColumnKeys.h"

#include <gtkmm/window.h>

#include <functional>

namespace nalvo::state {
class AppState;
}

namespace nalvo::ui {

// The inputs and callbacks of the mail-column keys; each callback may be empty (the
// key is still swallowed).
struct MailColumnKeyboardHandler {
    std::function<bool()> isEnabled;
    std::function<ColumnFocus()> columnFocus;
    std::function<void(int step)> onSidebarUpDown;
    std::function<void()> onSidebarRight;
    std::function<void(int step, bool extending)> onMessageListUpDown;
    std::function<void()> onMessageListLeft;
    std::function<void()> onMessageListDelete;
    std::function<void()> onMessageListSnooze;
};

// Puts a capture-phase key controller on `mainWindow` that turns plain arrow, delete
// and H presses into the handler's callbacks (decideColumnKey). Keys of other windows
// never reach it. The controller lives as long as the window.
void attachMailColumnKeys(Gtk::Window& mainWindow, MailColumnKeyboardHandler handler);

// The main window's column keys wired to the state object: enabled while settings are
// not shown; arrows move the sidebar or message selection, Right and Left move focus
// between the columns, Delete asks to trash the selection, H opens the snooze picker.
// While the keyboard focus is inside `sidebarColumn` or `listColumn` the keys act on
// that column, however the focus got there (Tab, a click); elsewhere on the column
// the state last knew.
void attachColumnKeys(Gtk::Window& mainWindow, state::AppState* state, Gtk::Widget* sidebarColumn = nullptr,
                      Gtk::Widget* listColumn = nullptr);

// While `isEnabled` answers true, Escape pressed anywhere in `mainWindow` (also in a
// text field) runs `onEscape` and goes no further. Main window only.
void attachSearchEscapeKey(Gtk::Window& mainWindow, std::function<bool()> isEnabled, std::function<void()> onEscape);

// Where keyboard focus is in the window: text entry, web content or anything else.
FocusContext focusContextOf(Gtk::Window& window);

}  // namespace nalvo::ui
