#include "ui/common/ColumnFocusBridge.h"

#include <glibmm/main.h>
#include <gtkmm/selectionmodel.h>

namespace nalvo::ui {

ColumnFocusBridge::ColumnFocusBridge(Gtk::ListView& list, std::function<Gtk::Widget*(guint)> rowWidget, Focus focus)
    : list_(list), listView_(&list), rowWidget_(std::move(rowWidget)), focus_(focus) {}

ColumnFocusBridge::ColumnFocusBridge(Gtk::ListBox& list) : list_(list), listBox_(&list) {}

ColumnFocusBridge::~ColumnFocusBridge() { stopScrolling(); }

void ColumnFocusBridge::update(std::int64_t focusToken, std::int64_t preferredRow, bool shouldSelectRow,
                               bool scrollToTop, const std::function<void()>& onApplied) {
    if (!gate_.accept(focusToken)) return;
    // A newer request replaces one not yet applied.
    lifetime_.reset();
    // The owner's token goes back to 0 here, and its next request is 1 again, possibly
    // before this view has seen the 0 (its updates are coalesced): the gate forgets
    // the request as the owner does, so that one is not taken for this one.
    const auto acknowledge = [&] {
        if (!onApplied) return;
        onApplied();
        gate_.forget();
    };
    if (list_.get_mapped()) {
        applyFocus(preferredRow, shouldSelectRow, scrollToTop);
        acknowledge();
        return;
    }
    acknowledge();
    lifetime_.idle([this, preferredRow, shouldSelectRow, scrollToTop] {
        applyFocus(preferredRow, shouldSelectRow, scrollToTop);
    });
}

std::int64_t ColumnFocusBridge::rowCount() const {
    if (listView_) {
        auto model = listView_->get_model();
        return model ? static_cast<std::int64_t>(g_list_model_get_n_items(G_LIST_MODEL(model->gobj()))) : 0;
    }
    std::int64_t count = 0;
    while (listBox_->get_row_at_index(static_cast<int>(count))) ++count;
    return count;
}

Gtk::ScrolledWindow* ColumnFocusBridge::scroller() const {
    auto* parent = list_.get_parent();
    if (auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(parent)) return scrolled;
    // A list of rows sits in a viewport inside it.
    return parent ? dynamic_cast<Gtk::ScrolledWindow*>(parent->get_parent()) : nullptr;
}

void ColumnFocusBridge::applyFocus(std::int64_t preferredRow, bool shouldSelectRow, bool scrollToTop) {
    const bool takesFocus = shouldSelectRow || focus_ == Focus::always;
    // Asked of GTK itself: this may run after the window's C++ object was deleted while
    // GTK still holds the window, which a C++ root would bring back to life.
    const bool rooted = gtk_widget_get_root(list_.gobj()) != nullptr;
    if (takesFocus && rooted) list_.grab_focus();
    const auto row = columnFocusRow(preferredRow, scrollToTop, rowCount());
    if (!row) return;
    const auto position = static_cast<guint>(*row);
    Gtk::ListBoxRow* boxRow = listBox_ ? listBox_->get_row_at_index(static_cast<int>(position)) : nullptr;
    if (shouldSelectRow) {
        if (listView_) listView_->get_model()->select_item(position, true);
        else if (boxRow && boxRow->get_selectable()) listBox_->select_row(*boxRow);
    }
    if (scrollToTop && scroller()) {
        scrollToTopAfterLayout();
    } else if (listView_) {
        list_.activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(position));
    } else if (auto* scrolled = scroller(); scrolled && boxRow) {
        graphene_rect_t bounds;
        if (gtk_widget_compute_bounds(GTK_WIDGET(boxRow->gobj()), GTK_WIDGET(list_.gobj()), &bounds))
            scrolled->get_vadjustment()->clamp_page(bounds.origin.y, bounds.origin.y + bounds.size.height);
    }
    if (!takesFocus || !rooted) return;
    // The list has the keys already; the row takes them now when it is bound, else
    // once the scroll has bound it.
    if (focusRow(position)) return;
    lifetime_.idle([this, position] {
        if (!focusRow(position)) list_.grab_focus();
    });
}

bool ColumnFocusBridge::focusRow(guint position) {
    Gtk::Widget* widget = nullptr;
    if (listView_) {
        if (auto* bound = rowWidget_ ? rowWidget_(position) : nullptr) widget = bound->get_parent();
    } else {
        widget = listBox_->get_row_at_index(static_cast<int>(position));
    }
    return widget && widget->get_focusable() && widget->grab_focus();
}

void ColumnFocusBridge::scrollToTopAfterLayout() {
    auto* scrolled = scroller();
    if (!scrolled) return;
    scrollFrames_ = 0;
    if (scrollTick_ && ticking_ == scrolled) return;
    stopScrolling();
    ticking_ = scrolled;
    scrollTick_ = scrolled->add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        ++scrollFrames_;
        auto adjustment = ticking_->get_vadjustment();
        if (scrollFrames_ >= 2 && rowCount() > 0 && adjustment->get_value() != adjustment->get_lower())
            adjustment->set_value(adjustment->get_lower());
        if (scrollFrames_ < 3) return true;
        scrollTick_ = 0;
        ticking_ = nullptr;
        return false;
    });
}

void ColumnFocusBridge::stopScrolling() {
    if (scrollTick_ && ticking_) ticking_->remove_tick_callback(scrollTick_);
    scrollTick_ = 0;
    ticking_ = nullptr;
}

}  // namespace nalvo::ui
