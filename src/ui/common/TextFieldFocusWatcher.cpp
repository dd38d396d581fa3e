#include "ui/common/TextFieldFocusWatcher.h"

#include <glibmm/main.h>

namespace nalvo::ui {

TextFieldFocusWatcher::~TextFieldFocusWatcher() {
    observation_.disconnect();
    pendingEvaluation_.disconnect();
}

void TextFieldFocusWatcher::observe(Gtk::Widget& field) {
    field_ = &field;
    auto* window = dynamic_cast<Gtk::Window*>(field.get_root());
    if (!window || window == window_) return;
    window_ = window;
    observation_.disconnect();
    observation_ = window->property_focus_widget().signal_changed().connect([this] {
        if (pendingEvaluation_.connected()) return;
        pendingEvaluation_ = Glib::signal_idle().connect([this] {
            evaluate();
            return false;
        });
    });
}

void TextFieldFocusWatcher::evaluate() {
    if (!field_ || !window_) return;
    Gtk::Widget* focus = window_->get_focus();
    const bool focused = focus && (focus == field_ || focus->is_ancestor(*field_));
    if (focused == lastValue_) return;
    lastValue_ = focused;
    if (onChange) onChange(focused);
}

}  // namespace nalvo::ui
