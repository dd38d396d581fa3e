#pragma once

#include "model/MailLabel.h"
#include "model/MailMessage.h"
#include "state/MoveToMailbox.h"
#include "viewrules/pickers/LabelPickerModel.h"
#include "viewrules/pickers/PickerRules.h"

#include <optional>
#include <string>
#include <vector>

namespace nalvo::pickers {

// The mailbox rows that make sense for the messages, in table order.
std::vector<state::MoveToMailbox> visibleMailboxes(const std::vector<model::MailMessage>& targets);

// The move popover's view state: the label list (applied labels first), the chosen
// label, the search and the keyboard focus.
class MovePickerModel {
public:
    // `labels`: the account's user labels in list order; `anchor`: whose labels count
    // as applied.
    MovePickerModel(std::vector<model::MailLabel> labels, const model::MailMessage& anchor);

    const std::vector<model::MailLabel>& appliedLabels() const { return applied_; }
    bool hasLabels() const { return !labels_.empty(); }
    std::vector<model::MailLabel> filteredLabels() const;
    LabelRowTitles rowTitles(const model::MailLabel& label) const;
    const std::string& searchText() const { return searchText_; }
    void setSearchText(std::string text);

    const std::optional<std::string>& selectedLabelID() const { return selected_; }
    void select(const std::string& labelID) { selected_ = labelID; }
    bool canMove() const { return selected_.has_value(); }
    // The chosen label when the list still shows it.
    std::optional<model::MailLabel> labelToMove() const;

    KeyOutcome handleKey(PickerKey key, bool shift, PickerFocusPlace place);

    PickerListFocus focus;

private:
    std::vector<std::string> filteredIDs() const;

    std::vector<model::MailLabel> labels_, applied_;
    std::string searchText_;
    std::optional<std::string> selected_;
};

}  // namespace nalvo::pickers
