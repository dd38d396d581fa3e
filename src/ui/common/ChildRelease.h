#pragma once

#include <gtkmm/widget.h>

namespace nalvo::ui {

// For our own widgets that hold children. GTK finalizes a widget its container let go
// before the widget's C++ destructor runs, so the children must be let go when GTK
// disposes of it: call `releaseChildrenOnDispose` in the constructor and
// `releaseChildren` in the destructor (it does nothing once GTK has done it).
void releaseChildrenOnDispose(Gtk::Widget& widget);
void releaseChildren(Gtk::Widget& widget);

}  // namespace nalvo::ui
