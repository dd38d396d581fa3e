#pragma once

#include "model/MailMessage.h"
#include "state/AppState.h"
#include "viewrules/pickers/PickerRules.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::ui {

// What the pickers read of the state's selection now. `rowConversation`: opened from
// a row outside the selection, which is all the picker acts on.
pickers::SelectionFacts pickerSelectionFacts(state::AppState& state,
                                             std::optional<std::vector<model::MailMessage>> rowConversation);
// The notice when the selection spans accounts, else none.
std::optional<std::string> pickerAccountsNotice(state::AppState& state, const model::MailMessage& anchor,
                                                const pickers::SelectionFacts& facts);

// The key a picker reacts to, if it is one.
std::optional<pickers::PickerKey> pickerKey(guint keyval);

// The caption lines above a picker's search: counts in the secondary style, the
// accounts notice in orange.
Gtk::Widget* makePickerHeader(const std::vector<std::string>& counts, const std::optional<std::string>& notice);

// A search row: the entry (its clear icon shows while it holds any text).
Gtk::SearchEntry* makePickerSearch(const std::string& placeholder, const std::string& name);

// One row of a picker list.
struct PickerRowSpec {
    std::string id;
    std::string symbol;
    bool symbolIsAccent = false;
    std::string title;
    std::optional<std::string> subtitle;
    bool showsCheck = false;  // a check mark at the end
    bool highlighted = false;
};

// A scrolled list of picker rows (at most 360 high) or, when empty, a secondary
// text at least 80 high. Rows are found by their id.
class PickerList : public Gtk::Box {
public:
    PickerList();
    void setRows(const std::vector<PickerRowSpec>& rows, const std::string& emptyText);
    // Gives the row keyboard focus and scrolls it into view; none takes it off the rows.
    void focusRow(const std::optional<std::string>& id);
    std::optional<std::string> focusedRowID() const;
    bool rowHasFocus() const { return focusedRowID().has_value(); }
    void setOnRowClicked(std::function<void(const std::string&)> clicked) { clicked_ = std::move(clicked); }
    Gtk::ListBox& list() { return list_; }

private:
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    Gtk::Label empty_;
    std::vector<std::string> ids_;
    std::function<void(const std::string&)> clicked_;
};

}  // namespace nalvo::ui
