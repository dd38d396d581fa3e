// Prefetching the neighbours' bodies and marking the open conversation read.

#include "state/AppState.h"

#include "base/CancelledError.h"
#include "base/Log.h"
#include "base/Sleep.h"
#include "gmail/GmailRequestBodies.h"

#include <algorithm>

namespace nalvo::state {

namespace {

// Loads message bodies near the open conversation ahead of time, and marks that conversation read
// after the configured delay. Marking read changes the store and the open messages first, then
// asks Gmail, and puts the store back if the request fails. The waits can be cancelled when the
// user moves on, and the delayed paths check a weak lifetime token before using the object again.
constexpr std::size_t kMessagesPerNeighbour = 3;
constexpr std::string_view kUnread = "UNREAD";

// Flag and label describe the same fact and must change together. A message without the label is
// left as it is.
void markRead(model::MailMessage& message) {
    message.isUnread = false;
    std::erase(message.labelIds, std::string(kUnread));
}

}  // namespace

// Cancels the running prefetch first, so a new selection replaces it even when the message is in
// no visible thread and nothing new starts.
void AppState::scheduleBodyPrefetch(const UUID& messageID) {
    if (const auto& running = bodyPrefetchTask.get()) running->cancel();

    const auto visible = visibleThreads();
    const auto position = std::ranges::find_if(visible, [&](const model::MailThread& thread) {
        return std::ranges::any_of(thread.messages, [&](const model::MailMessage& m) { return m.id == messageID; });
    });
    if (position == visible.end()) {
        if (bodyPrefetchTask.get()) bodyPrefetchTask.set(std::nullopt);
        return;
    }
    const auto i = static_cast<std::ptrdiff_t>(position - visible.begin());
    const auto count = static_cast<std::ptrdiff_t>(visible.size());
    std::vector<model::MailMessage> list;
    // Nearest first, the following thread before the preceding one. At position 0 of 3 threads,
    // offsets 1 and 2 give threads 1 and 2, while -1 and -2 are skipped. The index is signed so
    // that going below zero can be detected. At most 4 threads of 3 messages, 12 in all, are
    // queued.
    for (const std::ptrdiff_t offset : {1, -1, 2, -2}) {
        const std::ptrdiff_t n = i + offset;
        if (n < 0 || n >= count) continue;
        const auto& neighbour = visible[static_cast<std::size_t>(n)].messages;
        const std::size_t take = std::min(neighbour.size(), kMessagesPerNeighbour);
        list.insert(list.end(), neighbour.begin(), neighbour.begin() + static_cast<std::ptrdiff_t>(take));
    }
    bodyPrefetchTask.set(spawn(*scheduler_, prefetchMessageBodies(std::move(list))));
}

Task<void> AppState::prefetchMessageBodies(std::vector<model::MailMessage> list) {
    // Held weakly: the object may be gone after any suspension.
    const std::weak_ptr<int> alive = lifetime_;
    // A cancelled sleep simply falls through; the check at the top of the loop then ends the task
    // before the first fetch.
    try {
        co_await sleepFor(prefetchDelay);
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
        // The cache is asked just before each fetch, so a body that arrived in the meantime is not
        // requested again.
        if (freshCachedBody(message)) continue;
        co_await fetchMessageBody(message, false);
    }
}

// A negative delay turns marking off, zero marks at once, and a positive value is a wait in
// seconds.
Task<void> AppState::markReadAfterDelay(UUID messageID) {
    const std::int64_t delay = preferences_.markReadDelay.get();
    if (delay < 0) co_return;
    if (delay > 0) {
        const std::weak_ptr<int> alive = lifetime_;
        bool cancelled = false;
        try {
            co_await sleepFor(std::chrono::seconds(delay));
        } catch (const CancelledError&) {
            cancelled = true;
        }
        // The lifetime test must stay ahead of the selection test, which reads a member. A message
        // no longer selected after the wait stays unread.
        if (cancelled || alive.expired() || !selectedMessageIDs.get().contains(messageID)) co_return;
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

Task<void> AppState::markMessageRead(UUID messageID) {
    const auto message = findMessage(messageID);
    if (!message) co_return;
    std::vector<model::MailMessage> unread;
    // Both account and thread id must match. The copies keep their unread state and serve later as
    // the undo data.
    for (const auto& m : threadMessages.get())
        if (m.accountId == message->accountId && m.gmailThreadId == message->gmailThreadId && m.isUnread)
            unread.push_back(m);
    if (unread.empty()) co_return;

    applyLocalReadState(unread);

    // The exception is carried out of the handler because co_await is not allowed inside a catch
    // block, and the recovery below needs it.
    std::exception_ptr failure;
    try {
        const std::string token = co_await accessToken(message->accountId);
        gmail::ModifyRequest request;
        for (const auto& m : unread) request.ids.push_back(m.gmailMessageId);
        request.removeLabelIds = {std::string(kUnread)};
        co_await gmailClient().batchModify(std::move(request), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Outside the try block, so an error here does not undo a change Gmail has accepted.
        co_await updateNewMailNotifications();
        co_return;
    }
    // Gmail still has them unread: the store says so again.
    for (const auto& m : unread) {
        // Caught per message, so one failed write does not stop the others from being restored.
        try {
            messageStore().upsertMessage(m);
        } catch (const std::exception& error) {
            log::error(logCategory, std::string("restoring unread failed: ") + error.what());
        }
    }
    // A cancellation is no error to show: the list is reloaded from the restored store and the
    // status line stays untouched.
    if (isCancellationError(failure)) {
        reloadMailbox();
        co_return;
    }
    statusLine_.showError(failure, "Failed to mark as read");
    co_await refresh();
}

void AppState::applyLocalReadState(const std::vector<model::MailMessage>& list) {
    std::set<UUID> ids;
    for (const auto& m : list) ids.insert(m.id);
    // Messages just read would otherwise drop out of the unread view, so their ids are recorded
    // before the reload at the end.
    if (preferences_.keepReadMailInUnread.get() && mailboxSelection.get().kind() == model::MailboxSelection::Kind::unread &&
        !isSearchActive.get())
        stickyReadMessageIDs.modify([&](auto& set) { set.insert(ids.begin(), ids.end()); });
    if (preferences_.keepReadMailInUnread.get() && activeMessageListFilters().contains(MessageListFilter::unread))
        filterKeptMessageIDs.modify([&](auto& set) { set.insert(ids.begin(), ids.end()); });
    // Works on a copy; the caller's list must stay unread for a possible restore.
    for (auto m : list) {
        markRead(m);
        try {
            messageStore().upsertMessage(m);
        } catch (const std::exception& error) {
            log::error(logCategory, std::string("storing read state failed: ") + error.what());
        }
    }
    auto open = threadMessages.get();
    for (auto& m : open)
        if (ids.contains(m.id)) markRead(m);
    threadMessages.set(std::move(open));
    reloadMailbox();
}

}  // namespace nalvo::state
