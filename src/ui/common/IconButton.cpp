#include "ui/common/IconButton.h"

namespace nalvo::ui {

namespace {

std::string iconFor(const std::string& systemImage) {
    if (systemImage.starts_with("gearshape")) return "emblem-system-symbolic";
    if (systemImage == "magnifyingglass") return "system-search-symbolic";
    if (systemImage == "arrow.clockwise") return "view-refresh-symbolic";
    if (systemImage == "sidebar.left") return "sidebar-show-symbolic";
    return systemImage;
}

}  // namespace

IconButton::IconButton(std::string title, std::string systemImage, bool isDestructive, std::function<void()> action) {
    set_icon_name(iconFor(systemImage));
    set_tooltip_text(title);
    add_css_class("flat");
    if (isDestructive) add_css_class("destructive-action");
    signal_clicked().connect([action = std::move(action)] {
        if (action) action();
    });
}

void IconButton::setEnabled(bool enabled) {
    set_sensitive(enabled);
    set_opacity(enabled ? 1.0 : 0.35);
}

}  // namespace nalvo::ui
