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
// of the state object). The owner calls update() on every refresh, after its rows are
// current. A list on screen takes the request at once, so the key typed next reaches
// it; one that is not waits for the next main-loop turn. `onApplied` runs when a new
// token is taken up (owners set their token back to 0 there), after the focus moved
// when it moved at once.
class ColumnFocusBridge {
public:
    // Whether a request moves the keyboard focus only when it also selects the row, or
    // always (a request that keeps a selection of several rows still wants the keys).
    enum class Focus { withSelection, always };

    // `rowWidget` finds the widget bound to a position (the owner's factory knows);
    // without it, or when the row is not bound, the list itself takes focus.
    // `list` outlives the bridge.
    explicit ColumnFocusBridge(Gtk::ListView& list, std::function<Gtk::Widget*(guint)> rowWidget = {},
                               Focus focus = Focus::withSelection);
    // A list of rows made by the owner; rows that cannot be selected are only focused.
    explicit ColumnFocusBridge(Gtk::ListBox& list);
    ~ColumnFocusBridge();
    ColumnFocusBridge(const ColumnFocusBridge&) = delete;
    ColumnFocusBridge& operator=(const ColumnFocusBridge&) = delete;

    void update(std::int64_t focusToken, std::int64_t preferredRow, bool shouldSelectRow, bool scrollToTop,
                const std::function<void()>& onApplied);

private:
    void applyFocus(std::int64_t preferredRow, bool shouldSelectRow, bool scrollToTop);
    // Gives the keyboard to the row at `position` when it has a widget that takes it.
    bool focusRow(guint position);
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
    Focus focus_ = Focus::withSelection;
    FocusTokenGate gate_;
    guint scrollTick_ = 0;
    Gtk::ScrolledWindow* ticking_ = nullptr;
    int scrollFrames_ = 0;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
