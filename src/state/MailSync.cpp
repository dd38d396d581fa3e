// Keeping the cached inboxes current: the background loop, becoming active, the
// per-account gate and folding sync results into the state object.

#include "state/AppState.h"
#include "state/MailboxRules.h"

#include "base/Log.h"
#include "base/SuspendAwareSleep.h"
#include "sync/SyncService.h"

#include <chrono>
#include <exception>

namespace nalvo::state {

namespace {

using model::MailAccount;
using model::MailboxSelection;
using sync::MailboxSyncResult;

constexpr auto kBackgroundRefreshInterval = std::chrono::seconds(60);
constexpr auto kStaleAfter = std::chrono::seconds(30);

std::string shortID(const UUID& id) { return id.text().substr(0, 8); }

// The sync runs on its own copy of the service, so the gate's task owns everything it uses.
Task<MailboxSyncResult> runInboxSync(sync::SyncService service, MailAccount account) {
    co_return co_await service.syncInbox(std::move(account));
}

// Logs the end of a gated sync and frees the account's gate entry. A separate task, so a
// starter that is cancelled while it waits never leaves a finished sync in the gate.
Task<void> finishInboxSync(AppState* state, std::weak_ptr<int> alive, UUID accountID,
                           SharedTask<MailboxSyncResult> task) {
    const std::string tag = shortID(accountID);
    std::exception_ptr failure;
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    // Woken without the sync having ended: this task itself was cancelled (shutdown).
    if (!task.isDone() || alive.expired()) co_return;
    if (failure) {
        std::string description = "unknown error";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            description = error.what();
        } catch (...) {
        }
        log::notice(AppState::logCategory, "inbox sync " + tag + ": failed: " + description);
    } else {
        log::notice(AppState::logCategory, "inbox sync " + tag + ": finished");
    }
    const auto& running = state->mailSync().inboxSyncTasks.get();
    if (auto it = running.find(accountID); it != running.end() && it->second == task)
        state->mailSync().forgetInboxSync(accountID);
}

}  // namespace

Instant AppState::wallNow() const {
    return Instant(std::chrono::time_point_cast<Instant::Duration>(scheduler_->clock().wallNow()));
}

std::string MailSync::labelPageKey(const UUID& accountID, std::string_view labelId) {
    return accountID.text() + "|" + std::string(labelId);
}

void MailSync::forgetInboxSync(const UUID& accountID) {
    inboxSyncTasks.modify([&](auto& tasks) { tasks.erase(accountID); });
}

void MailSync::beginSyncing() {
    ++syncingCount_;
    isSyncing.set(true);
}

void MailSync::endSyncing() {
    if (syncingCount_ > 0) --syncingCount_;
    isSyncing.set(syncingCount_ > 0);
}

void MailSync::startBackgroundRefresh() {
    if (!becomeActiveObserver.get()) {
        std::weak_ptr<int> alive = owner_.lifetime_;
        becomeActiveObserver.set(signalDidBecomeActive.connect([this, alive] {
            if (!alive.expired()) handleDidBecomeActive();
        }));
    }
    // The old loop is stopped before the new one starts its first pass.
    replaceTask(backgroundRefreshTask, std::nullopt);
    // Strong hold: the loop runs as long as the object, which lives until the process ends.
    backgroundRefreshTask.set(spawn(owner_.scheduler(), runBackgroundRefreshLoop()));
}

void MailSync::handleDidBecomeActive() { spawn(owner_.scheduler(), syncIfStale()); }

Task<void> MailSync::syncIfStale() {
    if (const auto& last = lastSyncedAt.get()) {
        // A last sync in the future (the clock was set back) counts as fresh.
        if (owner_.wallNow() - *last < kStaleAfter) co_return;
    }
    co_await syncAllInboxes();
}

Task<void> MailSync::runBackgroundRefreshLoop() {
    for (;;) {
        co_await checkCancellation();
        co_await syncAllInboxes();
        co_await checkCancellation();
        co_await owner_.actions().wakeDueSnoozes();
        // Counts through suspend, so after a long sleep of the computer the next pass
        // starts as soon as it wakes.
        co_await sleepCountingSuspend(kBackgroundRefreshInterval);
    }
}

Task<void> MailSync::syncAllInboxes() {
    if (owner_.accountList().accounts.get().empty()) co_return;
    for (const MailAccount& account : owner_.accountList().signedInAccounts()) {
        std::optional<MailboxSyncResult> result;
        try {
            result = co_await syncAccountInbox(account);
        } catch (...) {
            // The gate logged it; the accounts after this one wait for the next pass.
            co_return;
        }
        applySyncResult(*result, std::nullopt);
    }
    owner_.sidebar().loadLabels();
    owner_.mailboxList().reloadMailbox();
    lastSyncedAt.set(owner_.wallNow());
    co_await owner_.mailboxList().updateNewMailNotifications();
    co_await refreshMailboxCounts();
}

Task<MailboxSyncResult> MailSync::syncAccountInbox(MailAccount account) {
    const UUID accountID = account.id;
    const std::string tag = shortID(accountID);
    if (auto it = inboxSyncTasks.get().find(accountID); it != inboxSyncTasks.get().end()) {
        log::notice(owner_.logCategory, "inbox sync " + tag + ": joined running sync");
        SharedTask<MailboxSyncResult> running = it->second;
        co_return co_await running;
    }
    // Lookup and insertion with no suspension between them: two callers never both start.
    SharedTask<MailboxSyncResult> task(owner_.scheduler(), runInboxSync(owner_.syncService(), std::move(account)));
    inboxSyncTasks.modify([&](auto& tasks) { tasks.insert_or_assign(accountID, task); });
    log::notice(owner_.logCategory, "inbox sync " + tag + ": started");
    spawn(owner_.scheduler(), finishInboxSync(&owner_, owner_.lifetime_, accountID, task));
    co_return co_await task;
}

void MailSync::applySyncResult(const MailboxSyncResult& result, const std::optional<std::string>& labelId) {
    const UUID& accountID = result.account.id;
    // Only the sync time is taken over, so an edit made to the account while the sync
    // ran (name, signature, order) is not rolled back.
    const auto& current = owner_.accountList().accounts.get();
    auto found = std::find_if(current.begin(), current.end(), [&](const MailAccount& a) { return a.id == accountID; });
    if (found != current.end() && found->lastSyncAt != result.account.lastSyncAt) {
        const auto index = found - current.begin();
        owner_.accountList().accounts.modify([&](auto& list) { list[index].lastSyncAt = result.account.lastSyncAt; });
    }
    if (labelId) {
        const std::string key = labelPageKey(accountID, *labelId);
        if (result.nextPageToken) {
            labelPageTokens.modify([&](auto& tokens) { tokens.insert_or_assign(key, *result.nextPageToken); });
        } else if (labelPageTokens.get().contains(key)) {
            labelPageTokens.modify([&](auto& tokens) { tokens.erase(key); });
        }
    } else {
        if (result.nextPageToken) {
            inboxPageTokens.modify([&](auto& tokens) { tokens.insert_or_assign(accountID, *result.nextPageToken); });
        } else if (inboxPageTokens.get().contains(accountID)) {
            inboxPageTokens.modify([&](auto& tokens) { tokens.erase(accountID); });
        }
    }
    updateCanLoadMore();
}

void MailSync::updateCanLoadMore() {
    const MailboxSelection& selection = owner_.mailboxList().mailboxSelection.get();
    const auto& inboxTokens = inboxPageTokens.get();
    const auto& labelTokens = labelPageTokens.get();
    bool more = false;
    switch (selection.kind()) {
        case MailboxSelection::Kind::account:
            more = inboxTokens.contains(*selection.accountID());
            break;
        case MailboxSelection::Kind::label:
            more = labelTokens.contains(labelPageKey(*selection.accountID(), *selection.gmailLabelID()));
            break;
        case MailboxSelection::Kind::allInboxes:
        case MailboxSelection::Kind::unread:
        case MailboxSelection::Kind::snoozed: {
            const bool unifiedOnly = selection.kind() == MailboxSelection::Kind::allInboxes;
            for (const MailAccount& account : owner_.accountList().accounts.get())
                if ((!unifiedOnly || account.includeInUnifiedInbox) && inboxTokens.contains(account.id)) more = true;
            break;
        }
        default: {
            const std::optional<std::string> label = gmailSystemLabelID(selection);
            if (!label) break;
            for (const MailAccount& account : owner_.accountList().accounts.get())
                if (labelTokens.contains(labelPageKey(account.id, *label))) more = true;
            break;
        }
    }
    canLoadMore.set(more);
}

}  // namespace nalvo::state
