#pragma once

#include <giomm/simpleactiongroup.h>
#include <gtkmm/menubutton.h>

#include <functional>

namespace nalvo::ui {

// The compose window's insert button: a menu with "Attach File…" and "Photos…" that
// only calls back.
class ComposeInsertMenuButton : public Gtk::MenuButton {
public:
    ComposeInsertMenuButton();

    std::function<void()> onAttachFile;
    std::function<void()> onPhotos;
    // "insert.attach-file" and "insert.photos", for a menu elsewhere that offers them.
    Glib::RefPtr<Gio::SimpleActionGroup> actions() const { return actions_; }

private:
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
};

}  // namespace nalvo::ui
