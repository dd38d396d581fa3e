// The visible message list of the state object: the rebuild from the store, the
// list as the view reads it, the read messages kept in the unified Unread mailbox,
// and the feed of the new-mail notifications.

#include "state/AppState.h"

#include "state/ThreadCategory.h"
#include "store/MessageFilter.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace nalvo::state {

namespace {

using model::MailboxSelection;
using model::MailMessage;
using model::MailThread;
using Kind = MailboxSelection::Kind;

// The thread must hold at least one message: front() on an empty vector is undefined.
Instant newestDate(const MailThread& thread) { return thread.messages.front().sortDate(); }

}  // namespace

MailboxList::ListAnimation MailboxList::listAnimation(bool reduceMotion) {
    ListAnimation animation;
    if (reduceMotion) {
        animation.curve = ListAnimation::Curve::linear;
        animation.duration = 0.12;
    } else {
        animation.curve = ListAnimation::Curve::spring;
        animation.response = 0.3;
        animation.dampingFraction = 1.0;
        animation.blendDuration = 0;
    }
    return animation;
}

// Reads the listing, adds the sticky messages, groups the result into `threads`, then brings the
// selection into line with it. What the old list held is recorded first, because animation,
// arrival highlight and scrolling depend on comparing old and new rows.
void MailboxList::reloadMailbox() {
    owner_.mailSync().refreshUnreadInbox();
    if (owner_.search().isSearchActive.get()) {
        // Nothing written since the snapshot was read: it still holds what the store
        // does, and so do the results found in it. Else the local search reads the store
        // again off the main thread and runs again once it arrives.
        owner_.search().refreshSearchSnapshot();
        return;
    }

    const MailboxSelection selection = mailboxSelection.get();
    // False on the first reload and after a switch of mailbox. The new list then replaces the old
    // one without animation, highlight or scroll request.
    const bool sameMailbox = lastReloadedMailbox.get() && *lastReloadedMailbox.get() == selection;
    lastReloadedMailbox.set(selection);
    if (!(sameMailbox && selection.kind() == Kind::unread)) stickyReadMessageIDs.set({});

    // The rest of a first page: the rows shown stay as they are, the others join below them.
    const bool completesFirstPage = std::exchange(firstPageOnly_, false) && sameMailbox;

    std::unordered_set<std::string> oldIDs;
    std::vector<std::string> oldOrder;
    oldOrder.reserve(threads.get().size());
    for (const auto& thread : threads.get()) {
        oldIDs.insert(thread.id);
        oldOrder.push_back(thread.id);
    }
    // Stays empty when the old list was empty, and then no row is highlighted as an arrival.
    std::optional<Instant> oldNewest;
    if (!threads.get().empty()) oldNewest = newestDate(threads.get().front());

    // Step 6: the mailbox's messages, at most the newest 200 (Snoozed: its conversations).
    std::vector<MailMessage> listed;
    try {
        if (selection.kind() == Kind::snoozed) {
            std::unordered_set<UUID> visible;
            for (const auto& account : owner_.profiles().visibleAccounts()) visible.insert(account.id);
            for (const auto& snooze : owner_.actions().snoozes.get()) {
                if (!visible.contains(snooze.accountID)) continue;
                // Caught per conversation, so one that cannot be read does not empty the whole
                // Snoozed list.
                try {
                    auto conversation = owner_.messageStore().threadMessages(snooze.accountID, snooze.gmailThreadId);
                    std::ranges::move(conversation, std::back_inserter(listed));
                } catch (const std::exception&) {
                    // This conversation contributes nothing.
                }
            }
        } else {
            listed = listedMessages(selection, std::nullopt);
        }
    } catch (const std::exception&) {
        listed.clear();
    }
    messages.set(std::move(listed));
    // Has to run between setting `messages` and grouping them, as it tests against that list and
    // appends to it.
    retainStickyReadMessages();

    auto grouped = MailThread::groupMessages(messages.get());
    if (!sameMailbox) {
        threads.set(std::move(grouped));
    } else {
        // Only the conversation IDs and their order count. Going from a, b to a, b with b now read
        // is a plain assignment; going to c, a, b is animated.
        const bool sameOrder = std::ranges::equal(grouped, oldOrder, {}, &MailThread::id);
        if (sameOrder || completesFirstPage) {
            threads.set(std::move(grouped));
        } else {
            // Set just around the assignment, so code that runs while `threads` announces the
            // change can read it, and later plain assignments find none.
            threadsChangeAnimation_ = listAnimation(reduceMotion.get());
            threads.set(std::move(grouped));
            threadsChangeAnimation_.reset();
            if (oldNewest) {
                std::vector<std::string> arrived;
                for (const auto& thread : threads.get()) {
                    // A row has to be both new to the list and newer than the old top row. With
                    // the old top at 10:00, a new conversation from 10:05 is highlighted, but one
                    // from 09:00 that moved up into the limit is not.
                    if (!oldIDs.contains(thread.id) && newestDate(thread) > *oldNewest) arrived.push_back(thread.id);
                }
                highlightNewArrivals(std::move(arrived));
            }
        }
        // Raised only if the top conversation was not listed before; a known one that moves to the
        // top leaves the scroll position alone.
        if (!threads.get().empty() && !oldIDs.contains(threads.get().front().id)) messageListScrollToTopToken.raise();
    }

    owner_.mailSync().updateCanLoadMore();

    // Keep only selected messages that are still listed (before any filter).
    std::unordered_set<UUID> listedIDs;
    for (const auto& thread : threads.get())
        for (const auto& message : thread.messages) listedIDs.insert(message.id);
    std::set<UUID> kept;
    for (const auto& id : selectedMessageIDs.get())
        if (listedIDs.contains(id)) kept.insert(id);
    selectedMessageIDs.set(kept);
    if (lastSelectedMessageID.get() && !kept.contains(*lastSelectedMessageID.get())) {
        // The replacement is the first ID in the set's own order, which need not be the topmost
        // selected row.
        lastSelectedMessageID.set(kept.empty() ? std::nullopt : std::optional<UUID>(*kept.begin()));
    }
    validateSelectionAnchor();

    // Each rebuild feeds the notifications once, after the current operation returns.
    owner_.scheduler_->post([this, alive = std::weak_ptr<int>(owner_.lifetime_)] {
        // The lambda holds a raw `this`, so the weak lifetime has to be tested before any member
        // is touched.
        if (alive.expired()) return;
        spawn(owner_.scheduler(), updateNewMailNotifications());
    });
}

std::vector<MailMessage> MailboxList::listedMessages(const MailboxSelection& selection,
                                                    std::optional<std::size_t> conversations) const {
    // Unset means the selection itself names its account. A set but empty list means that no
    // account qualifies, and the method returns before asking the store.
    std::optional<std::vector<UUID>> accountIDs;
    switch (selection.kind()) {
        case Kind::account:
        case Kind::label:
            break;
        case Kind::allInboxes:
            accountIDs = owner_.mailSync().unifiedInboxAccountIDs();
            break;
        default:
            accountIDs = owner_.profiles().profileAccountIDs();
            break;
    }
    if (accountIDs && accountIDs->empty()) return {};
    const store::MessageFilter filter{selection, std::move(accountIDs)};
    if (conversations) return owner_.messageStore().fetchFirstConversations(filter, mailboxListLimit, *conversations);
    return owner_.messageStore().fetchMessages(filter, mailboxListLimit);
}

// Fills an empty list without the animation, selection and notification steps of reloadMailbox.
// Recording the mailbox and setting firstPageOnly_ lets the next reload of the same mailbox add
// the remaining rows without animation.
void MailboxList::showFirstPage() {
    const MailboxSelection selection = mailboxSelection.get();
    // A page would hold less than these show or count (the category tabs count the
    // unread conversations of the whole list).
    const bool whole = owner_.search().isSearchActive.get() || selection.kind() == Kind::snoozed ||
                       inboxCategoriesActive() || !activeMessageListFilters().empty() ||
                       !stickyReadMessageIDs.get().empty() || !selectedMessageIDs.get().empty() ||
                       !threads.get().empty();
    if (whole) {
        reloadMailbox();
        return;
    }
    std::vector<MailMessage> listed;
    try {
        listed = listedMessages(selection, firstPageConversations);
    } catch (const std::exception&) {
        listed.clear();
    }
    lastReloadedMailbox.set(selection);
    messages.set(std::move(listed));
    threads.set(MailThread::groupMessages(messages.get()));
    firstPageOnly_ = true;
    owner_.mailSync().updateCanLoadMore();
}

// Checks each sticky ID against the store. If X is still listed, Y is read but in the inbox and Z
// is archived, X and Y stay sticky, Y alone is appended, and Z is dropped. An ID whose message is
// missing or cannot be read is dropped too.
void MailboxList::retainStickyReadMessages() {
    if (stickyReadMessageIDs.get().empty()) return;
    std::unordered_set<UUID> listedIDs;
    for (const auto& message : messages.get()) listedIDs.insert(message.id);

    std::set<UUID> keptIDs;
    std::vector<MailMessage> appended;
    for (const auto& id : stickyReadMessageIDs.get()) {
        std::optional<MailMessage> stored;
        try {
            stored = owner_.messageStore().fetchMessage(id);
        } catch (const std::exception&) {
            continue;
        }
        if (!stored) continue;
        // Archived, trashed or moved meanwhile: it leaves the list.
        if (std::ranges::find(stored->labelIds, "INBOX") == stored->labelIds.end()) continue;
        keptIDs.insert(id);
        if (!listedIDs.contains(id)) appended.push_back(std::move(*stored));
    }
    if (!appended.empty()) {
        messages.modify([&](std::vector<MailMessage>& list) { std::ranges::move(appended, std::back_inserter(list)); });
    }
    stickyReadMessageIDs.set(std::move(keptIDs));
}

std::vector<model::MailThread> MailboxList::visibleThreads() const {
    const auto& source = owner_.search().isSearchActive.get() ? owner_.search().searchThreads.get() : threads.get();
    const bool byCategory = inboxCategoriesActive();
    const auto filters = activeMessageListFilters();
    if (!byCategory && filters.empty()) return source;

    const auto categories = visibleInboxCategories();
    const auto chosen = selectedInboxCategory();
    const auto& kept = filterKeptMessageIDs.get();
    std::vector<MailThread> result;
    for (const auto& thread : source) {
        // The category test comes first and has no exception: messages in filterKeptMessageIDs
        // escape the list filters below, not the chosen category.
        if (byCategory && inboxCategoryOfThread(thread, categories) != chosen) continue;
        if (!filters.empty()) {
            const bool isKept = !kept.empty() && std::ranges::any_of(thread.messages, [&](const MailMessage& message) {
                return kept.contains(message.id);
            });
            auto any = [&](bool MailMessage::*flag) {
                return std::ranges::any_of(thread.messages, [&](const MailMessage& message) { return message.*flag; });
            };
            // All active filters must match, but different messages may satisfy them: a
            // conversation with one unread and another starred message passes unread plus starred.
            const bool matches =
                (!filters.contains(MessageListFilter::unread) || any(&MailMessage::isUnread)) &&
                (!filters.contains(MessageListFilter::starred) || any(&MailMessage::isStarred)) &&
                (!filters.contains(MessageListFilter::attachments) || any(&MailMessage::hasAttachments));
            if (!isKept && !matches) continue;
        }
        result.push_back(thread);
    }
    return result;
}

// Reads its own listing, so the feed does not depend on the shown mailbox or a search. After a
// failed read the hook, if set, is still called, with an empty listing and the synced accounts.
Task<void> MailboxList::updateNewMailNotifications() {
    std::vector<MailMessage> listing;
    try {
        auto accountIDs = owner_.mailSync().unifiedInboxAccountIDs();
        if (!accountIDs.empty()) {
            listing = owner_.messageStore().fetchMessages(
                store::MessageFilter{MailboxSelection(Kind::allInboxes), std::move(accountIDs)}, notificationFeedLimit);
        }
    } catch (const std::exception&) {
        listing.clear();
    }
    // A stored sync time means a sync of the account went through to its end.
    std::set<UUID> synced;
    for (const auto& account : owner_.accountList().accounts.get())
        if (account.lastSyncAt) synced.insert(account.id);
    if (owner_.hooks_.postNewMailNotifications)
        co_await owner_.hooks_.postNewMailNotifications(std::move(listing), std::move(synced));
}

}  // namespace nalvo::state
