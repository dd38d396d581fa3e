#pragma once

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <string>

namespace nalvo::ui {

class EmptyStateView : public Gtk::Box {
public:
    EmptyStateView(std::string title, std::string systemImage, std::string description);
    void set(std::string title, std::string systemImage, std::string description);
    Gtk::Box& actions() { return actions_; }

private:
    Gtk::Image image_;
    Gtk::Label title_;
    Gtk::Label description_;
    Gtk::Box actions_;
};

}  // namespace nalvo::ui
