#include "ui/common/FocusableBox.h"

#include <gtk/gtk.h>

namespace nalvo::ui {

void FocusableBox::classInit(void* klass, void*) {
    // A widget's own focus handling (itself first, then its children), in place of the
    // box's, which only ever hands the focus on to a child.
    auto* widgetClass = static_cast<GtkWidgetClass*>(klass);
    auto* plain = static_cast<GtkWidgetClass*>(g_type_class_peek(GTK_TYPE_WIDGET));
    widgetClass->focus = plain->focus;
    widgetClass->grab_focus = plain->grab_focus;
}

FocusableBox::FocusableBox(Gtk::Orientation orientation, int spacing)
    : Glib::ObjectBase("NalvoFocusableBox"),
      Glib::ExtraClassInit(&FocusableBox::classInit),
      Gtk::Box(orientation, spacing) {
    set_focusable(true);
}

FocusableBox::~FocusableBox() = default;

}  // namespace nalvo::ui
