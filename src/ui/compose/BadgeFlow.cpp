/*
 * Measures and places the children of a wrapping row. GTK asks measure_vfunc() first and
 * size_allocate_vfunc() afterwards; both collect the sizes of the laid-out children through
 * childSizes() and leave the line breaking to layout_, so the two agree on where a line ends.
 * Nothing is kept between the calls, and a changed child list only needs queue_resize().
 */
#include "ui/compose/BadgeFlow.h"

#include "ui/common/ChildRelease.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace nalvo::ui {

namespace {

// A popover hangs off the flow (the completion list) but takes no place in it.
bool isLaidOut(const Gtk::Widget& child) {
    return child.get_visible() && !GTK_IS_POPOVER(const_cast<GtkWidget*>(child.gobj()));
}

}  // namespace

BadgeFlow::BadgeFlow(compose::TokenFlowLayout layout) : layout_(layout) {
    set_overflow(Gtk::Overflow::HIDDEN);
    releaseChildrenOnDispose(*this);
}

BadgeFlow::~BadgeFlow() { releaseChildren(*this); }

void BadgeFlow::append(Gtk::Widget& child) {
    child.set_parent(*this);
    queue_resize();
}

void BadgeFlow::insertBefore(Gtk::Widget& child, Gtk::Widget& sibling) {
    child.insert_before(*this, sibling);
    queue_resize();
}

void BadgeFlow::remove(Gtk::Widget& child) {
    if (child.get_parent() != this) return;
    child.unparent();
    queue_resize();
}

Gtk::SizeRequestMode BadgeFlow::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

// Children are measured at their ideal size only, as the layout asks.
std::vector<compose::TokenFlowLayout::Size> BadgeFlow::childSizes() const {
    std::vector<compose::TokenFlowLayout::Size> sizes;
    for (const Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling()) {
        if (!isLaidOut(*child)) continue;
        int ignored = 0, width = 0, height = 0;
        // The width comes first because the height is then asked for that very width; a child
        // whose text wraps would otherwise report the height of another shape.
        child->measure(Gtk::Orientation::HORIZONTAL, -1, ignored, width, ignored, ignored);
        child->measure(Gtk::Orientation::VERTICAL, width, ignored, height, ignored, ignored);
        sizes.push_back({static_cast<double>(width), static_cast<double>(height)});
    }
    return sizes;
}

void BadgeFlow::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                              int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    const auto sizes = childSizes();
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // Narrower than the widest child only by clipping it.
        double widest = 0;
        for (const auto& size : sizes) widest = std::max(widest, size.width);
        minimum = static_cast<int>(std::ceil(widest));
        // No width limit means one single line, so the natural width is that of all children side
        // by side. The maximum keeps natural from falling below minimum, which GTK does not
        // accept.
        natural = std::max(minimum, static_cast<int>(std::ceil(layout_.sizeThatFits(std::nullopt, sizes).width)));
        return;
    }
    // GTK passes -1 when it has no width in mind; that becomes an empty limit instead of a
    // negative width.
    const std::optional<double> width = forSize >= 0 ? std::optional<double>(forSize) : std::nullopt;
    minimum = natural = static_cast<int>(std::ceil(layout_.sizeThatFits(width, sizes).height));
}

void BadgeFlow::size_allocate_vfunc(int width, int, int) {
    const auto sizes = childSizes();
    const auto placed = layout_.placements(0, 0, width, sizes);
    // Counts laid-out children only, to match `sizes` and `placed`. With three children and the
    // middle one hidden, the third takes entry 1. The skip below must therefore use the same test
    // as childSizes().
    std::size_t index = 0;
    for (Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling()) {
        if (GTK_IS_POPOVER(child->gobj())) {
            // A popover gets no allocation from the flow, but GTK expects its parent to present it
            // again on each allocation so that it follows the parent's new position.
            gtk_popover_present(GTK_POPOVER(child->gobj()));
            continue;
        }
        if (!isLaidOut(*child)) continue;
        const auto& size = sizes[index];
        const auto& point = placed[index++];
        child->size_allocate(Gtk::Allocation(static_cast<int>(point.x), static_cast<int>(point.y),
                                             static_cast<int>(size.width), static_cast<int>(size.height)),
                             -1);
    }
}

}  // namespace nalvo::ui
