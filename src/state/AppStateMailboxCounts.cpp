// The sidebar's mailbox counts from Gmail's label counters, and the two sidebar
// switches whose setters act on the list.

#include "state/AppState.h"

#include "base/Log.h"
#include "base/TaskGroup.h"
#include "sync/SyncService.h"

#include <algorithm>

namespace nalvo::state {

std::vector<model::MailAccount> AppState::signedInAccounts() const {
    std::vector<model::MailAccount> result;
    std::ranges::copy_if(accounts.get(), std::back_inserter(result), [&](const model::MailAccount& account) {
        return !accountIDsNeedingSignIn.get().contains(account.id);
    });
    return result;
}

Task<void> AppState::refreshMailboxCounts() {
    if (!showMailboxCounts.get() || accounts.get().empty()) co_return;
    for (const auto& account : signedInAccounts()) {
        try {
            const sync::SyncService& service = syncService();
            const std::string token = co_await service.tokenSource(account.id);
            std::vector<Task<gmail::GmailLabelCountsDTO>> requests;
            for (const char* label : {"INBOX", "STARRED", "DRAFT"})
                requests.push_back(gmailClient().fetchLabelCounts(label, token));
            // All three at once; the first failure cancels the others.
            auto counts = co_await whenAll(std::move(requests));
            model::AccountMailboxCounts entry;
            entry.inboxUnread = counts[0].threadsUnread.value_or(0);
            entry.starred = counts[1].threadsTotal.value_or(0);
            entry.drafts = counts[2].messagesTotal.value_or(0);
            mailboxCounts.modify([&](auto& table) { table.insert_or_assign(account.id, entry); });
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            log::notice(logCategory, std::string("mailbox counts failed: ") + error.what());
        }
    }
}

void AppState::showMailboxCountsChanged() {
    if (showMailboxCounts.get()) {
        spawn(*scheduler_, refreshMailboxCounts());
    } else {
        mailboxCounts.set({});
    }
}

void AppState::showAccountMailboxesChanged() {
    if (showAccountMailboxes.get()) return;
    const auto& selection = mailboxSelection.get();
    if (selection.kind() == model::MailboxSelection::Kind::label &&
        std::ranges::find(model::accountSystemLabelIds, *selection.gmailLabelID()) != model::accountSystemLabelIds.end())
        selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
}

}  // namespace nalvo::state
