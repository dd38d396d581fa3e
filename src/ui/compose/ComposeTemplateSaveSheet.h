#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>

namespace nalvo::ui {

// "Save as Template": a name, an optional ";" shortcut, and whether the subject and
// the sending account go with it. It stores nothing; it owns itself and closes after
// Save or Cancel. Main thread.
class ComposeTemplateSaveSheet : public Gtk::Window {
public:
    struct Answers {
        std::string name;
        std::string shortcut;
        bool includeSubject = false;
        bool onlyThisAccount = false;
    };

    static ComposeTemplateSaveSheet* presentOver(Gtk::Window& parent, std::optional<std::string> accountEmail,
                                                 bool hasSubject, std::function<void(Answers)> onSave);

    Gtk::Entry& nameField() { return name_; }
    Gtk::Entry& shortcutField() { return shortcut_; }
    Gtk::Button& saveButton() { return save_; }

private:
    ComposeTemplateSaveSheet(Gtk::Window& parent, std::optional<std::string> accountEmail, bool hasSubject,
                             std::function<void(Answers)> onSave);
    void finish(bool saved);

    bool hasSubject_;
    bool hasAccount_;
    std::function<void(Answers)> onSave_;
    bool filtering_ = false;
    bool finished_ = false;
    Gtk::Box titlebar_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 14};
    Gtk::Label title_;
    Gtk::Entry name_;
    Gtk::Entry shortcut_;
    Gtk::CheckButton includeSubject_;
    Gtk::CheckButton onlyThisAccount_;
    Gtk::Button cancel_;
    Gtk::Button save_;
};

}  // namespace nalvo::ui
