#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/Instant.h"
#include "base/Task.h"
#include "base/UUID.h"
#include "gmail/GmailAPIClient.h"
#include "gmail/MessageMetadata.h"
#include "model/MailAccount.h"
#include "model/MailMessage.h"
#include "store/AccountStore.h"
#include "store/MessageStore.h"
#include "sync/MailboxSyncResult.h"

namespace nalvo::gmail {
class GoogleAuthService;
}

namespace nalvo::sync {

// The account's bearer token, asked for just before the requests that need it. Its errors
// (missing tokens, an expired sign-in) pass through the sync unchanged.
using AccessTokenSource = std::function<Task<std::string>(UUID accountID)>;

// Gmail ids of the messages an account already has in the store.
using KnownMessages = std::shared_ptr<const std::unordered_set<std::string>>;

// Brings Gmail's state into the local store: an account's inbox (from Gmail's history or in
// full), its labels, one conversation, the pages of a label mailbox or the archive, further
// inbox pages and server search results.
//
// A plain value of shared handles: copies are cheap and reach the same database connection
// and HTTP transport. Every operation works on its own copy of the service, so the value it
// was called on may go away while the task runs; the token source's owner must outlive the
// tasks. Operations run inside a task on the scheduler thread; requests and database writes
// run on the worker pool. Everything learnt is written to the store before an operation
// returns; nothing is kept between calls. Failures are thrown (GmailAPIError, transport and
// decoding errors, DatabaseError, the token source's errors, CancelledError); what was
// written before a failure stays, each write being its own transaction.
class SyncService {
public:
    static constexpr std::size_t kMaxMetadataRequestsInFlight = 8;
    static constexpr std::size_t kInboxHeadLimit = 200;
    static constexpr std::size_t kHistoryRefreshLimit = 200;
    static constexpr std::size_t kPageSize = 100;
    static constexpr int kSearchResultsPerAccount = 50;
    // The unified archive: no Gmail label, listed by a query.
    static constexpr std::string_view kArchiveMailbox = "ARCHIVE";
    static constexpr std::string_view kArchiveQuery = "-in:inbox -in:sent -in:drafts -in:trash -in:spam -in:chats";

    SyncService(gmail::GmailAPIClient gmail, store::AccountStore accountStore, store::MessageStore messageStore,
                AccessTokenSource tokenSource);

    // Tokens from the auth service, which must outlive every task of the service.
    static AccessTokenSource tokensFrom(gmail::GoogleAuthService& auth);

    gmail::GmailAPIClient gmail;
    store::AccountStore accountStore;
    store::MessageStore messageStore;
    AccessTokenSource tokenSource;

    // Inbox ------------------------------------------------------------------------------

    // The history sync when a history point is stored and Gmail still knows it, else a full
    // sync. Only the account's sync columns are written (last sync time, history id, page
    // token); the returned account is the one passed in with lastSyncAt set, so edits made
    // to the account meanwhile are neither overwritten nor lost.
    Task<MailboxSyncResult> syncInbox(model::MailAccount account) const;
    // None when the history cannot be used (Gmail answered 404, or more than 200 messages
    // would need refreshing); nothing is written then.
    Task<std::optional<MailboxSyncResult>> syncInboxHistory(model::MailAccount account, std::string historyID,
                                                            std::optional<std::string> pageToken) const;
    // The newest 200 inbox messages; stores the profile's history id and the page token of
    // the next older inbox page, last of all.
    Task<MailboxSyncResult> fullSyncInbox(model::MailAccount account) const;
    // Replaces the account's stored labels with Gmail's list.
    Task<void> syncLabels(model::MailAccount account, std::string accessToken) const;
    // At most 8 requests at once; metadata in completion order, without the messages that
    // answered 404. Any other failure cancels the remaining requests and is thrown. A
    // message not in `known` (none: no message) whose metadata leaves its attachments open
    // is fetched whole, in the same slot, so its attachment flag is right from the start.
    Task<std::vector<gmail::GmailMessageMetadata>> fetchMessageMetadata(
        std::string accessToken, std::vector<gmail::GmailMessageRef> references, KnownMessages known = {}) const;

    // Conversations, pages, search ----------------------------------------------------------

    // The conversation's messages, written and returned oldest first. No labels, no pruning,
    // no last sync time.
    Task<std::vector<model::MailMessage>> syncThread(model::MailAccount account, std::string gmailThreadId) const;
    // The newest 100 messages of a label (or of "ARCHIVE"); the label's cached links are
    // reset to that page.
    Task<MailboxSyncResult> syncLabelPage(model::MailAccount account, std::string labelId) const;
    Task<MailboxSyncResult> loadMoreLabelPage(model::MailAccount account, std::string labelId,
                                              std::string pageToken) const;
    // Leaves the inbox page token stored by the full sync alone.
    Task<MailboxSyncResult> loadMoreInboxPage(model::MailAccount account, std::string pageToken) const;
    // Up to `maxPages` further inbox pages from `pageToken` as one sync (a large first sync):
    // the labels listed once; the next page listed while the current one is fetched, at most 8
    // metadata requests in flight across page ends, and each page written (one transaction)
    // while later ones are fetched. The result's token is that of the page after the last one
    // loaded, none at the end of the inbox. A failure is thrown; pages written before it stay.
    Task<MailboxSyncResult> loadMoreInboxPages(model::MailAccount account, std::string pageToken,
                                               std::size_t maxPages) const;
    // Every account at once; an account that fails (cancellation included) contributes
    // nothing and no error. Grouped by account in the order the accounts finished, each in
    // metadata arrival order; neither sorted nor de-duplicated. Never throws.
    Task<std::vector<model::MailMessage>> searchMessages(std::vector<model::MailAccount> accounts,
                                                         std::string query) const;
    // The first page of Gmail's answer to the query, written to the store, in arrival order.
    // The account's last sync time is not touched.
    Task<std::vector<model::MailMessage>> searchAccount(model::MailAccount account, std::string query,
                                                        int maxResults) const;

    // The cached record of fetched metadata.
    static model::MailMessage messageFromMetadata(const gmail::GmailMessageMetadata& metadata, const UUID& accountID,
                                                  Instant fetchedAt);
};

}  // namespace nalvo::sync
