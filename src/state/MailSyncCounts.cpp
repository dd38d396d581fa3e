// What the interface shows around the list after a sync: badge counts, the unread
// inbox, the arrival highlight, and the guards after labels or the profile changed.

#include "state/AppState.h"

#include "base/ErrorText.h"
#include "base/Log.h"
#include "base/SuspendAwareSleep.h"
#include "base/TaskGroup.h"
#include "state/PreferenceReading.h"
#include "store/MessageFilter.h"
#include "sync/SyncService.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace nalvo::state {

namespace {

using model::MailboxSelection;

constexpr auto kArrivalHighlight = std::chrono::milliseconds(1600);
constexpr std::int64_t kUnreadInboxWindow = 200;

Task<gmail::GmailLabelCountsDTO> labelCounts(gmail::GmailAPIClient client, std::string labelId, std::string token) {
    co_return co_await client.fetchLabelCounts(std::move(labelId), std::move(token));
}

}  // namespace

Task<std::optional<std::int64_t>> MailSync::fetchInboxUnreadCount(std::string accessToken) const {
    co_return (co_await labelCounts(owner_.gmailClient(), "INBOX", std::move(accessToken))).threadsUnread;
}

Task<std::optional<std::int64_t>> MailSync::fetchStarredCount(std::string accessToken) const {
    co_return (co_await labelCounts(owner_.gmailClient(), "STARRED", std::move(accessToken))).threadsTotal;
}

Task<std::optional<std::int64_t>> MailSync::fetchDraftsCount(std::string accessToken) const {
    co_return (co_await labelCounts(owner_.gmailClient(), "DRAFT", std::move(accessToken))).messagesTotal;
}

Task<void> MailSync::refreshMailboxCounts() {
    if (!owner_.preferences().showMailboxCounts.get() || owner_.accountList().accounts.get().empty()) co_return;
    for (const model::MailAccount& account : owner_.accountList().signedInAccounts()) {
        std::exception_ptr failure;
        std::optional<model::AccountMailboxCounts> counts;
        try {
            const std::string token = co_await owner_.syncService().tokenSource(account.id);
            // The three requests run at once; the first failure cancels the others.
            std::vector<Task<std::optional<std::int64_t>>> requests;
            requests.push_back(fetchInboxUnreadCount(token));
            requests.push_back(fetchStarredCount(token));
            requests.push_back(fetchDraftsCount(token));
            const auto figures = co_await whenAll(std::move(requests));
            counts =
                model::AccountMailboxCounts{figures[0].value_or(0), figures[1].value_or(0), figures[2].value_or(0)};
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if ((co_await currentStopToken()).stop_requested()) co_return;
            log::notice(owner_.logCategory, "mailbox counts failed: " + describeError(failure));
            continue;
        }
        const auto& current = mailboxCounts.get();
        if (auto it = current.find(account.id); it == current.end() || it->second != *counts)
            mailboxCounts.modify([&](auto& all) { all.insert_or_assign(account.id, *counts); });
    }
}

std::int64_t MailSync::mailboxCount(const MailboxSelection& selection) const {
    if (!owner_.preferences().showMailboxCounts.get()) return 0;
    const auto& counts = mailboxCounts.get();
    const auto of = [&](const UUID& id) -> const model::AccountMailboxCounts* {
        auto it = counts.find(id);
        return it == counts.end() ? nullptr : &it->second;
    };
    std::int64_t total = 0;
    switch (selection.kind()) {
        case MailboxSelection::Kind::account:
            if (auto* c = of(*selection.accountID())) return c->inboxUnread;
            return 0;
        case MailboxSelection::Kind::label:
            if (auto* c = of(*selection.accountID())) {
                if (*selection.gmailLabelID() == "STARRED") return c->starred;
                if (*selection.gmailLabelID() == "DRAFT") return c->drafts;
            }
            return 0;
        case MailboxSelection::Kind::allInboxes:
            for (const UUID& id : unifiedInboxAccountIDs())
                if (auto* c = of(id)) total += c->inboxUnread;
            return total;
        // Only the accounts in view: a profile that hides an account hides its counts too.
        case MailboxSelection::Kind::starred:
            for (const auto& account : owner_.profiles().visibleAccounts())
                if (auto* c = of(account.id)) total += c->starred;
            return total;
        case MailboxSelection::Kind::drafts:
            for (const auto& account : owner_.profiles().visibleAccounts())
                if (auto* c = of(account.id)) total += c->drafts;
            return total;
        default:
            return 0;
    }
}

std::vector<UUID> MailSync::unifiedInboxAccountIDs() const {
    std::vector<UUID> ids;
    for (const model::MailAccount& account : owner_.profiles().visibleAccounts())
        if (account.includeInUnifiedInbox) ids.push_back(account.id);
    return ids;
}

void MailSync::refreshUnreadInbox() {
    std::vector<model::MailMessage> unread;
    try {
        const store::MessageFilter filter{MailboxSelection(MailboxSelection::Kind::allInboxes),
                                          unifiedInboxAccountIDs()};
        for (auto& message : owner_.messageStore().fetchMessages(filter, kUnreadInboxWindow))
            if (message.isUnread) unread.push_back(std::move(message));
    } catch (const std::exception&) {
        // A failed read shows as no unread mail; the next sync reads again.
        unread.clear();
    }
    unreadInbox.set(std::move(unread));
}

void MailboxList::highlightNewArrivals(const std::vector<std::string>& threadIDs) {
    if (threadIDs.empty()) return;
    recentlyArrivedThreadIDs.modify([&](auto& ids) { ids.insert(threadIDs.begin(), threadIDs.end()); });
    replaceTask(arrivalHighlightTask, spawn(owner_.scheduler(), clearArrivalHighlight()));
}

Task<void> MailboxList::clearArrivalHighlight() {
    const std::weak_ptr<int> alive = owner_.lifetime_;
    co_await sleepCountingSuspend(kArrivalHighlight);  // a cancelled task ends here
    if (alive.expired()) co_return;
    // Named before the set empties, so the rows that lose the highlight fade out.
    fadingArrivedThreadIDs.set(recentlyArrivedThreadIDs.get());
    recentlyArrivedThreadIDs.set({});
}

void SidebarState::resetSelectionIfLabelMissing() {
    const MailboxSelection& selection = owner_.mailboxList().mailboxSelection.get();
    if (selection.kind() != MailboxSelection::Kind::label) return;
    const UUID accountID = *selection.accountID();
    const std::string& labelId = *selection.gmailLabelID();
    bool keep = false;
    if (std::ranges::find(model::accountSystemLabelIds, labelId) != model::accountSystemLabelIds.end()) {
        keep = owner_.accountList().accountWithID(accountID).has_value();
    } else if (auto it = labelsByAccount.get().find(accountID); it != labelsByAccount.get().end()) {
        keep = std::ranges::any_of(it->second, [&](const model::MailLabel& l) { return l.gmailLabelId == labelId; });
    }
    if (keep) return;
    owner_.mailboxList().mailboxSelection.set(MailboxSelection(MailboxSelection::Kind::allInboxes));
    owner_.mailboxList().reloadMailbox();
}

void ProfilesState::restoreActiveProfile() {
    // Through the setter, so the profile's accounts and mailbox apply as well.
    setActiveProfileID(prefs::readUUID(*owner_.preferencesFile_, "nalvo.activeProfile", std::nullopt));
}

}  // namespace nalvo::state
