#include "ui/common/WidthLimit.h"

#include <algorithm>

namespace nalvo::ui {

WidthLimit::WidthLimit(Gtk::Widget& child, int maximum, int minimum)
    : child_(child), maximum_(maximum), minimum_(std::min(minimum, maximum)) {
    child_.set_parent(*this);
}

WidthLimit::~WidthLimit() { child_.unparent(); }

Gtk::SizeRequestMode WidthLimit::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void WidthLimit::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                               int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        int childMinimum = 0, childNatural = 0, ignored = 0;
        child_.measure(orientation, forSize, childMinimum, childNatural, ignored, ignored);
        minimum = std::clamp(childMinimum, minimum_, maximum_);
        natural = std::clamp(childNatural, minimum, maximum_);
        return;
    }
    const int width = forSize < 0 ? -1 : std::min(forSize, maximum_);
    int ignored = 0;
    child_.measure(orientation, width, minimum, natural, ignored, ignored);
}

void WidthLimit::size_allocate_vfunc(int width, int height, int baseline) {
    const int childWidth = std::min(width, maximum_);
    int x = 0;
    switch (child_.get_halign()) {
    case Gtk::Align::CENTER:
        x = (width - childWidth) / 2;
        break;
    case Gtk::Align::END:
        x = width - childWidth;
        break;
    default:
        break;
    }
    child_.size_allocate(Gtk::Allocation(x, 0, childWidth, height), baseline);
}

}  // namespace nalvo::ui
