#pragma once

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

namespace nalvo::ui {

// The window that holds `widget`, or null. Asked of GTK, and only a window whose C++
// object still lives is given: at shutdown a widget can still run after its window's
// C++ object was deleted while GTK holds the window, and a C++ root would bring a
// second wrapper of it to life.
Gtk::Window* windowOf(const Gtk::Widget& widget);

}  // namespace nalvo::ui
