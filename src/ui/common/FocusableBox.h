#pragma once

#include <glibmm/extraclassinit.h>
#include <gtkmm/box.h>

namespace nalvo::ui {

// A box that is a Tab stop of its own, ahead of the controls inside it, and shows a
// focus ring through its :focus-visible style. A plain Gtk::Box never takes the focus
// itself, focusable or not: Tab and grab_focus() pass on to its children.
class FocusableBox : public Glib::ExtraClassInit, public Gtk::Box {
public:
    explicit FocusableBox(Gtk::Orientation orientation = Gtk::Orientation::HORIZONTAL, int spacing = 0);
    ~FocusableBox() override;

private:
    static void classInit(void* klass, void*);
};

}  // namespace nalvo::ui
