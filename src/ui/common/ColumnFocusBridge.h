#pragma once

#include "ui/common/ViewLifetime.h"
#include "viewrules/common/FocusToken.h"

#include <gtkmm/listbox.h>
#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>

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
    // A list of rows made by the owner; rows that cannot be selected are only focused.
    explicit ColumnFocusBridge(Gtk::ListBox& list);
    ~ColumnFocusBridge();
    ColumnFocusBridge(const ColumnFocusBridge&) = delete;
    ColumnFocusBridge& operator=(const ColumnFocusBridge&) = delete;

    void update(std::int64_t focusToken, std::int64_t preferredRow, bool shouldSelectRow, bool scrollToTop,
                const std::function<void()>& onApplied);

private:
    void applyFocus(std::int64_t preferredRow, bool shouldSelectRow, bool scrollToTop);
    std::int64_t rowCount() const;
    Gtk::ScrolledWindow* scroller() const;
    // Rows that just arrived are laid out in the coming frame, and until then the list
    // keeps its old place: the top is set on the frames after it.
    void scrollToTopAfterLayout();
    void stopScrolling();

    Gtk::Widget& list_;
    Gtk::ListView* listView_ = nullptr;
    Gtk::ListBox* listBox_ = nullptr;
    std::function<Gtk::Widget*(guint)> rowWidget_;
    FocusTokenGate gate_;
    guint scrollTick_ = 0;
    Gtk::ScrolledWindow* ticking_ = nullptr;
    int scrollFrames_ = 0;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
