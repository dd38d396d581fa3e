#include "ui/common/IconButton.h"

#include "viewrules/common/SymbolIcons.h"
#include "ui/common/Tooltip.h"

#include <gtk/gtk.h>

namespace nalvo::ui {

IconButton::IconButton(std::string title, std::string systemImage, bool isDestructive, std::function<void()> action)
    : action_(std::move(action)) {
    add_css_class("flat");
    add_css_class("nalvo-icon-button");
    image_.set_pixel_size(16);
    image_.set_size_request(16, 16);
    image_.set_halign(Gtk::Align::CENTER);
    image_.set_valign(Gtk::Align::CENTER);
    set_child(image_);
    setTitle(title);
    setSystemImage(systemImage);
    setDestructive(isDestructive);
}

void IconButton::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Stays sensitive so the tooltip still shows; the click handler ignores it.
    set_opacity(enabled ? 1.0 : 0.35);
    // Tab passes a turned-off button by: there is nothing to do on it.
    set_focusable(enabled);
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_DISABLED, !enabled, -1);
}

void IconButton::setTitle(const std::string& title) {
    ui::setTooltip(*this, title);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
}

void IconButton::setSystemImage(const std::string& systemImage) {
    // An unknown symbol draws an empty 16 px image.
    const std::string icon = symbolicIconName(systemImage);
    if (icon.empty())
        image_.clear();
    else
        image_.set_from_icon_name(icon);
}

void IconButton::setDestructive(bool isDestructive) {
    if (isDestructive)
        image_.add_css_class("error");
    else
        image_.remove_css_class("error");
}

void IconButton::on_clicked() {
    if (enabled_ && action_) action_();
}

}  // namespace nalvo::ui
