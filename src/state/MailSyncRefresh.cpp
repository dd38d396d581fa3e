// Syncs that follow the user: the refresh command, older pages at the end of the list,
// the re-syncs of the user's own accounts after a send, and leaving search.

#include "state/AppState.h"
#include "state/MailboxRules.h"

#include "base/SuspendAwareSleep.h"
#include "gmail/UserFacingError.h"
#include "model/MailAddress.h"
#include "model/TextUtilities.h"
#include "sync/SyncService.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace nalvo::state {

namespace {

using model::MailAccount;
using model::MailboxSelection;
using sync::MailboxSyncResult;

// The second delay starts when the first pass has ended, not at the send: if that pass takes 2 s,
// the second begins about 4 + 2 + 15 = 21 s after scheduling.
constexpr auto kFirstFollowUpDelay = std::chrono::seconds(4);
constexpr auto kSecondFollowUpDelay = std::chrono::seconds(15);

enum class MailboxGroup { accountInbox, accountLabel, inboxUnified, labelUnified };

// Unread and Snoozed count as inbox groups, so they sync and page account inboxes. A kind without
// a case here falls to labelUnified. For the two single-account groups the callers dereference
// accountID() unchecked.
MailboxGroup groupOf(const MailboxSelection& selection) {
    switch (selection.kind()) {
        case MailboxSelection::Kind::account:
            return MailboxGroup::accountInbox;
        case MailboxSelection::Kind::label:
            return MailboxGroup::accountLabel;
        case MailboxSelection::Kind::allInboxes:
        case MailboxSelection::Kind::unread:
        case MailboxSelection::Kind::snoozed:
            return MailboxGroup::inboxUnified;
        default:
            return MailboxGroup::labelUnified;
    }
}

Task<MailboxSyncResult> syncLabelPage(sync::SyncService service, MailAccount account, std::string labelId) {
    co_return co_await service.syncLabelPage(std::move(account), std::move(labelId));
}

Task<MailboxSyncResult> loadMoreInboxPage(sync::SyncService service, MailAccount account, std::string token) {
    co_return co_await service.loadMoreInboxPage(std::move(account), std::move(token));
}

Task<MailboxSyncResult> loadMoreLabelPage(sync::SyncService service, MailAccount account, std::string labelId,
                                          std::string token) {
    co_return co_await service.loadMoreLabelPage(std::move(account), std::move(labelId), std::move(token));
}

}  // namespace

// Clears loadMoreFailed, which otherwise holds loadMoreIfNeeded back, and drops the selection's
// page tokens before the sync, so that paging does not go on from a position in the earlier
// listing.
Task<void> MailSync::refresh() {
    loadMoreFailed.set(false);
    resetPageTokensForSelection();
    co_await syncSelectedMailbox(!owner_.preferences().refreshOnlySelectedAccount.get());
    lastSyncedAt.set(owner_.wallNow());
}

// Works in two rounds: first what the selection shows, then, if asked, the inboxes of signed-in
// accounts not yet in `synced`. Each result is applied before the next request starts. With A, B
// and C signed in and A's inbox selected, the switch syncs A and the second round B and C, giving
// "Synced 3 accounts".
Task<void> MailSync::syncSelectedMailbox(bool includeOtherInboxes) {
    if (owner_.accountList().accounts.get().empty()) co_return;
    beginSyncing();
    std::set<UUID> synced;
    // C++ forbids co_await inside a catch handler, and the stop token below has to be awaited, so
    // the exception is carried out of the handler and dealt with after it.
    std::exception_ptr failure;
    try {
        // A copy, because the user can pick another mailbox during a co_await; the switch keeps
        // working on the selection it started with.
        const MailboxSelection selection = owner_.mailboxList().mailboxSelection.get();
        switch (groupOf(selection)) {
            case MailboxGroup::accountInbox: {
                const auto account = owner_.accountList().accountWithID(*selection.accountID());
                if (!account) {
                    // Nothing ends the syncing state on scope exit, so this early return has to
                    // balance beginSyncing itself.
                    endSyncing();
                    co_return;
                }
                applySyncResult(co_await syncAccountInbox(*account), std::nullopt);
                synced.insert(account->id);
                break;
            }
            case MailboxGroup::accountLabel: {
                const auto account = owner_.accountList().accountWithID(*selection.accountID());
                if (!account) {
                    endSyncing();
                    co_return;
                }
                const std::string label = *selection.gmailLabelID();
                applySyncResult(co_await syncLabelPage(owner_.syncService(), *account, label), label);
                synced.insert(account->id);
                break;
            }
            case MailboxGroup::inboxUnified:
                for (const MailAccount& account : owner_.accountList().signedInAccounts()) {
                    applySyncResult(co_await syncAccountInbox(account), std::nullopt);
                    synced.insert(account.id);
                }
                break;
            case MailboxGroup::labelUnified: {
                const std::string label = gmailSystemLabelID(selection).value_or("");
                for (const MailAccount& account : owner_.accountList().signedInAccounts()) {
                    applySyncResult(co_await syncLabelPage(owner_.syncService(), account, label), label);
                    synced.insert(account.id);
                }
                break;
            }
        }
        // The selection may have changed while the first syncs ran.
        const auto now = groupOf(owner_.mailboxList().mailboxSelection.get());
        // An account whose label page was synced is already in `synced`, so this round does not
        // request its inbox as well.
        if (includeOtherInboxes && (now == MailboxGroup::accountInbox || now == MailboxGroup::accountLabel)) {
            for (const MailAccount& account : owner_.accountList().signedInAccounts()) {
                if (synced.contains(account.id)) continue;
                applySyncResult(co_await syncAccountInbox(account), std::nullopt);
                synced.insert(account.id);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // An error that arrives after this task was asked to stop is not shown. Either way the
        // reload and the counts below are skipped.
        if (!(co_await currentStopToken()).stop_requested()) owner_.statusLine().showError(failure);
        endSyncing();
        co_return;
    }
    owner_.sidebar().loadLabels();
    owner_.mailboxList().reloadMailbox();
    // reloadMailbox posts a notification update of its own, but not during a search, when it
    // returns early; this call covers that case too.
    co_await owner_.mailboxList().updateNewMailNotifications();
    co_await refreshMailboxCounts();
    owner_.statusLine().showStatus(syncedStatusText(synced));
    endSyncing();
}

// Names the account only if exactly one was synced and it can still be looked up; otherwise it
// gives the count. The set is empty when a unified mailbox is shown and no account is signed in.
std::string MailSync::syncedStatusText(const std::set<UUID>& syncedAccountIDs) const {
    if (syncedAccountIDs.size() == 1) {
        if (const auto account = owner_.accountList().accountWithID(*syncedAccountIDs.begin()))
            return "Synced " + account->shortName();
    }
    return "Synced " + std::to_string(syncedAccountIDs.size()) + " accounts";
}

std::optional<MailAccount> MailSync::refreshTargetAccount() const {
    if (!owner_.preferences().refreshOnlySelectedAccount.get()) return std::nullopt;
    const MailboxSelection& selection = owner_.mailboxList().mailboxSelection.get();
    const auto group = groupOf(selection);
    if (group != MailboxGroup::accountInbox && group != MailboxGroup::accountLabel) return std::nullopt;
    return owner_.accountList().accountWithID(*selection.accountID());
}

// loadMore requests nothing for a listing without a token, so erasing a token stops paging there
// until a new one is stored. The contains tests keep modify from being called when there is
// nothing to erase.
void MailSync::resetPageTokensForSelection() {
    const MailboxSelection& selection = owner_.mailboxList().mailboxSelection.get();
    switch (groupOf(selection)) {
        case MailboxGroup::accountInbox:
            if (inboxPageTokens.get().contains(*selection.accountID()))
                inboxPageTokens.modify([&](auto& tokens) { tokens.erase(*selection.accountID()); });
            break;
        case MailboxGroup::accountLabel: {
            const std::string key = labelPageKey(*selection.accountID(), *selection.gmailLabelID());
            if (labelPageTokens.get().contains(key)) labelPageTokens.modify([&](auto& tokens) { tokens.erase(key); });
            break;
        }
        case MailboxGroup::inboxUnified:
            inboxPageTokens.set({});
            labelPageTokens.set({});
            break;
        case MailboxGroup::labelUnified: {
            const std::string label = gmailSystemLabelID(selection).value_or("");
            // Walks all accounts, not just the signed-in ones, so a signed-out account keeps no
            // old token for this label.
            for (const MailAccount& account : owner_.accountList().accounts.get()) {
                const std::string key = labelPageKey(account.id, label);
                if (labelPageTokens.get().contains(key))
                    labelPageTokens.modify([&](auto& tokens) { tokens.erase(key); });
            }
            break;
        }
    }
    updateCanLoadMore();
}

// After a failed page, loadMoreFailed keeps this from retrying over and over; refresh or a
// successful loadMore lifts the block. loadMore itself tests only for an empty account list.
void MailSync::loadMoreIfNeeded() {
    if (!canLoadMore.get() || isSyncing.get() || owner_.search().isSearchActive.get() || loadMoreFailed.get()) return;
    spawn(owner_.scheduler(), loadMore());
}

// Fetches one further page for each listing behind the shown mailbox that has a stored token, then
// rebuilds the list. An exit after beginSyncing has to reset isLoadingMore and call endSyncing.
Task<void> MailSync::loadMore() {
    if (owner_.accountList().accounts.get().empty()) co_return;
    beginSyncing();
    isLoadingMore.set(true);
    std::exception_ptr failure;
    try {
        const MailboxSelection selection = owner_.mailboxList().mailboxSelection.get();
        switch (groupOf(selection)) {
            case MailboxGroup::accountInbox: {
                const auto account = owner_.accountList().accountWithID(*selection.accountID());
                const auto token = inboxPageTokens.get().find(*selection.accountID());
                if (!account || token == inboxPageTokens.get().end()) {
                    isLoadingMore.set(false);
                    endSyncing();
                    co_return;
                }
                // The token is copied into the coroutine's parameter before it suspends. The
                // iterator must not be used after the co_await, as the token map may have changed
                // by then.
                applySyncResult(co_await loadMoreInboxPage(owner_.syncService(), *account, token->second),
                                std::nullopt);
                break;
            }
            case MailboxGroup::accountLabel: {
                const auto account = owner_.accountList().accountWithID(*selection.accountID());
                const std::string label = *selection.gmailLabelID();
                const auto token = labelPageTokens.get().find(labelPageKey(*selection.accountID(), label));
                if (!account || token == labelPageTokens.get().end()) {
                    isLoadingMore.set(false);
                    endSyncing();
                    co_return;
                }
                applySyncResult(co_await loadMoreLabelPage(owner_.syncService(), *account, label, token->second),
                                label);
                break;
            }
            case MailboxGroup::inboxUnified: {
                // Only All Inboxes leaves out accounts excluded from the unified inbox. If A is
                // included, B is not and both have tokens, All Inboxes loads a page for A alone,
                // while Unread and Snoozed load one for each.
                const bool unifiedOnly = selection.kind() == MailboxSelection::Kind::allInboxes;
                for (const MailAccount& account : owner_.accountList().signedInAccounts()) {
                    if (unifiedOnly && !account.includeInUnifiedInbox) continue;
                    const auto token = inboxPageTokens.get().find(account.id);
                    if (token == inboxPageTokens.get().end()) continue;
                    applySyncResult(co_await loadMoreInboxPage(owner_.syncService(), account, token->second),
                                    std::nullopt);
                }
                break;
            }
            case MailboxGroup::labelUnified: {
                const std::string label = gmailSystemLabelID(selection).value_or("");
                for (const MailAccount& account : owner_.accountList().signedInAccounts()) {
                    const auto token = labelPageTokens.get().find(labelPageKey(account.id, label));
                    if (token == labelPageTokens.get().end()) continue;
                    applySyncResult(co_await loadMoreLabelPage(owner_.syncService(), account, label, token->second),
                                    label);
                }
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A cancelled request says nothing about the page, so it does not block loadMoreIfNeeded
        // from trying again.
        if (!gmail::isCancellationError(failure)) loadMoreFailed.set(true);
        if (!(co_await currentStopToken()).stop_requested()) owner_.statusLine().showError(failure);
    } else {
        loadMoreFailed.set(false);
        owner_.mailboxList().reloadMailbox();
    }
    isLoadingMore.set(false);
    endSyncing();
}

// Finds the user's other signed-in accounts among the recipients of a sent message. Addresses are
// compared in lower case and the set folds repeats. Sending from A to B and an outsider leaves
// just B; sending from A to A leaves none, and nothing is spawned.
void MailSync::scheduleFollowUpInboxSync(const UUID& sendingAccountID, const std::vector<std::string>& recipientTexts) {
    std::set<std::string> recipients;
    for (const std::string& text : recipientTexts) {
        for (const std::string& entry : model::splitAddressList(text)) {
            const std::string address = model::parseAddress(entry).email;
            if (!address.empty()) recipients.insert(model::lowercased(address));
        }
    }
    std::vector<MailAccount> own;
    for (const MailAccount& account : owner_.accountList().signedInAccounts())
        if (account.id != sendingAccountID && recipients.contains(model::lowercased(account.email)))
            own.push_back(account);
    if (own.empty()) return;
    spawn(owner_.scheduler(), followUpInboxSync(std::move(own)));
}

// Makes two passes, each a delay and then an inbox sync per account. The vector is taken by value
// so that the coroutine owns it across its suspensions.
Task<void> MailSync::followUpInboxSync(std::vector<MailAccount> accountsToSync) {
    // Held weakly: every step after a suspension first checks that the object still exists.
    const std::weak_ptr<int> alive = owner_.lifetime_;
    for (int pass = 0; pass < 2; ++pass) {
        try {
            co_await sleepCountingSuspend(pass == 0 ? kFirstFollowUpDelay : kSecondFollowUpDelay);
        } catch (const CancelledError&) {
        }
        if (alive.expired()) co_return;
        bool syncedAny = false;
        for (const MailAccount& account : accountsToSync) {
            // Declared outside the try so that the lifetime test runs between the await and
            // applySyncResult, which uses this object. A failed account leaves it empty and the
            // loop goes on to the next.
            std::optional<MailboxSyncResult> result;
            try {
                result = co_await syncAccountInbox(account);
            } catch (...) {
                // The gate logged it.
            }
            if (alive.expired()) co_return;
            if (result) {
                applySyncResult(*result, std::nullopt);
                syncedAny = true;
            }
        }
        if (syncedAny) {
            owner_.mailboxList().reloadMailbox();
            co_await owner_.mailboxList().updateNewMailNotifications();
            if (alive.expired()) co_return;
            co_await refreshMailboxCounts();
            if (alive.expired()) co_return;
        }
    }
}

// isSearchActive turns false before the selection is restored, so a reload from then on rebuilds
// the mailbox list instead of refreshing the search. This method does not call reloadMailbox
// itself.
void SearchState::endSearch(bool restoreMailbox) {
    replaceTask(searchTask, std::nullopt);
    isSearchActive.set(false);
    isSearchingRemotely.set(false);
    searchQuery.set("");
    searchThreads.set({});
    remoteSearchResults.set({});
    remoteSearchQuery.set(std::nullopt);
    dropSearchSnapshot();
    if (restoreMailbox && mailboxBeforeSearch.get())
        owner_.mailboxList().mailboxSelection.set(*mailboxBeforeSearch.get());
    mailboxBeforeSearch.set(std::nullopt);
    // A message chosen for this search is not selected by a later one.
    pendingSearchSelectionID.set(std::nullopt);
}

}  // namespace nalvo::state
