#include "ui/common/WidthLimit.h"

#include "ui/common/ChildRelease.h"

#include <algorithm>

namespace nalvo::ui {

WidthLimit::WidthLimit(Gtk::Widget& child, int maximum, int minimum)
    : maximum_(maximum), minimum_(std::min(minimum, maximum)) {
    child.set_parent(*this);
    releaseChildrenOnDispose(*this);
}

WidthLimit::~WidthLimit() { releaseChildren(*this); }

Gtk::SizeRequestMode WidthLimit::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void WidthLimit::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                               int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    minimum = natural = 0;
    const auto* child = get_first_child();
    if (!child) return;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // Height-for-width: the width never depends on a height. A box that passes its
        // height here would otherwise get a wrapping label's width for that height,
        // one letter per line when the height is a tall one.
        int childMinimum = 0, childNatural = 0, ignored = 0;
        child->measure(orientation, -1, childMinimum, childNatural, ignored, ignored);
        minimum = std::clamp(childMinimum, minimum_, maximum_);
        natural = std::clamp(childNatural, minimum, maximum_);
        return;
    }
    int ignored = 0;
    if (forSize >= 0) {
        child->measure(orientation, std::min(forSize, maximum_), minimum, natural, ignored, ignored);
        return;
    }
    // No width given: the minimum height is the one at our narrowest, the natural
    // height the one at our natural width (the child's own answer would assume a
    // width wider than we ever give it).
    int childMinimum = 0, childNatural = 0;
    child->measure(Gtk::Orientation::HORIZONTAL, -1, childMinimum, childNatural, ignored, ignored);
    const int narrowest = std::clamp(childMinimum, minimum_, maximum_);
    const int widest = std::clamp(childNatural, narrowest, maximum_);
    child->measure(orientation, narrowest, minimum, ignored, ignored, ignored);
    child->measure(orientation, widest, ignored, natural, ignored, ignored);
    natural = std::max(natural, minimum);
}

void WidthLimit::size_allocate_vfunc(int width, int height, int baseline) {
    auto* child = get_first_child();
    if (!child) return;
    const int childWidth = std::min(width, maximum_);
    int x = 0;
    switch (child->get_halign()) {
    case Gtk::Align::CENTER:
        x = (width - childWidth) / 2;
        break;
    case Gtk::Align::END:
        x = width - childWidth;
        break;
    default:
        break;
    }
    child->size_allocate(Gtk::Allocation(x, 0, childWidth, height), baseline);
}

}  // namespace nalvo::ui
