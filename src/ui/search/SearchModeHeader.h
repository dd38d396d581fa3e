#pragma once

#include "ui/common/IconButton.h"
#include "ui/common/ViewLifetime.h"
#include "ui/common/WidthLimit.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

namespace nalvo::state {
class SearchState;
class MailboxList;
}

namespace nalvo::ui {

// The message list's header while a search is active: "Search", the query chip that
// reopens the panel on it, the progress of Gmail's search and the button that ends
// the search. While the panel is open only the title shows.
class SearchModeHeader : public Gtk::Box {
public:
    SearchModeHeader(state::SearchState& search, state::MailboxList& list);

    void refresh();
    // Ends the search and brings back the mailbox from before it.
    void closeSearch();

    Gtk::Button& queryChip() { return chip_; }
    Gtk::Label& queryText() { return chipText_; }
    Gtk::Spinner& spinner() { return spinner_; }
    IconButton& closeButton() { return close_; }

private:
    state::SearchState& search_;
    state::MailboxList& list_;
    Gtk::Label title_{"Search"};
    Gtk::Button chip_;
    Gtk::Box chipContent_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image chipSymbol_;
    Gtk::Label chipText_;
    WidthLimit chipWidth_{chip_, 360};
    Gtk::Spinner spinner_;
    IconButton close_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
