// The least of the accounts, labels, notifications and snoozes that the sync
// operations call; the areas that own them build them out here.

#include "state/AppState.h"

#include "base/Log.h"
#include "model/TextUtilities.h"
#include "store/MessageFilter.h"

#include <algorithm>

namespace nalvo::state {

namespace {
// Upper limit on the messages read for one notification check.
constexpr std::int64_t kNotificationWindow = 200;
}

// The accounts keep their order, and an account awaiting sign-in is left out without being removed
// from the main list.
std::vector<model::MailAccount> AppState::signedInAccounts() const {
    std::vector<model::MailAccount> signedIn;
    for (const auto& account : accounts.get())
        if (!accountIDsNeedingSignIn.get().contains(account.id)) signedIn.push_back(account);
    return signedIn;
}

// No active profile, or an active id that matches no profile, shows all accounts instead of none.
// Otherwise an account is visible when its address is among the profile's, compared in lower case,
// so "Ann@x" matches "ann@x".
std::vector<model::MailAccount> AppState::visibleAccounts() const {
    const auto& active = activeProfileID.get();
    if (!active) return accounts.get();
    const auto& all = profiles.get();
    auto profile = std::ranges::find_if(all, [&](const MailProfile& p) { return p.id == *active; });
    if (profile == all.end()) return accounts.get();
    std::vector<model::MailAccount> visible;
    for (const auto& account : accounts.get()) {
        const std::string email = model::lowercased(account.email);
        if (std::ranges::any_of(profile->accountEmails,
                                [&](const std::string& e) { return model::lowercased(e) == email; }))
            visible.push_back(account);
    }
    return visible;
}

// Returns a copy, so a caller can hold it across suspensions while the account list changes.
std::optional<model::MailAccount> AppState::accountWithID(const UUID& accountID) const {
    for (const auto& account : accounts.get())
        if (account.id == accountID) return account;
    return std::nullopt;
}

// The map is built aside and published only when all accounts were read. One failing account
// therefore keeps the previous labels of all of them instead of leaving a partial set.
void AppState::loadLabels() {
    std::map<UUID, std::vector<model::MailLabel>> byAccount;
    try {
        for (const auto& account : accounts.get()) {
            std::vector<model::MailLabel> user;
            // Only labels of type "user" pass, and among these the ones whose id starts with
            // "CATEGORY_" are dropped. An account with none left still gets an empty entry.
            for (auto& label : messageStore().fetchLabels(account.id))
                if (label.type == "user" && !label.gmailLabelId.starts_with("CATEGORY_")) user.push_back(std::move(label));
            byAccount[account.id] = std::move(user);
        }
    } catch (const std::exception& error) {
        log::error(logCategory, std::string("loading labels failed: ") + error.what());
        return;
    }
    labelsByAccount.set(std::move(byAccount));
    // Runs after the new labels are in place, because the check for a missing label has to see
    // them. A failed load returns earlier, so it cannot reset the selection.
    resetSelectionIfLabelMissing();
}

// The messages come from the accounts of the unified inbox, whatever mailbox is shown. A failed
// read is logged and the notifier is not called, so it never mistakes an error for an empty inbox.
Task<void> AppState::updateNewMailNotifications() {
    std::vector<model::MailMessage> newest;
    try {
        const store::MessageFilter filter{model::MailboxSelection(model::MailboxSelection::Kind::allInboxes),
                                          unifiedInboxAccountIDs()};
        newest = messageStore().fetchMessages(filter, kNotificationWindow);
    } catch (const std::exception& error) {
        log::error(logCategory, std::string("reading new mail failed: ") + error.what());
        co_return;
    }
    // The notifier is optional; without one the messages read are dropped.
    if (newMailNotifier) newMailNotifier(newest);
}

Task<void> AppState::wakeDueSnoozes() {
    // Waking a due snooze (its label change) belongs to the snooze actions; here the
    // list is only read again.
    try {
        snoozes.set(messageStore().allSnoozes());
    } catch (const std::exception& error) {
        // The list from the last successful read stays in place.
        log::error(logCategory, std::string("reading snoozes failed: ") + error.what());
    }
    // The body awaits nothing, so this statement is what makes it a coroutine and gives the caller
    // a task.
    co_return;
}

}  // namespace nalvo::state
