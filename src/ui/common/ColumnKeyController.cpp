/*
 * Turns key presses in a window into mail-column commands and Escape into a search callback, using
 * capture-phase controllers that see a key before the focused widget does. A press is reduced to a
 * key, its modifiers and the kind of place that has focus; decideColumnKey picks a command from
 * these, and the matching callback runs. attachColumnKeys supplies callbacks that read and change
 * the state object, then hands them to attachMailColumnKeys.
 */
#include "ui/common/ColumnKeyController.h"

#include "state/AppState.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>

#include <cstring>

namespace nalvo::ui {

namespace {

// The hardware key code of the H key position (evdev code 35, plus the X11 offset of
// 8 that GDK reports on X11 and Wayland alike).
constexpr guint kHKeyCode = 43;

// Named keys are matched by symbol, with keypad variants folded in, and the hardware code is
// consulted only when none fits. H therefore goes by its position and works in layouts where that
// key types another letter.
ColumnKey columnKeyFor(guint keyval, guint keycode) {
    switch (keyval) {
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return ColumnKey::down;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return ColumnKey::up;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        return ColumnKey::right;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        return ColumnKey::left;
    case GDK_KEY_BackSpace:
        return ColumnKey::backspace;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
        return ColumnKey::forwardDelete;
    default:
        break;
    }
    return keycode == kHKeyCode ? ColumnKey::h : ColumnKey::other;
}

// True when at least one bit of the mask is set, which lets a single call test several modifiers,
// as the super check does.
bool has(Gdk::ModifierType state, Gdk::ModifierType mask) { return (state & mask) != Gdk::ModifierType{}; }

bool isTextEntry(GtkWidget* widget) {
    return GTK_IS_TEXT(widget) || GTK_IS_TEXT_VIEW(widget) || GTK_IS_EDITABLE(widget);
}

bool isWebContent(GtkWidget* widget) {
    // Matched by type name so this layer needs no WebKit headers.
    const char* name = G_OBJECT_TYPE_NAME(widget);
    // Compares only the first six characters, so any type name that begins with "WebKit" counts.
    return name && std::strncmp(name, "WebKit", 6) == 0;
}

}  // namespace

FocusContext focusContextOf(Gtk::Window& window) {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window.gobj()));
    // Focus often sits on an inner widget, so the parents are searched too and the nearest match
    // wins. With nothing focused the loop is skipped and the answer is list.
    for (GtkWidget* widget = focus; widget; widget = gtk_widget_get_parent(widget)) {
        if (isTextEntry(widget)) return FocusContext::textEntry;
        if (isWebContent(widget)) return FocusContext::webContent;
    }
    return FocusContext::list;
}

void attachMailColumnKeys(Gtk::Window& mainWindow, MailColumnKeyboardHandler handler) {
    auto keys = Gtk::EventControllerKey::create();
    keys->set_name("mail-column-keys");
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    Gtk::Window* window = &mainWindow;
    keys->signal_key_pressed().connect(
        [window, handler = std::move(handler)](guint keyval, guint keycode, Gdk::ModifierType state) {
            // An empty isEnabled counts as enabled, and an empty columnFocus as the sidebar.
            const bool enabled = handler.isEnabled ? handler.isEnabled() : true;
            // Asked before the key is classified, so it runs for every press that reaches this
            // controller, even one that is then passed on. The callback from attachColumnKeys also
            // updates the state's focused column here.
            const ColumnFocus column = handler.columnFocus ? handler.columnFocus() : ColumnFocus::sidebar;
            ColumnKeyPress press;
            press.key = columnKeyFor(keyval, keycode);
            // Returning false lets the press travel on to the focused widget; the pass command
            // below does the same.
            if (press.key == ColumnKey::other) return false;
            press.shift = has(state, Gdk::ModifierType::SHIFT_MASK);
            press.control = has(state, Gdk::ModifierType::CONTROL_MASK);
            press.alt = has(state, Gdk::ModifierType::ALT_MASK);
            press.super = has(state, Gdk::ModifierType::SUPER_MASK | Gdk::ModifierType::META_MASK |
                                         Gdk::ModifierType::HYPER_MASK);
            press.focus = focusContextOf(*window);
            const ColumnKeyCommand command = decideColumnKey(enabled, column, press);
            using Kind = ColumnKeyCommand::Kind;
            switch (command.kind) {
            case Kind::pass:
                return false;
            case Kind::sidebarUpDown:
                if (handler.onSidebarUpDown) handler.onSidebarUpDown(command.step);
                break;
            case Kind::sidebarRight:
                if (handler.onSidebarRight) handler.onSidebarRight();
                break;
            case Kind::messageListUpDown:
                if (handler.onMessageListUpDown) handler.onMessageListUpDown(command.step, command.extending);
                break;
            case Kind::messageListLeft:
                if (handler.onMessageListLeft) handler.onMessageListLeft();
                break;
            case Kind::messageListDelete:
                if (handler.onMessageListDelete) handler.onMessageListDelete();
                break;
            case Kind::messageListSnooze:
                if (handler.onMessageListSnooze) handler.onMessageListSnooze();
                break;
            }
            // Reached by every command except pass, so the key stops here even when its callback
            // is empty.
            return true;
        },
        false);
    mainWindow.add_controller(keys);
}

// Without a state object no controller is added. The callbacks keep the plain pointers given here,
// so the state and both columns must stay valid for as long as the window can deliver keys.
void attachColumnKeys(Gtk::Window& mainWindow, state::AppState* state, Gtk::Widget* sidebarColumn,
                      Gtk::Widget* listColumn) {
    if (!state) return;
    MailColumnKeyboardHandler handler;
    handler.isEnabled = [state] { return !state->showsSettings.get(); };
    Gtk::Window* window = &mainWindow;
    handler.columnFocus = [state, window, sidebarColumn, listColumn] {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window->gobj()));
        const auto inside = [focus](Gtk::Widget* column) {
            // The column itself counts as inside, as does any widget below it. A null focus or a
            // null column never matches.
            return focus && column && (focus == column->gobj() || gtk_widget_is_ancestor(focus, column->gobj()));
        };
        // The state is told where the focus really is before its column is read below, so a press
        // right after a click or Tab uses the new column. When the focus is in neither, the stored
        // column stands.
        if (inside(listColumn)) state->mailboxList().keyboardFocusEntered(state::MailColumnFocus::messageList);
        else if (inside(sidebarColumn)) state->mailboxList().keyboardFocusEntered(state::MailColumnFocus::sidebar);
        return state->mailboxList().mailColumnFocus.get() == state::MailColumnFocus::messageList
                   ? ColumnFocus::messageList
                   : ColumnFocus::sidebar;
    };
    handler.onSidebarUpDown = [state](int step) { state->sidebar().moveSidebarSelection(step); };
    handler.onSidebarRight = [state] { state->mailboxList().focusMessageList(); };
    handler.onMessageListUpDown = [state](int step, bool extending) {
        state->mailboxList().moveMessageSelection(step, extending);
    };
    handler.onMessageListLeft = [state] { state->sidebar().focusSidebar(); };
    handler.onMessageListDelete = [state] { state->actions().requestBulkTrash(); };
    handler.onMessageListSnooze = [state] {
        // The result is optional: when it is empty no picker is requested, though the key has
        // still been consumed.
        if (auto targets = snoozeRequestTargets(state->preferences().snoozeEnabled.get(),
                                                state->mailboxList().mailboxSelection.get(),
                                                state->mailboxList().selectedMessages()))
            state->actions().requestSnoozePicker(std::move(*targets));
    };
    attachMailColumnKeys(mainWindow, std::move(handler));
}

void attachSearchEscapeKey(Gtk::Window& mainWindow, std::function<bool()> isEnabled, std::function<void()> onEscape) {
    auto keys = Gtk::EventControllerKey::create();
    keys->set_name("search-escape-key");
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [isEnabled = std::move(isEnabled), onEscape = std::move(onEscape)](guint keyval, guint, Gdk::ModifierType) {
            if (keyval != GDK_KEY_Escape) return false;
            // Unlike the column keys, an empty isEnabled means off here, and Escape passes
            // through.
            if (!isEnabled || !isEnabled()) return false;
            if (onEscape) onEscape();
            return true;
        },
        false);
    mainWindow.add_controller(keys);
}

}  // namespace nalvo::ui
