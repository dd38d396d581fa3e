/*
 * Follows the focus widget of one window and turns its moves into reports about a field. observe()
 * hooks the window, a focus change queues evaluate() on the idle loop, and evaluate() calls
 * onChange when the answer differs from lastValue_.
 */
#include "ui/common/TextFieldFocusWatcher.h"
#include "ui/common/WindowOf.h"

#include <glibmm/main.h>

namespace nalvo::ui {

TextFieldFocusWatcher::~TextFieldFocusWatcher() {
    observation_.disconnect();
    pendingEvaluation_.disconnect();
    forgetWindow();
}

void TextFieldFocusWatcher::forgetWindow() {
    // GLib holds the address of windowObject_, so it must be withdrawn before the pointer is
    // reused or this object goes.
    if (windowObject_) g_object_remove_weak_pointer(G_OBJECT(windowObject_), reinterpret_cast<gpointer*>(&windowObject_));
    windowObject_ = nullptr;
}

void TextFieldFocusWatcher::observe(Gtk::Widget& field) {
    field_ = &field;
    auto* window = ui::windowOf(field);
    if (!window || window->gobj() == windowObject_) return;
    observation_.disconnect();
    forgetWindow();
    windowObject_ = window->gobj();
    g_object_add_weak_pointer(G_OBJECT(windowObject_), reinterpret_cast<gpointer*>(&windowObject_));
    observation_ = window->property_focus_widget().signal_changed().connect([this] {
        // Moves made while an evaluation is queued share it: focus that leaves and returns by then
        // reports nothing.
        if (pendingEvaluation_.connected()) return;
        pendingEvaluation_ = Glib::signal_idle().connect([this] {
            evaluate();
            return false;
        });
    });
}

void TextFieldFocusWatcher::evaluate() {
    if (!field_ || !windowObject_) return;
    GtkWidget* focus = gtk_window_get_focus(windowObject_);
    const bool focused = focus && (focus == field_->gobj() || gtk_widget_is_ancestor(focus, field_->gobj()));
    if (focused == lastValue_) return;
    lastValue_ = focused;
    if (onChange) onChange(focused);
}

}  // namespace nalvo::ui
