#pragma once

#include <glibmm/ustring.h>
#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <string>

namespace nalvo::ui {

// Sets a widget's tooltip. GTK asks the display where the pointer is whenever a shown
// widget gets a tooltip (round trips on X11), to refresh a tooltip under the pointer;
// a widget not on screen has none to refresh, so it gets its tooltip while hidden for
// that moment. Windows full of buttons open that much sooner.
void setTooltip(GtkWidget* widget, const char* text);
inline void setTooltip(Gtk::Widget& widget, const char* text) { setTooltip(widget.gobj(), text); }
inline void setTooltip(Gtk::Widget& widget, const std::string& text) { setTooltip(widget.gobj(), text.c_str()); }
inline void setTooltip(Gtk::Widget& widget, const Glib::ustring& text) { setTooltip(widget.gobj(), text.c_str()); }

}  // namespace nalvo::ui
