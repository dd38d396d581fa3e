// The selection of the main window: the shown mailbox, the selected rows, the
// message commands act on and the anchor of range selections.

#include "state/AppState.h"

#include "labels/LabelTree.h"

#include <algorithm>
#include <unordered_map>

namespace nalvo::state {

namespace {

using Kind = model::MailboxSelection::Kind;
using model::MailMessage;

// The stable sort keeps messages with equal dates in their incoming order.
std::vector<MailMessage> newestFirst(std::vector<MailMessage> messages) {
    std::stable_sort(messages.begin(), messages.end(),
                     [](const MailMessage& a, const MailMessage& b) { return a.sortDate() > b.sortDate(); });
    return messages;
}

}  // namespace

void MailboxList::selectMailbox(model::MailboxSelection selection) {
    if (owner_.showsSettings.get()) {
        // The saved selection belongs to the mailbox that was shown before Settings, so it is
        // dropped and restoreSelectionAfterSettings() will have nothing to bring back.
        selectionBeforeSettings.set(std::nullopt);
        owner_.showsSettings.set(false);
    }
    if (owner_.search().isSearchActive.get()) owner_.search().endSearch(false);
    // All selection state is cleared before the mailbox changes, so no ID of the old list is
    // looked up against the new one. Writing the fields directly avoids the early return of
    // selectMessages() for an empty set.
    selectedMessageIDs.set({});
    lastSelectedMessageID.set(std::nullopt);
    selectionAnchorMessageID.set(std::nullopt);
    owner_.reading().threadMessages.set({});
    stickyReadMessageIDs.set({});
    filterKeptMessageIDs.set({});
    mailboxSelection.set(std::move(selection));
    owner_.mailSync().loadMoreFailed.set(false);
    mailColumnFocus.set(MailColumnFocus::sidebar);
    // Must follow the assignment of mailboxSelection, so that the reload works on the new mailbox.
    reloadMailbox();

    // Labels and the unified system mailboxes are synced on demand; inboxes, Unread
    // and Snoozed are kept current by the inbox syncs.
    switch (mailboxSelection.get().kind()) {
        case Kind::label:
        case Kind::starred:
        case Kind::drafts:
        case Kind::sent:
        case Kind::trash:
        case Kind::archive:
        case Kind::important:
        case Kind::spam:
            // Until this first sync is in, the list shows what the store had: what
            // the sync adds is the mailbox's own mail, not new mail. Its rebuild is
            // taken as the mailbox's first, which highlights nothing.
            lastReloadedMailbox.set(std::nullopt);
            // The sync is started as a separate task and not awaited, so the stored rows can be
            // shown while it runs.
            spawn(owner_.scheduler(), owner_.mailSync().syncSelectedMailbox(false));
            break;
        default:
            break;
    }
}

// Central entry for selecting rows: it updates the last selected row, the anchor, the focus and
// the search history together. An empty set is ignored while rows are selected, so code that wants
// to clear the selection writes the fields itself.
void MailboxList::selectMessages(std::set<UUID> ids, bool keepsAnchor) {
    if (ids.empty() && !selectedMessageIDs.get().empty()) return;
    // Has to be worked out before selectedMessageIDs is replaced below.
    std::set<UUID> added;
    for (const auto& id : ids)
        if (!selectedMessageIDs.get().contains(id)) added.insert(id);
    // A query counts as used once a new row is picked from its results; narrowing an existing
    // selection doesn't record it.
    if (owner_.search().isSearchActive.get() && !added.empty()) {
        owner_.search().recordRecentSearch(owner_.search().searchQuery.get());
        owner_.search().searchSuggestionsDismissed.set(true);
    }
    if (!added.empty()) {
        // This is the lowest new ID in set order, not the topmost row. A caller that knows the
        // exact row sets it afterwards, as moveMessageSelection() does.
        lastSelectedMessageID.set(*added.begin());
    } else if (lastSelectedMessageID.get() && !ids.contains(*lastSelectedMessageID.get())) {
        // The last selected row was just deselected, so another one takes over: going from {a, b}
        // with b last to {a} makes a the last one.
        lastSelectedMessageID.set(ids.empty() ? std::nullopt : std::optional<UUID>(*ids.begin()));
    }
    selectedMessageIDs.set(ids);
    // Runs after the last selected ID is updated, because updateSelectionAnchor() may fall back to
    // it. Range extension passes keepsAnchor so that the fixed end stays put.
    if (!keepsAnchor) updateSelectionAnchor(ids, added);
    // Picking a row leaves Settings, and the selection saved for the return is void because this
    // one replaces it.
    if (!ids.empty()) {
        selectionBeforeSettings.set(std::nullopt);
        owner_.showsSettings.set(false);
        mailColumnFocus.set(MailColumnFocus::messageList);
    }
    // One row of Drafts reopens the draft instead of showing a conversation.
    if (mailboxSelection.get().systemLabelId() == "DRAFT" && ids.size() == 1 && lastSelectedMessageID.get()) {
        // This doesn't depend on the row being newly added, so selecting the same draft again
        // opens it again. If the message can't be found, nothing opens.
        if (auto message = findMessage(*lastSelectedMessageID.get()))
            spawn(owner_.scheduler(), owner_.reading().openDraft(std::move(*message)));
    }
}

// Chooses the row from which the next range selection starts. The cases are tried in order, from
// keeping the present anchor to falling back on the last selected row.
void MailboxList::updateSelectionAnchor(const std::set<UUID>& ids, const std::set<UUID>& added) {
    if (ids.empty()) {
        selectionAnchorMessageID.set(std::nullopt);
        return;
    }
    std::vector<UUID> heads;
    for (const auto& thread : visibleThreads()) heads.push_back(thread.messages.front().id);
    const auto& anchor = selectionAnchorMessageID.get();
    const bool anchorSelected = anchor && ids.contains(*anchor);
    // A block that still contains the anchor is an ordinary range, so the anchor stays: rows 2 to
    // 5 selected from row 2 keep row 2.
    if (anchorSelected && ui::isContiguousSelection(ids, heads)) return;
    if (ids.size() == 1) {
        selectionAnchorMessageID.set(*ids.begin());
    } else if (!added.empty()) {
        // A row added apart from the others becomes the new start: with row 2 selected, adding row
        // 9 moves the anchor to row 9.
        selectionAnchorMessageID.set(*added.begin());
    } else if (anchorSelected) {
        // A row was taken out of a range but the anchor remains: removing row 4 from rows 2 to 5
        // keeps the anchor at row 2.
        return;
    } else {
        // The anchor itself was deselected, so the last selected row replaces it.
        selectionAnchorMessageID.set(lastSelectedMessageID.get() ? lastSelectedMessageID.get()
                                                                 : std::optional<UUID>(*ids.begin()));
    }
}

// Restores the rule that an anchor is one of the selected rows after the selection was changed by
// other means. Without an anchor it does nothing.
void MailboxList::validateSelectionAnchor() {
    const auto& anchor = selectionAnchorMessageID.get();
    if (anchor && !selectedMessageIDs.get().contains(*anchor))
        selectionAnchorMessageID.set(lastSelectedMessageID.get());
}

// Tests the first message of each thread, the one whose ID stands for the row. An ID from deeper
// in a thread gives false here but true in isMessageInVisibleThreads().
bool MailboxList::isVisibleThreadHead(const UUID& messageID) const {
    return std::ranges::any_of(
        visibleThreads(), [&](const model::MailThread& thread) { return thread.messages.front().id == messageID; });
}

bool MailboxList::isMessageInVisibleThreads(const UUID& messageID) const {
    return std::ranges::any_of(visibleThreads(), [&](const model::MailThread& thread) {
        return std::ranges::any_of(thread.messages, [&](const auto& message) { return message.id == messageID; });
    });
}

void MailboxList::restoreSelectionAfterSettings() {
    if (!selectionBeforeSettings.get()) return;
    // A copy is needed because the next line clears the value it comes from.
    const SelectionBeforeSettings saved = *selectionBeforeSettings.get();
    selectionBeforeSettings.set(std::nullopt);
    std::set<UUID> kept;
    for (const auto& id : saved.ids)
        if (isMessageInVisibleThreads(id)) kept.insert(id);
    // Set directly because selectMessages() would also record a search, move the focus or open a
    // draft, none of which is wanted when returning from Settings.
    selectedMessageIDs.set(kept);
    if (saved.lastID && kept.contains(*saved.lastID)) {
        lastSelectedMessageID.set(saved.lastID);
    } else {
        // The earlier last row is gone, so any kept row stands in, or none if nothing was kept.
        lastSelectedMessageID.set(kept.empty() ? std::nullopt : std::optional<UUID>(*kept.begin()));
    }
    selectionAnchorMessageID.set(lastSelectedMessageID.get());
}

// With several rows selected no single message is meant, so the result is empty;
// lastSelectedMessage() still gives one in that case.
std::optional<model::MailMessage> MailboxList::selectedMessage() const {
    if (selectedMessageIDs.get().size() > 1) return std::nullopt;
    return lastSelectedMessage();
}

std::optional<model::MailMessage> MailboxList::lastSelectedMessage() const {
    const auto& id = lastSelectedMessageID.get();
    if (!id) return std::nullopt;
    const auto& open = owner_.reading().threadMessages.get();
    // Without an open conversation the message has to be looked up by its ID.
    if (open.empty()) return findMessage(*id);
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (it->id == *id) return *it;
    // The selected ID isn't part of the open conversation, so its newest message is used. open is
    // not empty here, and on equal dates the earlier entry wins.
    const MailMessage* newest = &open.front();
    for (const auto& message : open)
        if (message.sortDate() > newest->sortDate()) newest = &message;
    return *newest;
}

// Searches the lists in memory first, with search results leading while a search is active, and
// asks the store last. A store error is reported as "not found", so callers have one failure case
// to handle.
std::optional<model::MailMessage> MailboxList::findMessage(const UUID& messageID) const {
    if (owner_.search().isSearchActive.get()) {
        for (const auto& thread : owner_.search().searchThreads.get())
            for (const auto& message : thread.messages)
                if (message.id == messageID) return message;
    }
    for (const auto& message : messages.get())
        if (message.id == messageID) return message;
    for (const auto& message : owner_.reading().threadMessages.get())
        if (message.id == messageID) return message;
    try {
        return owner_.messageStore().fetchMessage(messageID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Oldest first returns the open conversation as it stands, so it relies on threadMessages being
// held in that order.
std::vector<model::MailMessage> MailboxList::orderedThreadMessages() const {
    if (owner_.preferences().threadMessageOrder.get() == model::ThreadMessageOrder::oldestFirst)
        return owner_.reading().threadMessages.get();
    return newestFirst(owner_.reading().threadMessages.get());
}

std::vector<model::MailMessage> MailboxList::messagesInThread(const UUID& messageID) const {
    // If the message is in the open conversation, that copy is used and the store isn't asked.
    if (std::ranges::any_of(owner_.reading().threadMessages.get(),
                            [&](const MailMessage& m) { return m.id == messageID; }))
        return orderedThreadMessages();
    auto message = findMessage(messageID);
    if (!message) return {};
    std::vector<MailMessage> conversation;
    try {
        conversation = owner_.messageStore().threadMessages(message->accountId, message->gmailThreadId);
    } catch (const std::exception&) {
        conversation.clear();
    }
    // Covers both a store error and a thread the store doesn't have: a message that was found
    // yields at least itself.
    if (conversation.empty()) conversation = {*message};
    if (owner_.preferences().threadMessageOrder.get() == model::ThreadMessageOrder::oldestFirst) return conversation;
    return newestFirst(std::move(conversation));
}

// Gathers the messages a command applies to, limited to the account of the given message. The
// result can be empty if none of the selected conversations belongs to that account.
std::vector<model::MailMessage> MailboxList::selectedConversationMessages(const model::MailMessage& message) const {
    // The messages of the selected conversations as the list shows them.
    std::vector<MailMessage> selected;
    for (const auto& thread : visibleThreads()) {
        if (!selectedMessageIDs.get().contains(thread.messages.front().id)) continue;
        selected.insert(selected.end(), thread.messages.begin(), thread.messages.end());
    }
    // No visible row is selected, so the command applies to the given message alone.
    if (selected.empty()) return {message};
    std::vector<MailMessage> sameAccount;
    std::ranges::copy_if(selected, std::back_inserter(sameAccount),
                         [&](const MailMessage& m) { return m.accountId == message.accountId; });
    return sameAccount;
}

void MessageActions::requestLabelPicker(LabelPickerRequest::Kind kind) {
    auto message = owner_.mailboxList().lastSelectedMessage();
    if (!message) return;
    // The counter lives as long as the program, so asking twice for the same message and kind
    // still gives two different requests.
    static std::uint64_t sequence = 0;
    labelPickerRequest.set(LabelPickerRequest{kind, message->id, ++sequence});
}

void MessageActions::requestBulkTrash() {
    // Mail shown in the trash can't be moved there again, so no confirmation is requested for it.
    if (owner_.mailboxList().selectedMessageIDs.get().empty() ||
        owner_.mailboxList().mailboxSelection.get().systemLabelId() == "TRASH")
        return;
    showsBulkTrashConfirmation.set(true);
}

// Drafts stay in their account, a transfer needs a second account as its target, and none is
// offered while a sync is running.
bool MessageActions::canTransferMessage(const model::MailMessage& message) const {
    if (std::ranges::find(message.labelIds, "DRAFT") != message.labelIds.end()) return false;
    const bool otherAccount =
        std::ranges::any_of(owner_.accountList().accounts.get(),
                            [&](const model::MailAccount& account) { return account.id != message.accountId; });
    return otherAccount && !owner_.mailSync().isSyncing.get();
}

void MessageActions::dismissBulkTrashConfirmation() {
    // Writes just when the dialog is open, so a repeated dismissal changes no state.
    if (showsBulkTrashConfirmation.get()) showsBulkTrashConfirmation.set(false);
}

}  // namespace nalvo::state
