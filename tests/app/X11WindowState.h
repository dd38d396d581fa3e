#pragma once

#include <gtkmm/window.h>

#include <string>
#include <vector>

namespace nalvo::app::testing {

// The atoms of the window's _NET_WM_STATE property as the X server holds it
// ("_NET_WM_STATE_SKIP_TASKBAR", ...); empty when it has none or is not on X11.
std::vector<std::string> x11WindowStates(Gtk::Window& window);

}  // namespace nalvo::app::testing
