/*
 * Finds the window a widget sits in by asking GTK for its root and returning only an existing C++
 * wrapper.
 */
#include "ui/common/WindowOf.h"

#include <glibmm/objectbase.h>

namespace nalvo::ui {

Gtk::Window* windowOf(const Gtk::Widget& widget) {
    GtkRoot* root = gtk_widget_get_root(const_cast<GtkWidget*>(widget.gobj()));
    if (!root || !GTK_IS_WINDOW(root)) return nullptr;
    return dynamic_cast<Gtk::Window*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(root)));
}

}  // namespace nalvo::ui
