#include "ui/common/ColumnFocusBridge.h"

#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/selectionmodel.h>

namespace nalvo::ui {

ColumnFocusBridge::ColumnFocusBridge(Gtk::ListView& list, std::function<Gtk::Widget*(guint)> rowWidget)
    : list_(list), rowWidget_(std::move(rowWidget)) {}

void ColumnFocusBridge::update(std::int64_t focusToken, std::int64_t preferredRow, bool shouldSelectRow,
                               bool scrollToTop, const std::function<void()>& onApplied) {
    if (!gate_.accept(focusToken)) return;
    if (onApplied) onApplied();
    // A newer request replaces one not yet applied.
    lifetime_.reset();
    lifetime_.idle([this, preferredRow, shouldSelectRow, scrollToTop] {
        applyFocus(preferredRow, shouldSelectRow, scrollToTop);
    });
}

void ColumnFocusBridge::applyFocus(std::int64_t preferredRow, bool shouldSelectRow, bool scrollToTop) {
    if (shouldSelectRow && list_.get_root()) list_.grab_focus();
    auto model = list_.get_model();
    const auto count = model ? static_cast<std::int64_t>(g_list_model_get_n_items(G_LIST_MODEL(model->gobj()))) : 0;
    const auto row = columnFocusRow(preferredRow, scrollToTop, count);
    if (!row) return;
    const auto position = static_cast<guint>(*row);
    if (shouldSelectRow) model->select_item(position, true);
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(list_.get_parent());
    if (scrollToTop && scroller) {
        auto adjustment = scroller->get_vadjustment();
        adjustment->set_value(adjustment->get_lower());
    } else {
        list_.activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(position));
    }
    if (!shouldSelectRow) return;
    // Keyboard focus goes to the row's item, once the scroll has bound it.
    lifetime_.idle([this, position] {
        Gtk::Widget* widget = rowWidget_ ? rowWidget_(position) : nullptr;
        if (widget && widget->get_parent())
            widget->get_parent()->grab_focus();
        else
            list_.grab_focus();
    });
}

}  // namespace nalvo::ui
