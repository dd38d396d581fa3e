#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>

namespace nalvo::ui {

// A titled card grouping one section of settings: title, an optional subtitle (an
// empty one still takes its line), then the caller's rows appended to content().
class SettingsSectionCard : public Gtk::Box {
public:
    SettingsSectionCard(std::string title, std::optional<std::string> subtitle);
    Gtk::Box& content() { return content_; }

private:
    Gtk::Box header_;
    Gtk::Label title_;
    Gtk::Label subtitle_;
    Gtk::Box content_;
};

// A small heading inside a card.
class SettingsSubsectionLabel : public Gtk::Label {
public:
    explicit SettingsSubsectionLabel(std::string title);
};

}  // namespace nalvo::ui
