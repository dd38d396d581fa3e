/*
 * Tracks which labels are ticked over a group of messages and turns key presses into ticks, focus
 * moves or a request to confirm. Two id sets carry the state: the ticks at the start, fixed by the
 * constructor, and the pending ticks that toggling changes. Whether there is anything to apply,
 * and which labels to add or remove, follows from comparing the two. Rows, focus moves and key
 * handling work on the list narrowed by the current search text, which is computed anew for each
 * call.
 */
#include "viewrules/pickers/LabelPickerModel.h"

#include "labels/LabelDisplay.h"

#include <algorithm>

namespace nalvo::pickers {

namespace {

bool carries(const model::MailMessage& message, const std::string& labelID) {
    return std::ranges::find(message.labelIds, labelID) != message.labelIds.end();
}

}  // namespace

LabelPickerModel::LabelPickerModel(std::vector<model::MailLabel> labels, std::vector<model::MailMessage> targets)
    : labels_(std::move(labels)), targets_(std::move(targets)) {
    // Ticked at first: the labels every target carries.
    if (!targets_.empty())
        for (const auto& label : labels_)
            if (coverage(label.gmailLabelId) == LabelCoverage::all) initial_.insert(label.gmailLabelId);
    // Both sets start equal, so canApply is false until a toggle makes them differ, and false
    // again once the toggle is undone.
    pending_ = initial_;
}

std::vector<model::MailLabel> LabelPickerModel::filteredLabels() const {
    // A search of white space alone trims to nothing and shows the whole list; labelRowTitles
    // trims as well, so titles and list agree on whether a search is on.
    const std::string query = trimmed(searchText_);
    if (query.empty()) return labels_;
    std::vector<model::MailLabel> kept;
    std::ranges::copy_if(labels_, std::back_inserter(kept), [&](const model::MailLabel& label) {
        return containsIgnoringCase(label.name, query) || containsIgnoringCase(ui::labelLeafName(label.name), query);
    });
    return kept;
}

LabelRowTitles labelRowTitles(const model::MailLabel& label, std::string_view searchText) {
    if (!trimmed(searchText).empty()) return {label.name, std::nullopt};
    LabelRowTitles titles{ui::labelLeafName(label.name), std::nullopt};
    if (label.name.find('/') != std::string::npos) titles.path = label.name;
    return titles;
}

LabelRowTitles LabelPickerModel::rowTitles(const model::MailLabel& label) const {
    return labelRowTitles(label, searchText_);
}

void LabelPickerModel::setSearchText(std::string text) {
    searchText_ = std::move(text);
    // The text has to be stored first, because filteredIDs reads it to find the rows that remain.
    focus.keepInList(filteredIDs());
}

LabelCoverage LabelPickerModel::coverage(const std::string& labelID) const {
    const auto count = std::ranges::count_if(targets_, [&](const auto& message) { return carries(message, labelID); });
    // Tested before the comparison with the size: with no targets both numbers are 0, and the
    // label would otherwise count as carried by all.
    if (count == 0) return LabelCoverage::none;
    return static_cast<std::size_t>(count) == targets_.size() ? LabelCoverage::all : LabelCoverage::partial;
}

std::string LabelPickerModel::rowSymbol(const std::string& labelID) const {
    // A pending tick comes before coverage, so a partly carried label shows the check mark once
    // ticked and goes back to the minus when unticked.
    if (pending_.contains(labelID)) return "checkmark.circle.fill";
    if (coverage(labelID) == LabelCoverage::partial) return "minus.circle";
    return "circle";
}

void LabelPickerModel::togglePending(const std::string& labelID) {
    // `erase` returns how many ids it removed; 0 means the label was not ticked, so it is ticked
    // now.
    if (!pending_.erase(labelID)) pending_.insert(labelID);
}

LabelEdits LabelPickerModel::edits() const {
    LabelEdits edits;
    // set_difference needs both ranges in the same order, which std::set provides. With initial
    // {A, B} and pending {B, C}, `add` becomes {C} and `remove` becomes {A}.
    std::ranges::set_difference(pending_, initial_, std::inserter(edits.add, edits.add.end()));
    std::ranges::set_difference(initial_, pending_, std::inserter(edits.remove, edits.remove.end()));
    return edits;
}

std::vector<std::string> LabelPickerModel::filteredIDs() const {
    std::vector<std::string> ids;
    for (const auto& label : filteredLabels()) ids.push_back(label.gmailLabelId);
    return ids;
}

void LabelPickerModel::focusFirstLabel() {
    // The footer gives up its focus here because PickerListFocus knows nothing of it; otherwise a
    // row and a button could both be marked as focused.
    footerFocus.reset();
    focus.focusFirst(filteredIDs());
}

void LabelPickerModel::focusLastLabel() {
    footerFocus.reset();
    focus.focusLast(filteredIDs());
}

KeyOutcome LabelPickerModel::handleKey(PickerKey key, bool shift, PickerFocusPlace place) {
    if (key == PickerKey::escape) return KeyOutcome::cancel;
    // Taken once per key press, so the position lookup and the moves below refer to the same list.
    const auto ids = filteredIDs();
    switch (place) {
        case PickerFocusPlace::searchField:
            if ((key == PickerKey::tab && !shift) || key == PickerKey::down) {
                focusFirstLabel();
                return KeyOutcome::handled;
            }
            break;
        case PickerFocusPlace::row: {
            if (!focus.focusedID) return KeyOutcome::unhandled;
            const auto at = PickerListFocus::position(ids, *focus.focusedID);
            // A focused row that the search has filtered out takes no keys.
            if (!at) return KeyOutcome::unhandled;
            switch (key) {
                case PickerKey::space:
                    togglePending(*focus.focusedID);
                    return KeyOutcome::handled;
                case PickerKey::enter:
                    // Without changes Enter on a row is still reported as handled, unlike Enter in
                    // the search field, which falls through to the end and is reported as
                    // unhandled.
                    return canApply() ? KeyOutcome::confirm : KeyOutcome::handled;
                case PickerKey::up:
                case PickerKey::down:
                    focus.move(ids, key == PickerKey::up ? -1 : 1);
                    return KeyOutcome::handled;
                case PickerKey::tab:
                    // Tab walks row by row and leaves the list at its ends: with three rows, Tab
                    // on position 2 goes to Apply and Shift+Tab on position 0 goes to the search
                    // field.
                    if (shift && *at == 0) {
                        focus.focusedID.reset();
                        focus.searchFocused = true;
                    } else if (!shift && *at + 1 == ids.size()) {
                        focus.focusedID.reset();
                        footerFocus = FooterFocus::apply;
                    } else {
                        focus.move(ids, shift ? -1 : 1);
                    }
                    return KeyOutcome::handled;
                // Escape has already returned at the top; the case completes the switch over the
                // keys.
                case PickerKey::escape:
                    break;
            }
            break;
        }
        case PickerFocusPlace::applyButton:
            if (key == PickerKey::tab) {
                if (shift) {
                    focusLastLabel();
                } else {
                    focus.searchFocused = true;
                    footerFocus.reset();
                }
                return KeyOutcome::handled;
            }
            break;
        case PickerFocusPlace::cancelButton:
            if (key == PickerKey::tab) {
                if (shift) focusLastLabel();
                return KeyOutcome::handled;
            }
            break;
        case PickerFocusPlace::elsewhere:
            break;
    }
    // Reached for keys that no place above consumed. Enter on the Cancel button is excluded, so it
    // cannot confirm the edits.
    if (key == PickerKey::enter && place != PickerFocusPlace::cancelButton)
        return canApply() ? KeyOutcome::confirm : KeyOutcome::unhandled;
    return KeyOutcome::unhandled;
}

}  // namespace nalvo::pickers
