#pragma once

#include <gtkmm/box.h>
#include <gtkmm/separator.h>
#include <gtkmm/widget.h>

#include <vector>

namespace nalvo::state {
class AppState;
}

namespace nalvo::list {

// The strip of inbox category buttons. Shows the row with titles when it fits the
// width, else the row of symbols and count badges.
class InboxCategoryBar : public Gtk::Box {
public:
    explicit InboxCategoryBar(state::AppState& state);
    // Rebuilds the buttons from the state object.
    void refresh();
    // Whether the titled row is the one on show (for tests).
    bool showsTitles() const;

private:
    class FittingRow;
    state::AppState& state_;
    FittingRow* row_ = nullptr;
    Gtk::Separator divider_;
};

}  // namespace nalvo::list
