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
    std::optional<std::string> secondaryTitle;
    bool secondaryIsDestructive = false;
    std::function<void()> clearPresented;
    std::function<void()> onCancel, onConfirm, onSecondary;
};

Gtk::Window* presentConfirmationSheet(Gtk::Window& parent, ConfirmationSheetOptions options);

}  // namespace nalvo::ui
