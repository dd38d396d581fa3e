#pragma once

#include "model/MailLabel.h"
#include "model/MailMessage.h"
#include "viewrules/pickers/PickerRules.h"

#include <optional>
#include <string_view>
#include <set>
#include <string>
#include <vector>

namespace nalvo::pickers {

enum class LabelCoverage { none, partial, all };

// The label changes the user made: ticked from unticked, and the reverse.
struct LabelEdits {
    std::set<std::string> add, remove;
    bool empty() const { return add.empty() && remove.empty(); }
    friend bool operator==(const LabelEdits&, const LabelEdits&) = default;
};

// A row's two title lines.
struct LabelRowTitles {
    std::string title;
    std::optional<std::string> path;  // the full name below the leaf, when nested
    friend bool operator==(const LabelRowTitles&, const LabelRowTitles&) = default;
};

// A label row's titles: while searching the full name alone, else the leaf with the
// full name below it when nested.
LabelRowTitles labelRowTitles(const model::MailLabel& label, std::string_view searchText);

// The label picker's view state: which of the account's user labels are ticked over
// the affected messages, the search and the keyboard focus.
class LabelPickerModel {
public:
    enum class FooterFocus { cancel, apply };

    // `labels`: the account's user labels in list order; `targets`: the affected messages.
    LabelPickerModel(std::vector<model::MailLabel> labels, std::vector<model::MailMessage> targets);

    const std::vector<model::MailLabel>& labels() const { return labels_; }
    const std::vector<model::MailMessage>& targets() const { return targets_; }
    std::vector<model::MailLabel> filteredLabels() const;
    LabelRowTitles rowTitles(const model::MailLabel& label) const;
    const std::string& searchText() const { return searchText_; }
    void setSearchText(std::string text);

    LabelCoverage coverage(const std::string& labelID) const;
    bool isTicked(const std::string& labelID) const { return pending_.contains(labelID); }
    // "checkmark.circle.fill" (accent), "minus.circle" or "circle".
    std::string rowSymbol(const std::string& labelID) const;
    void togglePending(const std::string& labelID);
    const std::set<std::string>& pendingLabelIDs() const { return pending_; }
    bool canApply() const { return pending_ != initial_; }
    // Only what was changed: a label on some targets and left alone is in neither set.
    LabelEdits edits() const;

    // Keys, with where they were pressed; `confirm` asks for Apply, `cancel` to close.
    KeyOutcome handleKey(PickerKey key, bool shift, PickerFocusPlace place);

    PickerListFocus focus;
    std::optional<FooterFocus> footerFocus;

private:
    std::vector<std::string> filteredIDs() const;
    void focusFirstLabel();
    void focusLastLabel();

    std::vector<model::MailLabel> labels_;
    std::vector<model::MailMessage> targets_;
    std::string searchText_;
    std::set<std::string> pending_, initial_;
};

}  // namespace nalvo::pickers
