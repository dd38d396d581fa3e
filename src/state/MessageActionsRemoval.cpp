// Taking conversations out of the shown list before Gmail answers, and moving the
// selection to the conversation that takes their place.

#include "state/AppState.h"

#include <algorithm>
#include <unordered_set>

namespace nalvo::state {

namespace {

// The rows as the list shows them.
std::vector<model::MailThread> shownThreads(const AppState& state) { return state.mailboxList().visibleThreads(); }

// One selected message is enough; the row need not be selected as a whole.
bool holdsSelected(const model::MailThread& thread, const std::set<UUID>& selected) {
    return std::ranges::any_of(thread.messages, [&](const auto& message) { return selected.contains(message.id); });
}

}  // namespace

// Without label ids the conversations leave whatever is shown, except Trash. With label ids they
// leave only a mailbox that lists one of them: for INBOX the row goes from the Inbox but stays in
// a mailbox that does not list INBOX.
void MessageActions::removeThreadsFromList(const std::vector<model::MailMessage>& messages,
                                           const std::optional<std::set<std::string>>& removedLabelIds) {
    const model::MailboxSelection& shown = owner_.mailboxList().mailboxSelection.get();
    if (removedLabelIds) {
        // Search results stay, since a conversation can match a search whatever labels it loses.
        if (owner_.search().isSearchActive.get()) return;
        const auto listed = shown.gmailLabelIds();
        if (std::ranges::none_of(listed, [&](const auto& id) { return removedLabelIds->contains(id); })) return;
    } else if (shown.systemLabelId() == "TRASH") {
        return;
    }

    // Rows are matched by thread.id, which must have the form conversationKey builds. A single
    // message is enough to remove its whole row.
    std::unordered_set<std::string> keys;
    for (const auto& message : messages)
        keys.insert(model::MailThread::conversationKey(message.accountId, message.gmailThreadId));
    if (keys.empty()) return;
    auto isRemoved = [&](const model::MailThread& thread) { return keys.contains(thread.id); };

    // The next selection is chosen from the rows as shown before anything changes.
    const auto& visible = shownThreads(owner_);
    const auto& selected = owner_.mailboxList().selectedMessageIDs.get();
    // When no leaving row holds a selected message, the selection is left untouched.
    bool affected =
        std::ranges::any_of(visible, [&](const auto& t) { return isRemoved(t) && holdsSelected(t, selected); });
    std::optional<model::MailThread> next;
    if (affected) {
        const auto first = std::ranges::find_if(visible, isRemoved);
        // With rows A B C D, removing B and C gives position 1 in the remaining A D, so D is next.
        // Removing D gives position 3 with three rows left, so the last one, C, is taken.
        const auto position = static_cast<std::size_t>(first - visible.begin());
        std::vector<const model::MailThread*> remaining;
        for (const auto& thread : visible)
            if (!isRemoved(thread)) remaining.push_back(&thread);
        if (position < remaining.size()) next = *remaining[position];
        else if (!remaining.empty()) next = *remaining.back();
    }

    // Filters a copy, so the lists themselves change only through set.
    auto without = [&](std::vector<model::MailThread> list) {
        std::erase_if(list, isRemoved);
        return list;
    };
    // One animated change: the list plays it as the rows leave.
    owner_.mailboxList().threadsChangeAnimation_ = MailboxList::listAnimation(owner_.mailboxList().reduceMotion.get());
    owner_.mailboxList().threads.set(without(owner_.mailboxList().threads.get()));
    owner_.search().searchThreads.set(without(owner_.search().searchThreads.get()));
    // Cleared right away so that later list changes do not inherit this animation.
    owner_.mailboxList().threadsChangeAnimation_.reset();

    if (!affected) return;
    if (!next) {
        owner_.mailboxList().selectedMessageIDs.set({});
        owner_.mailboxList().lastSelectedMessageID.set(std::nullopt);
        owner_.mailboxList().selectionAnchorMessageID.set(std::nullopt);
        return;
    }
    // Relies on each row holding at least one message. The new selection is that single message,
    // not the whole row.
    const UUID id = next->messages.front().id;
    owner_.mailboxList().selectedMessageIDs.set({id});
    owner_.mailboxList().lastSelectedMessageID.set(id);
    owner_.mailboxList().selectionAnchorMessageID.set(id);
}

void MessageActions::deselectThreadMessages(const model::MailThread& thread) {
    for (const auto& message : thread.messages) {
        if (owner_.mailboxList().selectedMessageIDs.get().contains(message.id))
            owner_.mailboxList().selectedMessageIDs.modify([&](std::set<UUID>& ids) { ids.erase(message.id); });
    }
    // Runs after the ids are erased, so the replacement is a message that is still selected. It is
    // the first in UUID order, not the nearest row.
    const auto& last = owner_.mailboxList().lastSelectedMessageID.get();
    if (last && std::ranges::any_of(thread.messages, [&](const auto& message) { return message.id == *last; })) {
        const auto& remaining = owner_.mailboxList().selectedMessageIDs.get();
        owner_.mailboxList().lastSelectedMessageID.set(remaining.empty() ? std::nullopt
                                                                         : std::optional<UUID>(*remaining.begin()));
    }
    // Comes last because a lost anchor takes over the last selected message as just corrected, or
    // nothing when the selection is empty.
    const auto& anchor = owner_.mailboxList().selectionAnchorMessageID.get();
    if (anchor && !owner_.mailboxList().selectedMessageIDs.get().contains(*anchor))
        owner_.mailboxList().selectionAnchorMessageID.set(owner_.mailboxList().lastSelectedMessageID.get());
}

}  // namespace nalvo::state
