#pragma once

#include <gtkmm/popover.h>
#include <gtkmm/widget.h>

#include <functional>

namespace nalvo::ui {

// Whether the widget answers the context-menu keys itself or leaves them to another.
enum class ContextMenuKeys { widget, elsewhere };

// Opens a widget's context menu every way the desktop offers one: a right click, a
// long press (a finger, or the primary button held still) and, with the focus in the
// widget, Shift+F10 or the Menu key (unless `keys` says they are handled elsewhere).
// `open` gets the point in the widget's coordinates (its centre for the keys) and
// says whether a menu opened; a long press is then the menu's alone. Attaching again
// replaces what an earlier call attached.
void attachContextMenu(Gtk::Widget& widget, std::function<bool(double x, double y)> open,
                       ContextMenuKeys keys = ContextMenuKeys::widget);

// Where a context menu opens for a point of its parent: its top corner at the point,
// beside the pointer, moved up (or over to the other side) as far as it takes to stay on
// the screen. Below the point a long menu opened low in the window would run off the
// screen's bottom: GTK flips a popover under its point only when it fits above, and never
// slides it up.
void placeMenuAt(Gtk::Popover& menu, double x, double y);

}  // namespace nalvo::ui
