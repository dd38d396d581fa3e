#pragma once

#include "ui/common/FocusableBox.h"

#include <giomm/menumodel.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <string>

namespace nalvo::ui {

// One file in a compact rounded row: a coloured type badge, the name (cut in the
// middle), the size, and a trailing control (a spinner while loading, else the
// save button, else the remove button). It knows nothing about mail: the reading
// pane's attachment list and the compose strip both hand it a name, a size and
// actions. A click (or Enter when focused) emits `signalActivate` while the chip
// is activatable; a secondary click, Shift+F10 or the Menu key opens `menu`,
// whose actions the caller inserts on the chip (`insert_action_group`).
class AttachmentChip : public FocusableBox {
public:
    AttachmentChip(std::string filename, std::int64_t size);

    void setFile(std::string filename, std::int64_t size);
    const std::string& filename() const { return filename_; }
    std::string sizeText() const { return size_.get_text(); }
    std::string badgeText() const { return badge_.get_text(); }

    // A click does something: the tooltip says "<name>: click to preview".
    void setActivatable(bool activatable);
    bool isActivatable() const { return activatable_; }
    sigc::signal<void()>& signalActivate() { return activate_; }

    // Shows the save button ("Save <name>"); an empty action hides it.
    void setOnDownload(std::function<void()> onDownload);
    // Shows the remove button ("Remove"); used when there is no save action.
    void setOnRemove(std::function<void()> onRemove);
    // A spinner replaces the trailing button.
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }

    void setMenu(Glib::RefPtr<Gio::MenuModel> menu);
    // Opens the menu as a secondary click at (x, y) would; false without a menu.
    bool popupMenu(double x, double y);

    // For tests.
    Gtk::Button& downloadButton() { return download_; }
    Gtk::Button& removeButton() { return remove_; }
    Gtk::Spinner& spinner() { return spinner_; }

private:
    void refreshTrailing();
    void refreshTooltip();

    std::string filename_;
    bool activatable_ = false;
    bool loading_ = false;
    std::function<void()> onDownload_;
    std::function<void()> onRemove_;
    Glib::RefPtr<Gio::MenuModel> menu_;
    sigc::signal<void()> activate_;

    Gtk::Label badge_;
    Gtk::Box texts_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Label name_;
    Gtk::Label size_;
    Gtk::Spinner spinner_;
    Gtk::Button download_;
    Gtk::Button remove_;
};

}  // namespace nalvo::ui
