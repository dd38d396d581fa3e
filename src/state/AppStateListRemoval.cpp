// Taking conversations out of the shown list before Gmail answers, and moving the
// selection to the conversation that takes their place.

#include "state/AppState.h"

#include <algorithm>
#include <unordered_set>

namespace nalvo::state {

namespace {

// The rows as the list shows them.
std::vector<model::MailThread> shownThreads(const AppState& state) { return state.visibleThreads(); }

// One selected message is enough for the whole conversation to count as selected.
bool holdsSelected(const model::MailThread& thread, const std::set<UUID>& selected) {
    return std::ranges::any_of(thread.messages, [&](const auto& message) { return selected.contains(message.id); });
}

}  // namespace

// Works in three steps: decide whether the shown mailbox loses these conversations at all, choose
// the row to select next, then drop the rows from both lists and move the selection.
void AppState::removeThreadsFromList(const std::vector<model::MailMessage>& messages,
                                     const std::optional<std::set<std::string>>& removedLabelIds) {
    const model::MailboxSelection& shown = mailboxSelection.get();
    // Given label ids mean the conversations lose just those labels. They leave the list only if
    // it shows one of those labels, and search results stay as they are. Without label ids, the
    // rows leave every mailbox but Trash.
    if (removedLabelIds) {
        if (isSearchActive.get()) return;
        const auto listed = shown.gmailLabelIds();
        if (std::ranges::none_of(listed, [&](const auto& id) { return removedLabelIds->contains(id); })) return;
    } else if (shown.systemLabelId() == "TRASH") {
        return;
    }

    // Keys join account and Gmail thread, so a single message is enough to remove its whole
    // conversation, and several messages of one conversation give one key.
    std::unordered_set<std::string> keys;
    for (const auto& message : messages)
        keys.insert(model::MailThread::conversationKey(message.accountId, message.gmailThreadId));
    if (keys.empty()) return;
    auto isRemoved = [&](const model::MailThread& thread) { return keys.contains(thread.id); };

    // The next selection is chosen from the rows as shown before anything changes.
    const auto& visible = shownThreads(*this);
    const auto& selected = selectedMessageIDs.get();
    bool affected = std::ranges::any_of(visible, [&](const auto& t) { return isRemoved(t) && holdsSelected(t, selected); });
    std::optional<model::MailThread> next;
    if (affected) {
        const auto first = std::ranges::find_if(visible, isRemoved);
        // The row that moves up into the first gap is selected next. Removing B from A, B, C, D
        // gives position 1, which is C in the remaining rows; removing D gives position 3, past
        // the end, so the last row, C, is taken.
        const auto position = static_cast<std::size_t>(first - visible.begin());
        std::vector<const model::MailThread*> remaining;
        for (const auto& thread : visible)
            if (!isRemoved(thread)) remaining.push_back(&thread);
        if (position < remaining.size()) next = *remaining[position];
        else if (!remaining.empty()) next = *remaining.back();
    }

    // Takes the list by value and edits the copy, so each list is replaced by one set call.
    auto without = [&](std::vector<model::MailThread> list) {
        std::erase_if(list, isRemoved);
        return list;
    };
    // One animated change: the list plays it as the rows leave.
    threadsChangeAnimation_ = listAnimation(reduceMotion.get());
    threads.set(without(threads.get()));
    searchThreads.set(without(searchThreads.get()));
    // Cleared at once, so later changes to the lists do not pick up this animation.
    threadsChangeAnimation_.reset();

    if (!affected) return;
    if (!next) {
        selectedMessageIDs.set({});
        lastSelectedMessageID.set(std::nullopt);
        selectionAnchorMessageID.set(std::nullopt);
        return;
    }
    const UUID id = next->messages.front().id;
    selectedMessageIDs.set({id});
    lastSelectedMessageID.set(id);
    selectionAnchorMessageID.set(id);
}

// Takes one conversation out of the selection and repairs the last and anchor ids that pointed
// into it.
void AppState::deselectThreadMessages(const model::MailThread& thread) {
    for (const auto& message : thread.messages) {
        if (selectedMessageIDs.get().contains(message.id))
            selectedMessageIDs.modify([&](std::set<UUID>& ids) { ids.erase(message.id); });
    }
    const auto& last = lastSelectedMessageID.get();
    if (last && std::ranges::any_of(thread.messages, [&](const auto& message) { return message.id == *last; })) {
        const auto& remaining = selectedMessageIDs.get();
        // Falls back to the smallest remaining id in set order, or to none when nothing is left.
        lastSelectedMessageID.set(remaining.empty() ? std::nullopt : std::optional<UUID>(*remaining.begin()));
    }
    const auto& anchor = selectionAnchorMessageID.get();
    // Must follow the repair of the last id above, because the anchor takes over that value, which
    // may be none.
    if (anchor && !selectedMessageIDs.get().contains(*anchor)) selectionAnchorMessageID.set(lastSelectedMessageID.get());
}

}  // namespace nalvo::state
