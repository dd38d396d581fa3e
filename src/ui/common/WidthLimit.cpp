#include "ui/common/WidthLimit.h"

#include <algorithm>

namespace nalvo::ui {

WidthLimit::WidthLimit(Gtk::Widget& child, int maximum, int minimum)
    : maximum_(maximum), minimum_(std::min(minimum, maximum)) {
    child.set_parent(*this);
    // Let go of the child when GTK disposes of us: the C++ destructor of a managed
    // widget runs only after GTK has finalized it.
    signal_destroy().connect([this] { releaseChild(); });
}

WidthLimit::~WidthLimit() { releaseChild(); }

// Through GTK, not a C++ reference: the child may be a member of an owner whose
// C++ object is already gone.
void WidthLimit::releaseChild() {
    if (GtkWidget* self = GTK_WIDGET(gobj()))
        if (GtkWidget* child = gtk_widget_get_first_child(self)) gtk_widget_unparent(child);
}

Gtk::SizeRequestMode WidthLimit::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void WidthLimit::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                               int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    minimum = natural = 0;
    const auto* child = get_first_child();
    if (!child) return;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        int childMinimum = 0, childNatural = 0, ignored = 0;
        child->measure(orientation, forSize, childMinimum, childNatural, ignored, ignored);
        minimum = std::clamp(childMinimum, minimum_, maximum_);
        natural = std::clamp(childNatural, minimum, maximum_);
        return;
    }
    const int width = forSize < 0 ? -1 : std::min(forSize, maximum_);
    int ignored = 0;
    child->measure(orientation, width, minimum, natural, ignored, ignored);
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
