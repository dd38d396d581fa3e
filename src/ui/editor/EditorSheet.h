#pragma once

#include "ui/common/ViewLifetime.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>

namespace nalvo::ui {

// A small modal sheet over a window: a title, the caller's rows, then Cancel and the
// default button at the trailing end. Escape (and closing the window) cancels; Return
// presses the default button while it is enabled. The sheet never closes itself: the
// host calls `dismiss` from its actions. It owns itself and is gone once dismissed, or
// when its parent window goes.
class EditorSheet : public Gtk::Window {
public:
    EditorSheet(Gtk::Window& parent, const std::string& name, const std::string& title, const std::string& defaultTitle,
                int width, int spacing);

    Gtk::Box& rows() { return rows_; }
    Gtk::Button& cancelButton() { return cancel_; }
    Gtk::Button& defaultButton() { return default_; }

    std::function<void()> onCancel;
    std::function<void()> onDefault;
    // Re-reads whether the default button may be pressed.
    void setDefaultEnabled(bool enabled) { default_.set_sensitive(enabled); }
    void dismiss();

private:
    bool onKey(guint keyval, guint keycode, Gdk::ModifierType state);
    void pressDefault();
    void pressCancel();

    Gtk::Box titlebar_;
    Gtk::Box content_;
    Gtk::Label title_;
    Gtk::Box rows_;
    Gtk::Box buttons_;
    Gtk::Button cancel_;
    Gtk::Button default_;
    bool dismissed_ = false;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
