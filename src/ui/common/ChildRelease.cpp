#include "ui/common/ChildRelease.h"

namespace nalvo::ui {

// Through GTK, not C++ references: a child may be a member of an object already gone.
void releaseChildren(Gtk::Widget& widget) {
    if (GtkWidget* self = widget.gobj())
        while (GtkWidget* child = gtk_widget_get_first_child(self)) gtk_widget_unparent(child);
}

void releaseChildrenOnDispose(Gtk::Widget& widget) {
    widget.signal_destroy().connect([&widget] { releaseChildren(widget); });
}

}  // namespace nalvo::ui
