/*
 * Lays out a row of controls at whatever width it is given and moves those that do not fit into a
 * menu behind a button at the end. place() decides what fits and records it in each item's
 * overflowed flag; size_allocate_vfunc(), isOverflowed() and overflowMenu() then read that flag.
 * The row hides a control through its child-visible state only, so get_visible() still tells what
 * the caller wants. Controls and button are parented to the row directly, so the row must unparent
 * them itself before it ends.
 */
#include "ui/common/OverflowRow.h"

#include "ui/common/Tooltip.h"

#include <algorithm>

namespace nalvo::ui {

OverflowRow::OverflowRow(int spacing) : spacing_(spacing) {
    set_name("overflow-row");
    more_ = Gtk::make_managed<Gtk::MenuButton>();
    more_->set_name("toolbar-overflow");
    more_->set_icon_name("view-more-symbolic");
    more_->set_has_frame(false);
    more_->set_valign(Gtk::Align::CENTER);
    setTooltip(*more_, "More");
    // The button shows only an icon, so assistive technology needs a spoken name; -1 ends the
    // argument list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(more_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "More", -1);
    // Made when opened: the hidden controls depend on the width at that moment.
    more_->set_create_popup_func([this] { more_->set_menu_model(overflowMenu()); });
    more_->set_parent(*this);
    more_->set_child_visible(false);
    // The children go with the row's own end, which comes before its C++ destructor
    // when the row is managed.
    signal_destroy().connect([this] { unparentChildren(); });
}

OverflowRow::~OverflowRow() { unparentChildren(); }

// Called from the destroy signal and again from the destructor. Emptying items_ and nulling more_
// makes the second call do nothing, and the null is what the layout methods test for.
void OverflowRow::unparentChildren() {
    for (auto& item : items_) item.widget->unparent();
    items_.clear();
    if (more_) more_->unparent();
    more_ = nullptr;
}

void OverflowRow::append(Gtk::Widget& control, std::function<void(const Glib::RefPtr<Gio::Menu>&)> entries) {
    // Inserted before the button, so the child order, and with it the Tab order, follows the order
    // of the calls.
    control.insert_before(*this, *more_);
    items_.push_back({&control, std::move(entries)});
    // Placed at once in the width the row has: a control that will not fit is never
    // shown, not even until the next layout, and what the row holds is known now.
    if (get_width() > 0) place(get_width());
    queue_resize();
}

void OverflowRow::clear() {
    // The list is emptied before any control is unparented, so code that runs during an unparent
    // finds no item pointing to a control that may be gone.
    auto items = std::move(items_);
    items_.clear();
    for (auto& item : items) item.widget->unparent();
    queue_resize();
}

bool OverflowRow::isOverflowed(const Gtk::Widget& control) const {
    const auto found = std::ranges::find_if(items_, [&](const Item& item) { return item.widget == &control; });
    return found != items_.end() && found->overflowed;
}

Glib::RefPtr<Gio::Menu> OverflowRow::overflowMenu() const {
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    // A section is added only when it has rows, so separators at the start, at the end or side by
    // side leave no empty section.
    const auto close = [&] {
        if (section->get_n_items() > 0) menu->append_section(section);
        section = Gio::Menu::create();
    };
    for (const auto& item : items_) {
        // place() passes over a control its caller has hidden, which leaves an old flag on it, so
        // visibility is tested as well.
        if (!item.overflowed || !item.widget->get_visible()) continue;
        if (!item.entries) {
            close();
            continue;
        }
        item.entries(section);
    }
    close();
    return menu;
}

int OverflowRow::naturalWidth(Gtk::Widget& widget) const {
    int minimum = 0, natural = 0, ignored = 0;
    widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    return std::max(minimum, natural);
}

Gtk::SizeRequestMode OverflowRow::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void OverflowRow::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    minimum = natural = 0;
    if (!more_) return;
    int ignored = 0;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // Never wider than the overflow button at the least: the rest can go into it.
        more_->measure(orientation, -1, minimum, ignored, ignored, ignored);
        int shown = 0;
        for (const auto& item : items_) {
            if (!item.widget->get_visible()) continue;
            natural += (shown++ > 0 ? spacing_ : 0) + naturalWidth(*item.widget);
        }
        // GTK requires the natural size to be no smaller than the minimum, which an empty row
        // would otherwise break.
        natural = std::max(natural, minimum);
        return;
    }
    // The height counts overflowed controls and the button too, so it stays the same when a change
    // of width moves controls in or out of the menu.
    for (const auto& item : items_) {
        if (!item.widget->get_visible()) continue;
        int childMinimum = 0, childNatural = 0;
        item.widget->measure(orientation, -1, childMinimum, childNatural, ignored, ignored);
        minimum = std::max(minimum, childMinimum);
        natural = std::max(natural, childNatural);
    }
    int moreMinimum = 0, moreNatural = 0;
    more_->measure(orientation, -1, moreMinimum, moreNatural, ignored, ignored);
    minimum = std::max(minimum, moreMinimum);
    natural = std::max(natural, moreNatural);
}

bool OverflowRow::place(int width) {
    std::vector<int> widths;
    int total = 0;
    int shown = 0;
    for (const auto& item : items_) {
        // Hidden controls get a 0 so that widths keeps the same indexes as items_.
        const int w = item.widget->get_visible() ? naturalWidth(*item.widget) : 0;
        widths.push_back(w);
        if (item.widget->get_visible()) total += (shown++ > 0 ? spacing_ : 0) + w;
    }
    // With spacing 6, three controls of 40 and a button of 30, the total is 132. At width 120 the
    // room is 120 - 30 - 6 = 84: the first control ends at 40, the second would end at 86, so it
    // and the third go into the menu.
    const bool overflows = total > width;
    int ignored = 0, moreWidth = 0;
    more_->measure(Gtk::Orientation::HORIZONTAL, -1, moreWidth, ignored, ignored, ignored);
    // Room for the controls; the overflow button takes the end when some do not fit.
    const int room = overflows ? width - moreWidth - spacing_ : width;
    int x = 0;
    bool full = false;
    std::size_t lastShown = items_.size();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (!item.widget->get_visible()) continue;
        const int start = x == 0 ? 0 : x + spacing_;
        // Once one control fails to fit, all later ones overflow too, even narrow ones, which
        // keeps the order of row and menu.
        full = full || start + widths[i] > room;
        item.overflowed = full;
        if (!full) {
            x = start + widths[i];
            lastShown = i;
        }
    }
    // A separator does not end the row.
    while (lastShown < items_.size() && !items_[lastShown].entries && overflows) {
        // Repeated until the last control shown has entries, as several separators may stand in a
        // row there.
        items_[lastShown].overflowed = true;
        std::size_t previous = items_.size();
        for (std::size_t i = 0; i < lastShown; ++i)
            if (items_[i].widget->get_visible() && !items_[i].overflowed) previous = i;
        lastShown = previous;
    }
    for (auto& item : items_)
        if (item.widget->get_visible()) item.widget->set_child_visible(!item.overflowed);
    more_->set_child_visible(overflows);
    return overflows;
}

void OverflowRow::size_allocate_vfunc(int width, int height, int) {
    if (!more_) return;
    // Decided again for this width; the positions below are then worked out from the flags,
    // because place() may have taken trailing separators out after adding up its own.
    const bool overflows = place(width);
    int x = 0;
    for (auto& item : items_) {
        if (!item.widget->get_visible() || item.overflowed) continue;
        const int w = naturalWidth(*item.widget);
        const int start = x == 0 ? 0 : x + spacing_;
        item.widget->size_allocate(Gtk::Allocation(start, 0, w, height), -1);
        x = start + w;
    }
    if (overflows) {
        int ignored = 0, moreWidth = 0;
        more_->measure(Gtk::Orientation::HORIZONTAL, -1, moreWidth, ignored, ignored, ignored);
        // The button follows the last control shown, not the row's right edge: after one that ends
        // at 40, with spacing 6, it starts at 46.
        more_->size_allocate(Gtk::Allocation(x == 0 ? 0 : x + spacing_, 0, moreWidth, height), -1);
    }
}

}  // namespace nalvo::ui
