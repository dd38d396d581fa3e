#include "ui/common/EmptyStateView.h"

#include "ui/list/core/ListIcons.h"

namespace nalvo::ui {

EmptyStateView::EmptyStateView(std::string title, std::string systemImage, std::string description)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), actions_(Gtk::Orientation::HORIZONTAL, 8) {
    set_valign(Gtk::Align::CENTER);
    set_halign(Gtk::Align::CENTER);
    image_.set_pixel_size(48);
    image_.add_css_class("dim-label");
    title_.add_css_class("title-3");
    description_.add_css_class("dim-label");
    description_.set_wrap(true);
    description_.set_justify(Gtk::Justification::CENTER);
    actions_.set_halign(Gtk::Align::CENTER);
    append(image_);
    append(title_);
    append(description_);
    append(actions_);
    set(std::move(title), std::move(systemImage), std::move(description));
}

void EmptyStateView::set(std::string title, std::string systemImage, std::string description) {
    image_.set_from_icon_name(list::listIconName(systemImage) + "-symbolic");
    title_.set_text(title);
    description_.set_text(description);
}

}  // namespace nalvo::ui
