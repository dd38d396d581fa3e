/*
 * Builds the headings of settings pages: a card that stacks a header above an initially empty box
 * for the caller's rows, and a lone dimmed label for headings within a card.
 */
#include "ui/common/SettingsSectionCard.h"

namespace nalvo::ui {

SettingsSectionCard::SettingsSectionCard(std::string title, std::optional<std::string> subtitle)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 14),
      header_(Gtk::Orientation::VERTICAL, 4),
      content_(Gtk::Orientation::VERTICAL) {
    add_css_class("nalvo-section-card");
    set_hexpand(true);
    title_.set_text(title);
    title_.add_css_class("title-4");
    title_.set_selectable(true);
    title_.set_xalign(0);
    // A selectable label is otherwise a stop for the Tab key; this lets the keyboard pass over the
    // heading.
    title_.set_focusable(false);
    header_.append(title_);
    // Without a subtitle the label is not added at all, so the header's spacing leaves no gap
    // below the title.
    if (subtitle) {
        subtitle_.set_text(*subtitle);
        subtitle_.add_css_class("caption");
        subtitle_.add_css_class("dim-label");
        subtitle_.set_selectable(true);
        subtitle_.set_xalign(0);
        subtitle_.set_wrap(true);
        subtitle_.set_focusable(false);
        // An empty subtitle still holds its line.
        if (subtitle->empty()) subtitle_.set_size_request(-1, 1);
        header_.append(subtitle_);
    }
    append(header_);
    content_.set_hexpand(true);
    append(content_);
}

SettingsSubsectionLabel::SettingsSubsectionLabel(std::string title) {
    set_text(title);
    add_css_class("nalvo-subheadline");
    add_css_class("nalvo-subsection-label");
    add_css_class("dim-label");
    set_selectable(true);
    set_xalign(0);
    set_focusable(false);
}

}  // namespace nalvo::ui
