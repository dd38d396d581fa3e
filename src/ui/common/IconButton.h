#pragma once

#include <gtkmm/button.h>

#include <functional>
#include <string>

namespace nalvo::ui {

// An icon-only button whose title is its tooltip and accessible name.
class IconButton : public Gtk::Button {
public:
    IconButton(std::string title, std::string systemImage, bool isDestructive, std::function<void()> action);
    void setEnabled(bool enabled);
};

}  // namespace nalvo::ui
