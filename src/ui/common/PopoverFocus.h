#pragma once

#include <gtk/gtk.h>

namespace nalvo::ui {

// From now on, whenever a menu or popover closes, however it closes (Escape, a
// chosen entry, a click elsewhere), the keyboard focus goes back to the widget that
// had it when the popover opened, unless what was chosen put it somewhere else. GTK
// leaves it on the menu's button, or, after a submenu, inside the hidden popover,
// where no key reaches the window any more. A click on a menu's button no longer
// takes the focus either. And a sheet or question that closes hands the keyboard
// back to the window it was over. Process-wide; call once on the main
// thread (more calls do nothing).
void returnFocusWhenPopoversClose();

// Gives the focus back to `widget` as it was left: a text field's text is not
// selected (the next letter typed would replace it). False if it cannot take it.
bool takeFocusBack(GtkWidget* widget);

}  // namespace nalvo::ui
