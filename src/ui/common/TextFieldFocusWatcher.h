#pragma once

#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <functional>

namespace nalvo::ui {

// Tells whether a text field holds keyboard focus in its window by watching the
// window's focus widget: the field counts as focused when the focus is the field or
// inside it (its text). Reports only changes, starting from "not focused", one
// main-loop turn after the focus moved. Main thread only.
class TextFieldFocusWatcher {
public:
    TextFieldFocusWatcher() = default;
    ~TextFieldFocusWatcher();
    TextFieldFocusWatcher(const TextFieldFocusWatcher&) = delete;
    TextFieldFocusWatcher& operator=(const TextFieldFocusWatcher&) = delete;

    std::function<void(bool)> onChange;

    // Starts watching the field's current window (nothing while it has none); a
    // field that moved to another window is watched there from now on.
    void observe(Gtk::Widget& field);
    bool lastValue() const { return lastValue_; }

private:
    void evaluate();

    Gtk::Widget* field_ = nullptr;
    bool lastValue_ = false;
    sigc::connection observation_;
    // The window's GTK object, cleared by GLib when it goes: the window may go before
    // the field does (a field kept alive elsewhere), and its C++ side goes first.
    GtkWindow* windowObject_ = nullptr;
    void forgetWindow();
    sigc::connection pendingEvaluation_;
};

}  // namespace nalvo::ui
