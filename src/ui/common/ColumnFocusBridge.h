#pragma once

#include "ui/common/ViewLifetime.h"
#include "viewrules/common/FocusToken.h"

#include <gtkmm/listview.h>

#include <cstdint>
#include <functional>

namespace nalvo::ui {

// Moves keyboard focus, the selected row and the scroll position into a mail column's
// list when the column's focus token asks (the sidebar's or the message list's token
// of the state object). The owner calls update() on every refresh; `onApplied` runs
// at once when a new token is taken up (owners set their token back to 0 there).
// The focus itself moves one main-loop turn later.
class ColumnFocusBridge {
public:
    // `rowWidget` finds the widget bound to a position (the owner's factory knows);
    // without it, or when the row is not bound, the list itself takes focus.
    // `list` outlives the bridge.
    explicit ColumnFocusBridge(Gtk::ListView& list, std::function<Gtk::Widget*(guint)> rowWidget = {});

    void update(std::int64_t focusToken, std::int64_t preferredRow, bool shouldSelectRow, bool scrollToTop,
                const std::function<void()>& onApplied);

private:
    void applyFocus(std::int64_t preferredRow, bool shouldSelectRow, bool scrollToTop);

    Gtk::ListView& list_;
    std::function<Gtk::Widget*(guint)> rowWidget_;
    FocusTokenGate gate_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
