/*
 * Lays out child widgets so that they wrap onto further lines instead of widening their parent. In
 * each container measuring and allocation share the same placement rules, so the height asked for
 * at a width fits the lines later drawn at it. Sizes are taken afresh from the children on every
 * pass and nothing is cached, so a change in a child needs no bookkeeping here. Both containers
 * adopt children with set_parent and leave letting go of them to the ChildRelease helpers.
 */
#include "ui/common/WrapBox.h"

#include "ui/common/ChildRelease.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace nalvo::ui {

void wrapAnywhere(Gtk::Label& label) {
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    PangoAttrList* current = gtk_label_get_attributes(label.gobj());
    // The list GTK hands back belongs to the label and is null when no attributes were set, so the
    // change is made on a copy or a new list. The label takes its own reference, which is why ours
    // is dropped at the end.
    PangoAttrList* attributes = current ? pango_attr_list_copy(current) : pango_attr_list_new();
    pango_attr_list_change(attributes, pango_attr_insert_hyphens_new(FALSE));
    gtk_label_set_attributes(label.gobj(), attributes);
    pango_attr_list_unref(attributes);
}

namespace {

struct Widths {
    int minimum = 0;
    int natural = 0;
};

// Measured with no height given (-1). Raising natural to at least minimum lets callers rely on
// natural >= minimum.
Widths widthsOf(const Gtk::Widget& child) {
    Widths widths;
    int ignored = 0;
    child.measure(Gtk::Orientation::HORIZONTAL, -1, widths.minimum, widths.natural, ignored, ignored);
    widths.natural = std::max(widths.natural, widths.minimum);
    return widths;
}

int heightFor(const Gtk::Widget& child, int width) {
    int minimum = 0, natural = 0, ignored = 0;
    child.measure(Gtk::Orientation::VERTICAL, width, minimum, natural, ignored, ignored);
    return std::max(minimum, natural);
}

}  // namespace

WrapBox::WrapBox(int spacing, int lineSpacing) : spacing_(spacing), lineSpacing_(lineSpacing) {
    releaseChildrenOnDispose(*this);
}

WrapBox::~WrapBox() { releaseChildren(*this); }

void WrapBox::append(Gtk::Widget& child) {
    child.set_parent(*this);
    queue_resize();
}

void WrapBox::remove(Gtk::Widget& child) {
    // A widget held by another parent is left alone: unparenting it here would pull it out of that
    // one.
    if (child.get_parent() != this) return;
    child.unparent();
    queue_resize();
}

Gtk::SizeRequestMode WrapBox::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

// With both spacings 6 and width 100, children 40, 50 and 30 wide and 20 high go as follows: the
// first at x 0, the second at 46 (it ends at 96), and the third would end at 132, so it starts a
// new line at x 0, y 26.
std::vector<WrapBox::Placed> WrapBox::place(int width) const {
    std::vector<Placed> placed;
    int x = 0, y = 0, lineHeight = 0;
    std::size_t lineStart = 0;
    // A line's height is known only once its last child is placed, so the whole line gets its
    // tallest child's height here, from lineStart on.
    const auto endLine = [&] {
        for (std::size_t i = lineStart; i < placed.size(); ++i) placed[i].height = lineHeight;
        lineStart = placed.size();
    };
    for (auto* child = const_cast<WrapBox*>(this)->get_first_child(); child; child = child->get_next_sibling()) {
        if (!child->get_visible()) continue;
        const auto widths = widthsOf(*child);
        // A child with minimum 50 and natural 200 is shown 120 wide in a width of 120, but still
        // 50 wide in a width of 30.
        const int shown = width < 0 ? widths.natural : std::max(widths.minimum, std::min(widths.natural, width));
        // Without x > 0, a child too wide for the line would leave an empty line above itself.
        if (width >= 0 && x > 0 && x + shown > width) {
            endLine();
            y += lineHeight + lineSpacing_;
            x = 0;
            lineHeight = 0;
        }
        const int height = heightFor(*child, shown);
        placed.push_back({child, x, y, shown, height});
        lineHeight = std::max(lineHeight, height);
        x += shown + spacing_;
    }
    endLine();
    return placed;
}

void WrapBox::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                            int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    minimum = natural = 0;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        int count = 0;
        for (auto* child = get_first_child(); child; child = child->get_next_sibling()) {
            if (!child->get_visible()) continue;
            const auto widths = widthsOf(*child);
            minimum = std::max(minimum, widths.minimum);
            // Spacing is added only between shown children, so the natural width is that of all of
            // them on one line.
            natural += widths.natural + (count++ > 0 ? spacing_ : 0);
        }
        return;
    }
    for (const auto& placed : place(forSize)) minimum = std::max(minimum, placed.y + placed.height);
    natural = minimum;
}

void WrapBox::size_allocate_vfunc(int width, int, int) {
    for (const auto& placed : place(width))
        placed.child->size_allocate(Gtk::Allocation(placed.x, placed.y, placed.width, placed.height), -1);
}

LeadingTrailingRow::LeadingTrailingRow(Gtk::Widget& leading, Gtk::Widget& trailing, int spacing, int lineSpacing)
    : leading_(leading), trailing_(trailing), spacing_(spacing), lineSpacing_(lineSpacing) {
    leading_.set_parent(*this);
    trailing_.set_parent(*this);
    releaseChildrenOnDispose(*this);
}

LeadingTrailingRow::~LeadingTrailingRow() { releaseChildren(*this); }

// The leading child's minimum counts here, not its natural width, because it shrinks before the
// row wraps. With a leading minimum of 80, spacing 10 and a trailing natural width of 60, the row
// stays on one line at 150 and wraps at 149.
bool LeadingTrailingRow::wrapsAt(int width) const {
    if (!trailing_.get_visible() || width < 0) return false;
    return widthsOf(leading_).minimum + spacing_ + widthsOf(trailing_).natural > width;
}

Gtk::SizeRequestMode LeadingTrailingRow::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void LeadingTrailingRow::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                       int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    const auto leading = widthsOf(leading_);
    const bool hasTrailing = trailing_.get_visible();
    const auto trailing = hasTrailing ? widthsOf(trailing_) : Widths{};
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // No sum here: the two can sit under each other, so the wider one decides. A hidden
        // trailing child counts as zero.
        minimum = std::max(leading.minimum, trailing.natural);
        natural = leading.natural + (hasTrailing ? spacing_ + trailing.natural : 0);
        return;
    }
    // Measured at the width the allocation gives it: a wrapping child beside the trailing
    // one is narrower, so taller, than on a line of its own.
    const int leadingHeight = heightFor(leading_, forSize < 0 ? leading.natural : leadingWidthAt(forSize));
    const int trailingHeight = hasTrailing ? heightFor(trailing_, trailing.natural) : 0;
    minimum = natural = wrapsAt(forSize) ? leadingHeight + lineSpacing_ + trailingHeight
                                         : std::max(leadingHeight, trailingHeight);
}

int LeadingTrailingRow::leadingWidthAt(int width) const {
    const auto leading = widthsOf(leading_);
    if (!trailing_.get_visible() || wrapsAt(width)) return std::max(width, leading.minimum);
    // With a leading child of minimum 80 and natural 200, spacing 10 and a trailing child 60 wide,
    // a line of 180 leaves it 110.
    return std::max(leading.minimum, std::min(leading.natural, width - spacing_ - widthsOf(trailing_).natural));
}

void LeadingTrailingRow::size_allocate_vfunc(int width, int height, int) {
    const int leadingWidth = leadingWidthAt(width);
    if (!trailing_.get_visible()) {
        leading_.size_allocate(Gtk::Allocation(0, 0, leadingWidth, height), -1);
        return;
    }
    const int trailingWidth = widthsOf(trailing_).natural;
    if (wrapsAt(width)) {
        const int leadingHeight = heightFor(leading_, leadingWidth);
        leading_.size_allocate(Gtk::Allocation(0, 0, leadingWidth, leadingHeight), -1);
        const int top = leadingHeight + lineSpacing_;
        // The height given may be less than where the second line starts, and a negative height
        // must not reach the child.
        trailing_.size_allocate(Gtk::Allocation(0, top, trailingWidth, std::max(0, height - top)), -1);
        return;
    }
    leading_.size_allocate(Gtk::Allocation(0, 0, leadingWidth, height), -1);
    trailing_.size_allocate(Gtk::Allocation(width - trailingWidth, 0, trailingWidth, height), -1);
}

}  // namespace nalvo::ui
