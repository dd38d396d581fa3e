#pragma once

#include "base/Instant.h"
#include "base/SharedTask.h"
#include "base/Task.h"
#include "base/UUID.h"
#include "gmail/GmailAPIClient.h"
#include "model/AccountMailboxCounts.h"
#include "model/MailAccount.h"
#include "model/MailMessage.h"
#include "model/MailboxSelection.h"
#include "state/Property.h"
#include "state/TaskProperty.h"
#include "sync/MailboxSyncResult.h"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::sync {
class SyncService;
}  // namespace nalvo::sync

namespace nalvo::state {

class AppState;

// Keeping mail current: the background refresh, the user's sync, paging, the mailbox
// counts and per-message requests in batches. Main thread only.
class MailSync {
public:
    // `owner` holds the services and the other collaborators; it outlives this.
    explicit MailSync(AppState& owner) : owner_(owner) {}
    MailSync(const MailSync&) = delete;
    MailSync& operator=(const MailSync&) = delete;

    Property<bool> isSyncing{false};
    Property<bool> canLoadMore{false};
    Property<bool> isLoadingMore{false};
    Property<bool> loadMoreFailed{false};
    Property<std::map<UUID, model::AccountMailboxCounts>> mailboxCounts;
    Property<std::vector<model::MailMessage>> unreadInbox;
    Property<std::optional<Instant>> lastSyncedAt;
    TaskProperty backgroundRefreshTask;
    Property<std::optional<sigc::connection>, NoEquality> becomeActiveObserver;
    // The one running inbox sync of each account; edits are always announced.
    Property<std::map<UUID, SharedTask<sync::MailboxSyncResult>>> inboxSyncTasks;
    Property<std::map<UUID, std::string>> inboxPageTokens;
    Property<std::map<std::string, std::string>> labelPageTokens;  // "<ACCOUNT-UUID>|<label id>"
    // operations these need (accounts, labels, notifications), to be extended there.

    // Scheduling.
    // The main window emits this when it becomes active (notify::is-active); the
    // first startBackgroundRefresh connects it to handleDidBecomeActive.
    sigc::signal<void()> signalDidBecomeActive;
    // Connects the become-active input once and (re)starts the background loop.
    void startBackgroundRefresh();
    // Starts an unstored task running syncIfStale.
    void handleDidBecomeActive();
    // Syncs all inboxes unless the last complete sync is under 30 seconds old.
    Task<void> syncIfStale();
    // Sync all, wake snoozes, sleep 60 seconds, until cancelled.
    Task<void> runBackgroundRefreshLoop();
    // The signed-in accounts one after another; the first failure ends the pass.
    Task<void> syncAllInboxes();
    // The per-account gate: joins the account's running inbox sync or starts one.
    Task<sync::MailboxSyncResult> syncAccountInbox(model::MailAccount account);
    // Stores the result's last sync time and page token (label none: an inbox sync).
    void applySyncResult(const sync::MailboxSyncResult& result, const std::optional<std::string>& labelId);
    void updateCanLoadMore();
    // "<ACCOUNT-UUID>|<label id>", the key of `labelPageTokens`.
    static std::string labelPageKey(const UUID& accountID, std::string_view labelId);
    // `isSyncing` counts the operations running: true while any is.
    void beginSyncing();
    void endSyncing();
    // Drops the account's finished inbox sync from `inboxSyncTasks`.
    void forgetInboxSync(const UUID& accountID);

    // User refresh, paging, follow-up syncs.
    // The user's sync command; never fails.
    Task<void> refresh();
    Task<void> syncSelectedMailbox(bool includeOtherInboxes);
    // The one account a refresh is limited to, if any.
    std::optional<model::MailAccount> refreshTargetAccount() const;
    void resetPageTokensForSelection();
    // Starts loadMore when a page is known and nothing blocks automatic loading.
    void loadMoreIfNeeded();
    Task<void> loadMore();
    // After a send: syncs the user's other signed-in accounts among the recipients
    // (To, Cc and Bcc texts) about 4 and 19 seconds later.
    void scheduleFollowUpInboxSync(const UUID& sendingAccountID, const std::vector<std::string>& recipientTexts);
    // Two passes, 4 and 15 more seconds apart; holds the object weakly.
    Task<void> followUpInboxSync(std::vector<model::MailAccount> accounts);
    std::string syncedStatusText(const std::set<UUID>& syncedAccountIDs) const;

    // Counts, unread inbox, arrival highlight, fall-backs.
    Task<std::optional<std::int64_t>> fetchInboxUnreadCount(std::string accessToken) const;
    Task<std::optional<std::int64_t>> fetchStarredCount(std::string accessToken) const;
    Task<std::optional<std::int64_t>> fetchDraftsCount(std::string accessToken) const;
    // Each signed-in account's three counts; a failing account keeps its old figures.
    Task<void> refreshMailboxCounts();
    // The count shown beside a mailbox; 0 shows nothing.
    std::int64_t mailboxCount(const model::MailboxSelection& selection) const;
    std::vector<UUID> unifiedInboxAccountIDs() const;
    void refreshUnreadInbox();
    // Per-message requests in batches.
    using MessageAction =
        std::function<Task<void>(gmail::GmailAPIClient client, std::string accessToken, model::MailMessage message)>;
    static constexpr std::size_t kMessageActionBatchSize = 8;
    // Runs `action` per message, one account at a time, at most 8 at once, with a
    // token asked for before each batch; returns the ids of the messages whose
    // request failed. Never fails itself.
    Task<std::set<UUID>> postMessageAction(std::vector<model::MailMessage> messages, MessageAction action);

private:
    friend class AppState;
    friend struct PreferenceTable;

    int syncingCount_ = 0;
    AppState& owner_;
};

}  // namespace nalvo::state
