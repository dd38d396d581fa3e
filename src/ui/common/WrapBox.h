#pragma once

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <vector>

namespace nalvo::ui {

// A label whose text may hold words longer than a line (names, addresses, subjects,
// what mail says): it wraps, breaks inside such a word rather than widening its
// column, and adds no hyphen there, which would read as part of the text. Attributes
// set before are kept.
void wrapAnywhere(Gtk::Label& label);

// Children left to right at their natural widths, wrapped onto a new line when the
// line is full; a child wider than a whole line gets the line's width and shortens
// (down to its own minimum). It asks for no more width than its widest child's
// minimum, so what it holds never widens the window.
class WrapBox : public Gtk::Widget {
public:
    WrapBox(int spacing, int lineSpacing);
    ~WrapBox() override;

    // `child` is the caller's (managed or outliving the box); placed last.
    void append(Gtk::Widget& child);
    void remove(Gtk::Widget& child);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    struct Placed {
        Gtk::Widget* child;
        int x, y, width, height;
    };
    // Where each shown child goes within `width` (none: all on one line).
    std::vector<Placed> place(int width) const;

    int spacing_;
    int lineSpacing_;
};

// A line of two children: the leading one takes what the trailing one leaves, down to
// its minimum, and the trailing one sits at the line's end at its natural width. When
// the two do not fit side by side the trailing one goes under the leading one, at the
// start, rather than making the line wider.
class LeadingTrailingRow : public Gtk::Widget {
public:
    LeadingTrailingRow(Gtk::Widget& leading, Gtk::Widget& trailing, int spacing, int lineSpacing);
    ~LeadingTrailingRow() override;

    // Whether the trailing child sits under the leading one at this width.
    bool wrapsAt(int width) const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    // The leading child's width on a line `width` wide (not -1).
    int leadingWidthAt(int width) const;

    Gtk::Widget& leading_;
    Gtk::Widget& trailing_;
    int spacing_;
    int lineSpacing_;
};

}  // namespace nalvo::ui
