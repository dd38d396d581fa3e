#pragma once

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <string>

namespace nalvo::ui {

// Sets a widget's tooltip. GTK asks the display where the pointer is whenever a shown
// widget gets a tooltip (two round trips on X11), to refresh a tooltip under the
// pointer; a widget not yet in a window has none to refresh, so it gets its tooltip
// while hidden for that moment. Windows full of buttons open that much sooner.
void setTooltip(GtkWidget* widget, const char* text);
inline void setTooltip(Gtk::Widget& widget, const std::string& text) { setTooltip(widget.gobj(), text.c_str()); }

}  // namespace nalvo::ui
