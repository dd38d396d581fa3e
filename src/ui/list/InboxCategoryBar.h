#pragma once

#include <gtkmm/box.h>
#include <gtkmm/separator.h>
#include <gtkmm/widget.h>

#include "state/InboxCategory.h"

#include <cstdint>
#include <map>
#include <optional>

#include <vector>

namespace nalvo::state {
class MailboxList;
class PreferencesState;
}

namespace nalvo::list {

// The strip of inbox category buttons. Shows the row with titles when it fits the
// width, else the row of symbols and count badges.
class InboxCategoryBar : public Gtk::Box {
public:
    InboxCategoryBar(state::MailboxList& list, state::PreferencesState& preferences);
    // Rebuilds the buttons from the state object.
    void refresh();
    // Whether the titled row is the one on show (for tests).
    bool showsTitles() const;

private:
    class FittingRow;
    // What the buttons show; they are rebuilt only when it changes.
    struct Shown {
        std::vector<state::InboxCategory> categories;
        state::InboxCategory selected;
        std::map<state::InboxCategory, std::int64_t> counts;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    std::optional<Shown> shown_;
    state::MailboxList& list_;
    state::PreferencesState& preferences_;
    FittingRow* row_ = nullptr;
    Gtk::Separator divider_;
};

}  // namespace nalvo::list
