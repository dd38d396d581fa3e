#pragma once

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>

namespace nalvo::state {
class AppState;
}

namespace nalvo::list {

// The mailbox title at the leading end of the list's toolbar, with the quick
// filter pull-down while that setting is on.
class MailboxHeaderTitle : public Gtk::Box {
public:
    explicit MailboxHeaderTitle(state::AppState& state);
    void refresh();

private:
    state::AppState& state_;
    Gtk::Label title_;
    Gtk::MenuButton filterButton_;
    Gtk::Image filterIcon_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
};

}  // namespace nalvo::list
