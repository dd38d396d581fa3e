// Connecting, reconnecting, removing and reordering accounts, and their pictures.

#include "state/AppState.h"

#include "base/Background.h"
#include "base/CancelledError.h"
#include "base/Log.h"
#include "gmail/AuthError.h"
#include "sync/MailboxSyncResult.h"
#include "sync/SyncService.h"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace nalvo::state {

namespace {

std::string lowercased(const std::string& text) {
    // GLib returns a new string that the caller frees. Lowercasing covers letters beyond ASCII as
    // well.
    gchar* lower = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
    std::string result = lower ? lower : text;
    g_free(lower);
    return result;
}

// Thrown inside the try blocks of addAccount and reconnectAccount when there is no auth_, so it
// reaches the status line the same way as other failures.
class SignInUnavailable : public std::runtime_error, public gmail::UserFacingError {
public:
    SignInUnavailable() : std::runtime_error("Google sign-in is not set up in this copy of Nalvo.") {}
    std::string errorDescription() const override { return what(); }
};

// No result means the file could not be opened or read, which for a picture simply means the
// account has none.
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buffer.str();
}

}  // namespace

std::vector<model::MailAccount> AccountList::accountsSoFar() const {
    // Until the launch has loaded the list, the store knows the accounts.
    if (hasLoadedAccounts.get()) return accounts.get();
    try {
        return owner_.accountStore().loadAccounts();
    } catch (const std::exception& error) {
        log::error(owner_.logCategory, std::string("loading the accounts failed: ") + error.what());
        return accounts.get();
    }
}

// Failures and cancellation are recorded in the handlers and dealt with after the try, so the
// token clean-up serves both. beginSyncing needs a matching endSyncing on each way out, including
// the early return.
Task<void> AccountList::addAccount(gmail::BrowserOpener presenting) {
    owner_.mailSync().beginSyncing();
    // Tokens the sign-in stored for an account that is not in the table yet.
    std::optional<UUID> unkeptTokens;
    // Set once the account is in the list. It tells a failed sign-in from a failed first sync,
    // after which the account stays.
    std::optional<model::MailAccount> added;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        if (!owner_.auth_) throw SignInUnavailable();
        std::set<std::string> connected;
        for (const auto& account : accountsSoFar()) connected.insert(lowercased(account.email));
        gmail::SignInResult result = co_await owner_.auth_->signIn(std::move(presenting), std::move(connected));
        unkeptTokens = result.account.id;

        // Colour and order from the list as it is when this sign-in returns.
        const auto current = accountsSoFar();
        // The index wraps around: once there are as many accounts as colours, the next one gets
        // the first colour again.
        result.account.colorName = std::string(accountColorPalette[current.size() % accountColorPalette.size()]);
        std::int64_t sortOrder = 0;
        // One above the highest order, not the count, because removals leave gaps: with orders 0
        // and 4 the new account gets 5, where a count would give 2.
        if (!current.empty()) sortOrder = std::ranges::max(current, {}, &model::MailAccount::sortOrder).sortOrder + 1;
        result.account.sortOrder = sortOrder;
        owner_.accountStore().upsertAccount(result.account);
        // Cleared only after the row is written. If upsertAccount throws, the id is still set and
        // the tokens are deleted below.
        unkeptTokens.reset();
        accounts.modify([&](auto& list) { list.push_back(result.account); });
        added = result.account;

        const sync::MailboxSyncResult synced = co_await owner_.syncService().syncInbox(result.account);
        // Removed while it synced: nothing of it comes back.
        if (!accountWithID(result.account.id)) {
            owner_.mailSync().endSyncing();
            co_return;
        }
        owner_.mailSync().applySyncResult(synced, std::nullopt);
        owner_.mailboxList().reloadMailbox();
        owner_.sidebar().loadLabels();
        co_await refreshSendAsSettings(result.account.id);
        // Asked again because the account may have been removed during the wait for the send-as
        // settings.
        if (accountWithID(result.account.id)) owner_.statusLine().showStatus("Connected " + result.account.email);
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (unkeptTokens && owner_.tokenStore_) {
        // The account was not added: its tokens go too.
        try {
            owner_.tokenStore_->deleteTokens(*unkeptTokens);
        } catch (const std::exception& error) {
            log::error(owner_.logCategory,
                       std::string("could not delete the tokens of an account not added: ") + error.what());
        }
    }
    if (failure) {
        // A first sync that fails keeps what had arrived, and the labels it read first:
        // the list shows them.
        if (added && accountWithID(added->id)) {
            owner_.mailboxList().reloadMailbox();
            owner_.sidebar().loadLabels();
        }
        owner_.statusLine().showError(failure);
    }
    owner_.mailSync().endSyncing();
    // Comes last, so the tokens are handled and the sync is ended before the caller sees the
    // cancellation.
    if (cancelled) throw CancelledError();
}

// The account is taken by value: the copy lives with the coroutine, so it stays valid across the
// waits even if the list changes. Its presence in the list is therefore looked up again after the
// sign-in and after the sync.
Task<void> AccountList::reconnectAccount(model::MailAccount account, gmail::BrowserOpener presenting) {
    owner_.mailSync().beginSyncing();
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        if (!owner_.auth_) throw SignInUnavailable();
        co_await owner_.auth_->reconnect(std::move(presenting), account.id, account.email);
        if (!accountWithID(account.id)) {
            // Removed while signing in: the new tokens must not outlive it.
            if (owner_.tokenStore_) owner_.tokenStore_->deleteTokens(account.id);
            owner_.mailSync().endSyncing();
            co_return;
        }
        // The mark goes as soon as the sign-in succeeds; a sync that fails afterwards does not
        // bring it back here.
        if (accountIDsNeedingSignIn.get().contains(account.id))
            accountIDsNeedingSignIn.modify([&](auto& ids) { ids.erase(account.id); });
        const sync::MailboxSyncResult synced = co_await owner_.syncService().syncInbox(account);
        if (!accountWithID(account.id)) {
            owner_.mailSync().endSyncing();
            co_return;
        }
        owner_.mailSync().applySyncResult(synced, std::nullopt);
        owner_.mailboxList().reloadMailbox();
        owner_.sidebar().loadLabels();
        co_await refreshSendAsSettings(account.id);
        owner_.statusLine().showStatus("Reconnected " + account.email);
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) owner_.statusLine().showError(failure, "Could not reconnect");
    owner_.mailSync().endSyncing();
    if (cancelled) throw CancelledError();
}

void AccountList::stopAccountWork(const UUID& accountID) {
    const auto& running = owner_.mailSync().inboxSyncTasks.get();
    if (auto it = running.find(accountID); it != running.end()) {
        // Its callers see a cancellation, which nobody reports.
        SharedTask<sync::MailboxSyncResult> task = it->second;
        owner_.mailSync().inboxSyncTasks.modify([&](auto& tasks) { tasks.erase(accountID); });
        task.cancel();
    }
}

// Each step runs even if an earlier one failed, so the account leaves the list in any case. The
// running sync is stopped first, before the tokens and rows it works with are deleted. Taking the
// account by value keeps it usable after its entry in the list is erased.
void AccountList::removeAccount(model::MailAccount account) {
    stopAccountWork(account.id);
    std::exception_ptr tokenFailure;
    if (owner_.tokenStore_) {
        try {
            owner_.tokenStore_->deleteTokens(account.id);
        } catch (...) {
            tokenFailure = std::current_exception();
        }
    }
    try {
        owner_.accountStore().deleteAccount(account.id);
    } catch (const std::exception& error) {
        log::error(owner_.logCategory, std::string("deleting an account's rows failed: ") + error.what());
    }
    const auto& list = accounts.get();
    if (std::ranges::any_of(list, [&](const auto& a) { return a.id == account.id; }))
        accounts.modify([&](auto& all) { std::erase_if(all, [&](const auto& a) { return a.id == account.id; }); });
    std::error_code ignored;
    // The error is dropped because an account without a picture is normal.
    std::filesystem::remove(accountPicturePath(account.id), ignored);
    // Has to follow both the erase and the file removal, as it rebuilds the pictures from the list
    // and the files on disk.
    reloadAccountPictures();
    if (owner_.mailSync().mailboxCounts.get().contains(account.id))
        owner_.mailSync().mailboxCounts.modify([&](auto& counts) { counts.erase(account.id); });
    // A selection of the removed account would have nothing to show, so it moves to all inboxes
    // before the reload below.
    if (owner_.mailboxList().mailboxSelection.get() == model::MailboxSelection::account(account.id))
        owner_.mailboxList().mailboxSelection.set(model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
    owner_.mailboxList().reloadMailbox();
    if (tokenFailure) {
        // The sign-in may still be in the keyring: the user has to know.
        owner_.statusLine().showError(
            tokenFailure, "Removed " + account.email + ", but its sign-in could not be deleted from the keyring");
        return;
    }
    owner_.statusLine().statusMessage.set("Removed " + account.email);
    owner_.statusLine().statusIsError.set(false);
}

// "to" counts positions in the list before the move. With A B C D, moving index 0 to 3 puts B and
// C before, then A, then D: B C A D. The moved accounts keep their order among themselves.
void AccountList::moveAccounts(const std::set<std::size_t>& from, std::size_t to) {
    const auto& current = accounts.get();
    std::vector<model::MailAccount> moved;
    std::vector<model::MailAccount> rest;
    std::vector<model::MailAccount> before;
    // Elements before the destination that stay, the moved ones, then the others.
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (from.contains(i)) {
            moved.push_back(current[i]);
        } else if (i < to) {
            before.push_back(current[i]);
        } else {
            rest.push_back(current[i]);
        }
    }
    std::vector<model::MailAccount> list = std::move(before);
    list.insert(list.end(), moved.begin(), moved.end());
    list.insert(list.end(), rest.begin(), rest.end());
    std::vector<std::pair<UUID, std::int64_t>> orders;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Renumbers all accounts from 0, which also closes gaps left by removals.
        list[i].sortOrder = static_cast<std::int64_t>(i);
        orders.emplace_back(list[i].id, list[i].sortOrder);
    }
    try {
        owner_.accountStore().updateSortOrder(orders);
    } catch (const std::exception& error) {
        log::error(owner_.logCategory, std::string("writing the account order failed: ") + error.what());
    }
    // Set even if the store refused the order, so the user sees the move; the stored order then
    // stays the old one.
    accounts.set(std::move(list));
}

// Named by id, so removeAccount and reloadAccountPictures reach the same file without depending on
// the address.
std::filesystem::path AccountList::accountPicturePath(const UUID& accountID) const {
    return owner_.folders().applicationSupport / "AccountPictures" / (accountID.text() + ".png");
}

// Builds two views of the same files: picture bytes by address for the hook, and the ids of
// accounts that have one. Both are rebuilt from nothing, so removed accounts drop out.
void AccountList::reloadAccountPictures() {
    std::map<std::string, std::string> pictures;
    std::set<UUID> withPicture;
    for (const auto& account : accounts.get()) {
        auto data = readWholeFile(accountPicturePath(account.id));
        if (!data) continue;
        pictures[account.email] = std::move(*data);
        withPicture.insert(account.id);
    }
    // Set before the hook is checked, so the ids are current even when no hook is installed.
    accountIDsWithPicture.set(std::move(withPicture));
    if (!owner_.hooks_.setAccountPictures) return;
    // The posted call may run after the owner is gone. The weak pointer is tested before "this" is
    // touched, and it does not itself keep the owner alive. The lambda is mutable so that the
    // pictures can be moved out, not copied.
    owner_.scheduler_->post(
        [this, alive = std::weak_ptr<int>(owner_.lifetime_), pictures = std::move(pictures)]() mutable {
            if (!alive.expired()) owner_.hooks_.setAccountPictures(std::move(pictures));
        });
}

}  // namespace nalvo::state
