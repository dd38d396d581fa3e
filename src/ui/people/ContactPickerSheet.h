#pragma once

#include "base/Scheduler.h"
#include "base/TaskHandle.h"
#include "people/Contacts.h"
#include "ui/common/Layout.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/people/ContactPickerRules.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace nalvo::ui {

// "Choose Recipients": every address of the contacts folder, one row each, with a
// search. A plain click on a row picks that address; Ctrl+click or the checkbox
// ticks rows for "Add". The sheet reads the folder each time it is shown (off the
// main thread) and closes itself after a pick or Cancel. Main thread only.
class ContactPickerSheet : public Gtk::Window {
public:
    struct Actions {
        std::function<void(std::vector<people::PickedContactEmail>)> onComplete;
        std::function<void()> onCancel;
        std::function<void()> openFolder;  // "Open Folder" under the unreadable message
    };

    // Presents it modal over `parent`; it owns itself and is gone once closed.
    static ContactPickerSheet* presentOver(Gtk::Window& parent, Scheduler& scheduler,
                                       std::filesystem::path contactsFolder, Actions actions);

    const people::ContactPickerRules& rules() const { return rules_; }

private:
    ContactPickerSheet(Gtk::Window& parent, Scheduler& scheduler, std::filesystem::path contactsFolder,
                       Actions actions);
    ~ContactPickerSheet() override;

    void load();
    void showContent();
    void rebuildRows();
    void updateRow(const people::PickedContactEmail& row);
    void complete(std::vector<people::PickedContactEmail> picked);
    void cancel();
    bool onKey(guint keyval, guint keycode, Gdk::ModifierType state);

    Scheduler& scheduler_;
    std::filesystem::path folder_;
    Actions actions_;
    people::ContactPickerRules rules_;
    Gtk::Box titlebar_;
    Layout layout_;
    Gtk::SearchEntry& search_;
    Gtk::Stack& stack_;
    Gtk::Spinner& spinner_;
    Gtk::Label& message_;
    Gtk::Button& openFolder_;
    Gtk::Button& tryAgain_;
    Gtk::ListBox& list_;
    Gtk::Button& add_;
    std::map<std::string, Gtk::Button*> checks_;
    bool finished_ = false;
    TaskHandle loading_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
