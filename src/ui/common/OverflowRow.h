#pragma once

#include <giomm/menu.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/widget.h>

#include <functional>
#include <vector>

namespace nalvo::ui {

// A row of controls that asks for no more width than its overflow button: the
// controls that do not fit are hidden from the end, and the overflow button's menu
// offers them instead, so every control stays reachable at every width.
class OverflowRow : public Gtk::Widget {
public:
    explicit OverflowRow(int spacing);
    ~OverflowRow() override;

    // `entries` adds the control's rows to the overflow menu; a control without entries
    // (a separator) starts a new section of it.
    void append(Gtk::Widget& control, std::function<void(const Glib::RefPtr<Gio::Menu>&)> entries);
    // Takes every control out of the row (they are unparented, managed ones freed).
    void clear();
    Gtk::MenuButton& overflowButton() { return *more_; }
    // Whether the control is in the overflow menu rather than in the row.
    bool isOverflowed(const Gtk::Widget& control) const;
    // The overflow menu for the controls hidden now.
    Glib::RefPtr<Gio::Menu> overflowMenu() const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    struct Item {
        Gtk::Widget* widget;
        std::function<void(const Glib::RefPtr<Gio::Menu>&)> entries;
        bool overflowed = false;
    };
    int naturalWidth(Gtk::Widget& widget) const;
    // Decides which controls fit in `width` and shows only those (and the overflow
    // button when some do not); true when some do not.
    bool place(int width);
    void unparentChildren();

    std::vector<Item> items_;
    Gtk::MenuButton* more_ = nullptr;
    int spacing_;
};

}  // namespace nalvo::ui
