#pragma once

#include <gtkmm/window.h>

namespace nalvo::app {

// Keeps the window off the taskbar (the X11 skip-taskbar hint). A window not yet
// shown takes the hint when it maps; elsewhere than X11 nothing happens.
void setSkipsTaskbar(Gtk::Window& window, bool skips);

}  // namespace nalvo::app
