// The selection of the main window: the shown mailbox, the selected rows, the
// message commands act on and the anchor of range selections.

#include "state/AppState.h"

#include <algorithm>
#include <unordered_map>

namespace nalvo::state {

namespace {

// Every id occurs in `order` and their positions form one unbroken run.
bool isContiguousSelection(const std::set<UUID>& ids, const std::vector<UUID>& order) {
    if (ids.empty()) return true;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (ids.contains(order[i])) positions.push_back(i);
    // Fewer positions than ids means that some id is not in the order at all, so the selection
    // cannot be one run.
    if (positions.size() != ids.size()) return false;
    // Positions 2, 3, 4 give 4 - 2 + 1 = 3 and match the count; 2 and 4 give 3 against a count of
    // 2, a gap.
    return positions.back() - positions.front() + 1 == positions.size();
}

}  // namespace

// Everything tied to the old mailbox is emptied before the new one is set, and the reload comes
// last so that it works from the new selection. An active search is ended first.
void AppState::selectMailbox(model::MailboxSelection selection) {
    if (showsSettings.get()) {
        selectionBeforeSettings.set(std::nullopt);
        showsSettings.set(false);
    }
    if (isSearchActive.get()) endSearch(false);
    selectedMessageIDs.set({});
    lastSelectedMessageID.set(std::nullopt);
    selectionAnchorMessageID.set(std::nullopt);
    threadMessages.set({});
    stickyReadMessageIDs.set({});
    filterKeptMessageIDs.set({});
    mailboxSelection.set(std::move(selection));
    loadMoreFailed.set(false);
    mailColumnFocus.set(MailColumnFocus::sidebar);
    reloadMailbox();
}

// An empty set is ignored while something is selected; selectMailbox empties the fields directly
// instead. What remains is compared with the current selection to find the newly added ids, so the
// stored set must not be replaced before that.
void AppState::selectMessages(std::set<UUID> ids, bool keepsAnchor) {
    if (ids.empty() && !selectedMessageIDs.get().empty()) return;
    std::set<UUID> added;
    for (const auto& id : ids)
        if (!selectedMessageIDs.get().contains(id)) added.insert(id);
    if (isSearchActive.get() && !added.empty()) {
        recordRecentSearch(searchQuery.get());
        searchSuggestionsDismissed.set(true);
    }
    // With A and B selected, a new set of B and C adds C, which becomes the last selected. If
    // nothing was added and the last selected id dropped out, the first remaining id in set order
    // takes its place.
    if (!added.empty()) {
        lastSelectedMessageID.set(*added.begin());
    } else if (lastSelectedMessageID.get() && !ids.contains(*lastSelectedMessageID.get())) {
        lastSelectedMessageID.set(ids.empty() ? std::nullopt : std::optional<UUID>(*ids.begin()));
    }
    selectedMessageIDs.set(ids);
    // This follows the update of lastSelectedMessageID, which the anchor falls back on.
    if (!keepsAnchor) updateSelectionAnchor(ids, added);
    if (!ids.empty()) {
        selectionBeforeSettings.set(std::nullopt);
        showsSettings.set(false);
        mailColumnFocus.set(MailColumnFocus::messageList);
    }
}

void AppState::updateSelectionAnchor(const std::set<UUID>& ids, const std::set<UUID>& added) {
    if (ids.empty()) {
        selectionAnchorMessageID.set(std::nullopt);
        return;
    }
    std::vector<UUID> heads;
    // Only the first message of a thread stands for its row, so each visible thread must hold at
    // least one message.
    for (const auto& thread : visibleThreads()) heads.push_back(thread.messages.front().id);
    const auto& anchor = selectionAnchorMessageID.get();
    const bool anchorSelected = anchor && ids.contains(*anchor);
    // A range growing or shrinking around its anchor keeps it; otherwise extending a range would
    // move its fixed end.
    if (anchorSelected && isContiguousSelection(ids, heads)) return;
    if (ids.size() == 1) {
        // With rows A to D, anchor A and a new selection of A and C, the run is broken and C was
        // added, so C becomes the anchor. If ids were only removed, a still selected anchor stays.
        selectionAnchorMessageID.set(*ids.begin());
    } else if (!added.empty()) {
        selectionAnchorMessageID.set(*added.begin());
    } else if (anchorSelected) {
        return;
    } else {
        selectionAnchorMessageID.set(lastSelectedMessageID.get() ? lastSelectedMessageID.get()
                                                                 : std::optional<UUID>(*ids.begin()));
    }
}

// An anchor that left the selection falls back to the last selected message, which may be unset.
void AppState::validateSelectionAnchor() {
    const auto& anchor = selectionAnchorMessageID.get();
    if (anchor && !selectedMessageIDs.get().contains(*anchor)) selectionAnchorMessageID.set(lastSelectedMessageID.get());
}

bool AppState::isVisibleThreadHead(const UUID& messageID) const {
    return std::ranges::any_of(visibleThreads(),
                               [&](const model::MailThread& thread) { return thread.messages.front().id == messageID; });
}

// Unlike isVisibleThreadHead, this also finds messages that are not the first of their thread.
bool AppState::isMessageInVisibleThreads(const UUID& messageID) const {
    return std::ranges::any_of(visibleThreads(), [&](const model::MailThread& thread) {
        return std::ranges::any_of(thread.messages, [&](const auto& message) { return message.id == messageID; });
    });
}

}  // namespace nalvo::state
