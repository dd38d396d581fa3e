/*
 * Bridges gtkmm widgets to GTK's C accessibility calls: it sets names and label relations, gathers
 * the visible label text of a widget tree, and gives a whole image class a new role. The functions
 * keep no state of their own between calls.
 */
#include "ui/common/Accessible.h"

#include <gtkmm/image.h>

#include <gtk/gtk.h>

namespace nalvo::ui {

void setAccessibleLabel(Gtk::Widget& widget, const std::string& text) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

void labelledBy(Gtk::Widget& widget, Gtk::Widget& label) {
    gtk_accessible_update_relation(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label.gobj(),
                                   nullptr, -1);
}

namespace {

// Walks depth first: a hidden widget drops its whole subtree, and a label ends the descent. Labels
// "Inbox", "" and "3" give "Inbox, 3", since an empty one adds no separator.
void collectText(GtkWidget* widget, std::string& text) {
    if (!gtk_widget_get_visible(widget)) return;
    if (GTK_IS_LABEL(widget)) {
        const char* shown = gtk_label_get_text(GTK_LABEL(widget));
        if (shown && *shown) text += (text.empty() ? "" : ", ") + std::string(shown);
        return;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        collectText(child, text);
}

}  // namespace

std::string shownText(Gtk::Widget& content) {
    std::string text;
    collectText(content.gobj(), text);
    return text;
}

void makeImagesDecorative() {
    // gtkmm makes its images as a type of its own, so GTK's own images (a dialog's, a
    // file chooser's) keep their role.
    Gtk::Image probe;
    // The role is written to the class, which an instance leads to, so the change outlasts this
    // throwaway image.
    auto* klass = GTK_WIDGET_CLASS(G_OBJECT_GET_CLASS(probe.gobj()));
    gtk_widget_class_set_accessible_role(klass, GTK_ACCESSIBLE_ROLE_PRESENTATION);
}

void nameDropDownButton(Gtk::Widget& dropDown) {
    for (auto* child = dropDown.get_first_child(); child; child = child->get_next_sibling())
        if (GTK_IS_TOGGLE_BUTTON(child->gobj())) labelledBy(*child, dropDown);
}

}  // namespace nalvo::ui
