#pragma once

#include <gtkmm/widget.h>

#include <functional>

namespace nalvo::ui {

// Hands Tab and Shift+Tab pressed in `widget` (or inside it) to `leave` before the
// widget sees them, with their direction; Ctrl+Tab stays the widget's. `leave` says
// whether it took the key.
void onTabKeys(Gtk::Widget& widget, std::function<bool(Gtk::DirectionType)> leave);

}  // namespace nalvo::ui
