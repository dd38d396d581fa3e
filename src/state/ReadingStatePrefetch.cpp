// Prefetching the neighbours' bodies and marking the open conversation read.

#include "state/AppState.h"

#include "base/CancelledError.h"
#include "base/Log.h"
#include "base/Sleep.h"
#include "base/SuspendAwareSleep.h"
#include "gmail/GmailRequestBodies.h"

#include <algorithm>

namespace nalvo::state {

namespace {

// Up to four neighbours are taken, so one prefetch covers at most 4 x 3 = 12 messages.
constexpr std::size_t kMessagesPerNeighbour = 3;
constexpr std::string_view kUnread = "UNREAD";

// The flag and the label say the same thing twice and have to change together. Erasing a label
// that is absent does nothing, so a second call is harmless.
void markRead(model::MailMessage& message) {
    message.isUnread = false;
    std::erase(message.labelIds, std::string(kUnread));
}

}  // namespace

// Replaces the running prefetch with one for up to two conversations on each side of the one
// holding `messageID`. The open conversation itself is not in the list.
void ReadingState::scheduleBodyPrefetch(const UUID& messageID) {
    if (const auto& running = bodyPrefetchTask.get()) running->cancel();

    const auto visible = owner_.mailboxList().visibleThreads();
    const auto position = std::ranges::find_if(visible, [&](const model::MailThread& thread) {
        return std::ranges::any_of(thread.messages, [&](const model::MailMessage& m) { return m.id == messageID; });
    });
    if (position == visible.end()) {
        // In no visible conversation means no neighbours: the task cancelled above is taken out of
        // its slot and no new one starts.
        if (bodyPrefetchTask.get()) bodyPrefetchTask.set(std::nullopt);
        return;
    }
    // Signed, so that the first row minus one is -1 and fails the range test below instead of
    // wrapping to a huge index.
    const auto i = static_cast<std::ptrdiff_t>(position - visible.begin());
    const auto count = static_cast<std::ptrdiff_t>(visible.size());
    std::vector<model::MailMessage> list;
    // Nearest first, the following one before the preceding one: from row 4 of 10 the order is 5,
    // 3, 6, 2; from row 0 it is 1, 2.
    for (const std::ptrdiff_t offset : {1, -1, 2, -2}) {
        const std::ptrdiff_t n = i + offset;
        if (n < 0 || n >= count) continue;
        const auto& neighbour = visible[static_cast<std::size_t>(n)].messages;
        const std::size_t take = std::min(neighbour.size(), kMessagesPerNeighbour);
        list.insert(list.end(), neighbour.begin(), neighbour.begin() + static_cast<std::ptrdiff_t>(take));
    }
    bodyPrefetchTask.set(spawn(owner_.scheduler(), prefetchMessageBodies(std::move(list))));
}

Task<void> ReadingState::prefetchMessageBodies(std::vector<model::MailMessage> list) {
    // Held weakly: the object may be gone after any suspension.
    const std::weak_ptr<int> alive = owner_.lifetime_;
    try {
        // A cancelled wait is swallowed here; the cancellation check in the loop is what ends the
        // task before its first fetch.
        co_await sleepCountingSuspend(prefetchDelay);
    } catch (const CancelledError&) {
    }
    for (const auto& message : list) {
        if (alive.expired()) co_return;
        bool cancelled = false;
        try {
            co_await checkCancellation();
        } catch (const CancelledError&) {
            cancelled = true;
        }
        if (cancelled) co_return;
        // Asked just before each fetch, not when the list was built, so a body cached in the
        // meantime is not fetched again.
        if (freshCachedBody(message)) continue;
        co_await fetchMessageBody(message, false);
    }
}

// The preference is in seconds: negative marks nothing, 0 marks at once, and 3 waits three seconds
// and then marks only a message that is still selected.
Task<void> ReadingState::markReadAfterDelay(UUID messageID) {
    const std::int64_t delay = owner_.preferences().markReadDelay.get();
    if (delay < 0) co_return;
    if (delay > 0) {
        const std::weak_ptr<int> alive = owner_.lifetime_;
        bool cancelled = false;
        try {
            co_await sleepCountingSuspend(std::chrono::seconds(delay));
        } catch (const CancelledError&) {
            cancelled = true;
        }
        // The lifetime is tested before the selection, because `owner_` may be gone once the wait
        // is over.
        if (cancelled || alive.expired() || !owner_.mailboxList().selectedMessageIDs.get().contains(messageID))
            co_return;
    }
    // An opening cancelled on the way (the user moved on) marks nothing.
    bool cancelled = false;
    try {
        co_await checkCancellation();
    } catch (const CancelledError&) {
        cancelled = true;
    }
    if (cancelled) co_return;
    co_await markMessageRead(messageID);
}

// Shows the messages as read first and tells Gmail afterwards; when that fails, the copies in
// `unread` undo the change in the store.
Task<void> ReadingState::markMessageRead(UUID messageID) {
    const auto message = owner_.mailboxList().findMessage(messageID);
    if (!message) co_return;
    std::vector<model::MailMessage> unread;
    // Gmail thread ids belong to one account, so both ids must match.
    for (const auto& m : threadMessages.get())
        if (m.accountId == message->accountId && m.gmailThreadId == message->gmailThreadId && m.isUnread)
            unread.push_back(m);
    if (unread.empty()) co_return;

    applyLocalReadState(unread);

    // Held until after the handler, because a coroutine cannot `co_await` inside a catch block and
    // the recovery below has to.
    std::exception_ptr failure;
    try {
        const std::string token = co_await owner_.accountList().accessToken(message->accountId);
        gmail::ModifyRequest request;
        for (const auto& m : unread) request.ids.push_back(m.gmailMessageId);
        request.removeLabelIds = {std::string(kUnread)};
        co_await owner_.gmailClient().batchModify(std::move(request), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_await owner_.mailboxList().updateNewMailNotifications();
        co_return;
    }
    // Gmail still has them unread: the store says so again.
    for (const auto& m : unread) {
        // One try for each message, so a failed write does not keep the others from being
        // restored.
        try {
            owner_.messageStore().upsertMessage(m);
        } catch (const std::exception& error) {
            log::error(owner_.logCategory, std::string("restoring unread failed: ") + error.what());
        }
    }
    if (isCancellationError(failure)) {
        owner_.mailboxList().reloadMailbox();
        co_return;
    }
    owner_.statusLine().showError(failure, "Failed to mark as read");
    co_await owner_.mailSync().refresh();
}

// The ids to keep are noted and the store is written before the reload at the end, so the rebuilt
// list can take account of both.
void ReadingState::applyLocalReadState(const std::vector<model::MailMessage>& list) {
    std::set<UUID> ids;
    for (const auto& m : list) ids.insert(m.id);
    if (owner_.preferences().keepReadMailInUnread.get() &&
        owner_.mailboxList().mailboxSelection.get().kind() == model::MailboxSelection::Kind::unread &&
        !owner_.search().isSearchActive.get())
        owner_.mailboxList().stickyReadMessageIDs.modify([&](auto& set) { set.insert(ids.begin(), ids.end()); });
    if (owner_.preferences().keepReadMailInUnread.get() &&
        owner_.mailboxList().activeMessageListFilters().contains(MessageListFilter::unread))
        owner_.mailboxList().filterKeptMessageIDs.modify([&](auto& set) { set.insert(ids.begin(), ids.end()); });
    // Copied on purpose: the caller's messages must stay unread, as they are what it writes back
    // on failure.
    for (auto m : list) {
        markRead(m);
        try {
            owner_.messageStore().upsertMessage(m);
        } catch (const std::exception& error) {
            log::error(owner_.logCategory, std::string("storing read state failed: ") + error.what());
        }
    }
    auto open = threadMessages.get();
    for (auto& m : open)
        if (ids.contains(m.id)) markRead(m);
    threadMessages.set(std::move(open));
    owner_.mailboxList().reloadMailbox();
}

}  // namespace nalvo::state
