/*
 * Works out which mailboxes a set of messages can be moved to, and keeps the state of a searchable
 * list from which one label is chosen. The chosen label and the focused row are separate: moving
 * the focus leaves the choice alone until Enter on a row takes that row over and asks to confirm.
 * A new search text adjusts both, so that neither keeps pointing at a row the list has lost. The
 * label to move to is looked up in the filtered list at the time of asking.
 */
#include "viewrules/pickers/MovePickerModel.h"

#include "labels/LabelDisplay.h"
#include "state/MailboxRules.h"

#include <algorithm>
#include <set>

namespace nalvo::pickers {

namespace {

bool carries(const model::MailMessage& message, std::string_view labelID) {
    return std::ranges::find(message.labelIds, labelID) != message.labelIds.end();
}

}  // namespace

std::vector<state::MoveToMailbox> visibleMailboxes(const std::vector<model::MailMessage>& targets) {
    using state::MoveToMailbox;
    // The union over the messages: one message with a label is enough for the tests on `all`. The
    // star test needs the opposite, whether at least one message lacks the label, and so looks at
    // each message.
    std::set<std::string> all;
    for (const auto& message : targets) all.insert(message.labelIds.begin(), message.labelIds.end());
    const bool inbox = all.contains("INBOX"), trash = all.contains("TRASH");
    const bool someUnstarred = std::ranges::any_of(targets, [](const auto& m) { return !carries(m, "STARRED"); });
    std::vector<MoveToMailbox> shown;
    for (const auto box : state::allMoveToMailboxes) {
        bool show = false;
        switch (box) {
            // For one message in the inbox and another in the trash, both Inbox and Archive are
            // shown, while Trash and Starred are not.
            case MoveToMailbox::inbox: show = !inbox || trash; break;
            case MoveToMailbox::archive: show = inbox; break;
            case MoveToMailbox::starred: show = someUnstarred && !trash; break;
            case MoveToMailbox::sent: show = state::canReturnToSent(targets); break;
            case MoveToMailbox::spam: show = !all.contains("SPAM"); break;
            case MoveToMailbox::trash: show = !trash; break;
        }
        if (show) shown.push_back(box);
    }
    return shown;
}

// `labels_` is declared before `applied_` and so is filled first; appliedLabels must read the
// member, since the parameter has been moved from by then.
MovePickerModel::MovePickerModel(std::vector<model::MailLabel> labels, const model::MailMessage& anchor)
    : labels_(std::move(labels)), applied_(ui::appliedLabels(anchor, labels_)) {
    // The first applied label is chosen from the start; with none applied nothing is chosen and
    // canMove is false.
    if (!applied_.empty()) selected_ = applied_.front().gmailLabelId;
}

std::vector<model::MailLabel> MovePickerModel::filteredLabels() const {
    const std::string query = trimmed(searchText_);
    std::vector<model::MailLabel> rows;
    if (query.empty()) {
        // Applied labels lead and the others follow in list order, matched by id so that none of
        // the applied ones appears twice. Labels A, B, C with C applied give C, A, B.
        rows = applied_;
        for (const auto& label : labels_)
            if (std::ranges::none_of(applied_, [&](const auto& a) { return a.gmailLabelId == label.gmailLabelId; }))
                rows.push_back(label);
        return rows;
    }
    // A search goes through `labels_` directly, so its hits are in list order without the applied
    // ones in front.
    std::ranges::copy_if(labels_, std::back_inserter(rows),
                         [&](const model::MailLabel& label) { return containsIgnoringCase(label.name, query); });
    return rows;
}

LabelRowTitles MovePickerModel::rowTitles(const model::MailLabel& label) const {
    return labelRowTitles(label, searchText_);
}

std::vector<std::string> MovePickerModel::filteredIDs() const {
    std::vector<std::string> ids;
    for (const auto& label : filteredLabels()) ids.push_back(label.gmailLabelId);
    return ids;
}

void MovePickerModel::setSearchText(std::string text) {
    searchText_ = std::move(text);
    const auto ids = filteredIDs();
    focus.keepInList(ids);
    // A choice that the search filtered out passes to the first hit, or to none when nothing
    // matches. If nothing was chosen before, nothing gets chosen here.
    if (selected_ && !PickerListFocus::position(ids, *selected_))
        selected_ = ids.empty() ? std::nullopt : std::optional(ids.front());
}

std::optional<model::MailLabel> MovePickerModel::labelToMove() const {
    if (!selected_) return std::nullopt;
    // The loop keeps the temporary list alive while it runs, and the label is returned as a copy.
    // The lookup is needed because `select` takes any id without checking it against the list.
    for (auto& label : filteredLabels())
        if (label.gmailLabelId == *selected_) return label;
    return std::nullopt;
}

KeyOutcome MovePickerModel::handleKey(PickerKey key, bool shift, PickerFocusPlace place) {
    if (key == PickerKey::escape) return KeyOutcome::cancel;
    const auto ids = filteredIDs();
    if (place == PickerFocusPlace::searchField && ((key == PickerKey::tab && !shift) || key == PickerKey::down)) {
        focus.focusFirst(ids);
        return KeyOutcome::handled;
    }
    if (place == PickerFocusPlace::row) {
        if (!focus.focusedID) return KeyOutcome::unhandled;
        const auto at = PickerListFocus::position(ids, *focus.focusedID);
        if (!at) return KeyOutcome::unhandled;
        switch (key) {
            case PickerKey::up:
            case PickerKey::down:
                focus.move(ids, key == PickerKey::up ? -1 : 1);
                return KeyOutcome::handled;
            case PickerKey::tab:
                // There is no footer stop here, so Tab beyond either end of the list returns to
                // the search field. In a list of one row both directions do so.
                if ((shift && *at == 0) || (!shift && *at + 1 == ids.size())) {
                    focus.focusedID.reset();
                    focus.searchFocused = true;
                } else {
                    focus.move(ids, shift ? -1 : 1);
                }
                return KeyOutcome::handled;
            case PickerKey::enter:
                // The choice must be set before confirming, so that labelToMove gives the focused
                // row and not the earlier choice.
                selected_ = *focus.focusedID;
                return KeyOutcome::confirm;
            default:
                return KeyOutcome::unhandled;
        }
    }
    // Outside the rows Enter confirms the existing choice, provided that the list still shows it.
    if (key == PickerKey::enter && place != PickerFocusPlace::cancelButton)
        return labelToMove() ? KeyOutcome::confirm : KeyOutcome::unhandled;
    return KeyOutcome::unhandled;
}

}  // namespace nalvo::pickers
