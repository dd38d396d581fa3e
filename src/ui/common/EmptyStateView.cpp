#include "ui/common/EmptyStateView.h"

namespace nalvo::ui {

namespace {

std::string iconFor(const std::string& systemImage) {
    if (systemImage == "envelope.open") return "mail-read-symbolic";
    if (systemImage == "square.stack") return "view-paged-symbolic";
    if (systemImage == "tray") return "nalvo-inbox-symbolic";
    if (systemImage == "gearshape") return "emblem-system-symbolic";
    return systemImage;
}

}  // namespace

EmptyStateView::EmptyStateView(std::string title, std::string systemImage, std::string description)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 14), actions_(Gtk::Orientation::HORIZONTAL, 8) {
    set_valign(Gtk::Align::CENTER);
    set_halign(Gtk::Align::CENTER);
    set_hexpand(true);
    set_vexpand(true);
    image_.set_pixel_size(30);
    image_.add_css_class("accent");
    title_.add_css_class("title-4");
    description_.add_css_class("dim-label");
    description_.set_wrap(true);
    description_.set_justify(Gtk::Justification::CENTER);
    description_.set_max_width_chars(40);
    actions_.set_halign(Gtk::Align::CENTER);
    append(image_);
    append(title_);
    append(description_);
    append(actions_);
    set(std::move(title), std::move(systemImage), std::move(description));
}

void EmptyStateView::set(std::string title, std::string systemImage, std::string description) {
    image_.set_from_icon_name(iconFor(systemImage));
    title_.set_text(title);
    description_.set_text(description);
}

}  // namespace nalvo::ui
