#pragma once

#include <gtkmm/widget.h>

namespace nalvo::ui {

// Holds one child and never lets it grow wider than `maximum` px: the child's natural
// width is kept when smaller, so wrapping text takes only the room it needs. With a
// minimum, the child is never narrower than that either.
class WidthLimit : public Gtk::Widget {
public:
    WidthLimit(Gtk::Widget& child, int maximum, int minimum = 0);
    ~WidthLimit() override;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    int maximum_;
    int minimum_;
};

}  // namespace nalvo::ui
