/*
 * Builds a strip of category buttons in two versions, one with titles and one with symbols only,
 * and lets the width decide which is seen. refresh() reads the categories, the selection and the
 * unread counts from the state objects and fills both rows; FittingRow then picks one at each size
 * allocation, so a change of width needs no rebuild. The bar subscribes to no state itself: its
 * owner calls refresh() after a change. A click goes straight to the mailbox list, and the new
 * selection shows at the next refresh().
 */
#include "ui/list/InboxCategoryBar.h"

#include "state/MailboxList.h"
#include "state/PreferencesState.h"
#include "ui/common/ChildRelease.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/list/ListTexts.h"
#include "ui/common/Tooltip.h"

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace nalvo::list {

// Two candidate rows; the first whose natural width fits is shown.
class InboxCategoryBar::FittingRow : public Gtk::Widget {
public:
    FittingRow() {
        titled_.set_parent(*this);
        compact_.set_parent(*this);
        ui::releaseChildrenOnDispose(*this);
    }
    ~FittingRow() override { ui::releaseChildren(*this); }
    Gtk::Box titled_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Box compact_{Gtk::Orientation::HORIZONTAL, 4};
    // Written by size_allocate_vfunc and read by showsTitles(); until the first allocation it
    // stays true whatever the width.
    bool showsTitled_ = true;

protected:
    // Neither row's width depends on its height, which is why measure_vfunc can ignore the size it
    // is offered and pass -1 on.
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        int titledMin = 0, titledNat = 0, compactMin = 0, compactNat = 0, ignored = 0;
        titled_.measure(orientation, -1, titledMin, titledNat, ignored, ignored);
        compact_.measure(orientation, -1, compactMin, compactNat, ignored, ignored);
        minimumBaseline = naturalBaseline = -1;
        if (orientation == Gtk::Orientation::HORIZONTAL) {
            // The compact minimum lets the window shrink past the titled row, while the natural
            // width still asks for room for titles. With a titled natural of 300 and a compact
            // minimum and natural of 120, this reports 120 and 300.
            minimum = compactMin;
            natural = std::max(titledNat, compactNat);
        } else {
            // The taller row sets the height, so swapping rows does not move what lies below the
            // bar.
            minimum = std::max(titledMin, compactMin);
            natural = std::max(titledNat, compactNat);
        }
    }

    void size_allocate_vfunc(int width, int height, int baseline) override {
        int minimum = 0, natural = 0, ignored = 0;
        titled_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        // Compared with the natural width, so titles are never squeezed: at a natural width of
        // 300, a width of 300 shows titles and 299 shows the compact row.
        showsTitled_ = natural <= width;
        titled_.set_child_visible(showsTitled_);
        compact_.set_child_visible(!showsTitled_);
        Gtk::Allocation allocation(0, 0, width, height);
        (showsTitled_ ? titled_ : compact_).size_allocate(allocation, baseline);
    }
};

InboxCategoryBar::InboxCategoryBar(state::MailboxList& list, state::PreferencesState& preferences)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), list_(list), preferences_(preferences) {
    set_name("inbox-category-bar");
    add_css_class("nalvo-category-bar");
    row_ = Gtk::make_managed<FittingRow>();
    row_->set_margin_start(10);
    row_->set_margin_end(10);
    row_->set_margin_top(6);
    row_->set_margin_bottom(6);
    append(*row_);
    append(divider_);
    refresh();
}

bool InboxCategoryBar::showsTitles() const { return row_->showsTitled_; }

void InboxCategoryBar::refresh() {
    const auto selected = list_.selectedInboxCategory();
    // With counts switched off the map is empty: every lookup below gives 0, no badge appears, and
    // changing unread numbers cause no rebuild.
    const auto counts = preferences_.showInboxCategoryCounts.get()
                            ? list_.inboxCategoryUnreadCounts()
                            : std::map<state::InboxCategory, std::int64_t>{};
    const auto categories = list_.visibleInboxCategories();
    Shown shown{categories, selected, counts};
    // On the first call shown_ is empty and equals nothing, so the buttons are built.
    if (shown_ == shown) return;
    // Shown holds copies, so categories and counts remain usable below after this move.
    shown_ = std::move(shown);
    for (auto* box : {&row_->titled_, &row_->compact_}) {
        while (auto* child = box->get_first_child()) box->remove(*child);
    }
    // Both rows are filled because a later allocation may switch between them without a refresh().
    for (const bool titled : {true, false}) {
        auto& box = titled ? row_->titled_ : row_->compact_;
        for (const auto category : categories) {
            const auto found = counts.find(category);
            const std::int64_t count = found == counts.end() ? 0 : found->second;
            const bool isSelected = category == selected;
            auto* button = Gtk::make_managed<Gtk::Button>();
            button->set_name(std::string(titled ? "category-" : "category-compact-") + std::string(state::rawText(category)));
            button->add_css_class("flat");
            button->add_css_class("nalvo-category-button");
            if (isSelected) button->add_css_class("selected-category");
            auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
            auto* icon = Gtk::make_managed<Gtk::Image>();
            icon->set_from_icon_name(ui::symbolicIconName(state::symbol(category)));
            icon->set_pixel_size(12);
            label->append(*icon);
            if (titled) {
                auto* title = Gtk::make_managed<Gtk::Label>(std::string(state::title(category)));
                label->append(*title);
            }
            if (count >= 1) {
                auto* badge = Gtk::make_managed<Gtk::Label>(std::to_string(count));
                badge->add_css_class("nalvo-category-badge");
                badge->add_css_class("numeric");
                label->append(*badge);
            }
            button->set_child(*label);
            // Serves as tooltip and accessible name alike; a compact button has no title of its
            // own to be read out.
            const auto help = categoryHelpText(state::title(category), count);
            ui::setTooltip(*button, help);
            gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, help.c_str(), -1);
            // Set only when true: the buttons are new on each rebuild, so there is no older state
            // to clear.
            if (isSelected) gtk_accessible_update_state(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_STATE_SELECTED, TRUE, -1);
            button->signal_clicked().connect([this, category] { list_.selectInboxCategory(category); });
            box.append(*button);
        }
    }
    row_->queue_resize();
}

}  // namespace nalvo::list
