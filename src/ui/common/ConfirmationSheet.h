#pragma once

#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>

namespace nalvo::ui {

struct ConfirmationSheetOptions {
    std::string title, message;
    std::string cancelTitle = "Cancel";
    std::string confirmTitle;
    bool confirmIsDestructive = false;
    std::optional<std::string> secondaryTitle;  // the secondary button needs onSecondary too
    bool secondaryIsDestructive = false;
    std::function<void()> clearPresented;  // the caller's flag; called before any action
    std::function<void()> onCancel, onConfirm, onSecondary;
};

// Shows the confirmation sheet modal over `parent` and returns it; the sheet owns
// itself and is gone once closed. Focus starts on Cancel; Tab and Shift+Tab move it
// through the buttons, Return activates the focused one, Escape cancels. Every way
// out calls `clearPresented` first, then the button's action.
Gtk::Window* presentConfirmationSheet(Gtk::Window& parent, ConfirmationSheetOptions options);

}  // namespace nalvo::ui
