// Entry operations of the state object: links the desktop opens, zoom, the launch
// sequence, sending at quit and adding an account. Kept minimal for the
// application shell; the launch, compose and account work fills them in.

#include "state/AppState.h"

#include "app/core/ZoomLevels.h"
#include "base/CancelledError.h"
#include "base/Log.h"
#include "gmail/UserFacingError.h"
#include "sync/MailboxSyncResult.h"
#include "sync/SyncService.h"

#include <glib.h>

#include <algorithm>

namespace nalvo::state {

namespace {

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += ", ";
        text += item;
    }
    return text;
}

}  // namespace

void AppState::receiveMailtoLink(model::MailtoLink link) {
    if (hasLoadedAccounts.get()) {
        composeMailtoLink(std::move(link));
    } else {
        pendingMailtoLink.set(std::move(link));
    }
}

void AppState::composeMailtoLink(model::MailtoLink link) {
    const auto& all = accounts.get();
    if (all.empty()) {
        showErrorMessage("Add an account before composing mail.");
        return;
    }
    // The account of the mailbox shown, else the first account.
    const model::MailAccount* account = &all.front();
    if (const auto& shown = mailboxSelection.get().accountID()) {
        const auto found = std::find_if(all.begin(), all.end(), [&](const auto& a) { return a.id == *shown; });
        if (found != all.end()) account = &*found;
    }
    ComposeDraft draft;
    draft.id = UUID::random();
    draft.accountId = account->id;
    draft.to = joined(link.to);
    draft.cc = joined(link.cc);
    draft.bcc = joined(link.bcc);
    draft.subject = link.subject;
    draft.bodyPlain = link.body;
    openComposeWindow(std::move(draft));
}
void AppState::handleDeepLink(std::string_view url) {
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) {
        log::notice(logCategory, "ignored a Nalvo link that is not an address");
        return;
    }
    const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    g_uri_unref(uri);
    if (g_ascii_strcasecmp(host.c_str(), "message") != 0) {
        log::notice(logCategory, "ignored a Nalvo link that does not name a message");
        return;
    }
    const auto first = path.find_first_not_of('/');
    const auto last = path.find_last_not_of('/');
    path = first == std::string::npos ? std::string() : path.substr(first, last - first + 1);
    if (char* decoded = g_uri_unescape_string(path.c_str(), nullptr)) {
        path = decoded;
        g_free(decoded);
    }
    if (path.empty()) return;
    pendingDeepLinkMessageID.set(path);
    log::info(logCategory, "a Nalvo message link waits to be opened");
    // A usable link is looked up in every account; anything else only brings the
    // application forward.
    if (!openMessageLinkURL(url) && hooks_.activateApplication) hooks_.activateApplication();
}

void AppState::adjustZoom(std::int64_t step, bool composeWindowIsKey) {
    auto& zoom = composeWindowIsKey ? composeZoomPercent : readingZoomPercent;
    zoom.set(app::steppedZoom(zoom.get(), step));
}

Task<void> AppState::launch() {
    if (launchStarted_) {
        reloadMailbox();
        co_return;
    }
    launchStarted_ = true;
    try {
        accounts.set(accountStore().loadAccounts());
    } catch (const std::exception& error) {
        log::error(logCategory, std::string("loading the accounts failed: ") + error.what());
    }
    hasLoadedAccounts.set(true);
    if (auto link = pendingMailtoLink.get()) {
        pendingMailtoLink.set(std::nullopt);
        composeMailtoLink(std::move(*link));
    }
    reloadMailbox();
    if (!syncService_) co_return;
    // The first sync, one account after another.
    for (const auto& account : std::vector<model::MailAccount>(accounts.get())) {
        try {
            const auto result = co_await syncService().syncInbox(account);
            accounts.modify([&](auto& list) {
                for (auto& a : list)
                    if (a.id == result.account.id) a = result.account;
            });
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            log::error(logCategory, "the first sync of an account failed: " + gmail::userFacingErrorMessage(error));
        }
    }
    reloadMailbox();
    lastSyncedAt.set(Instant::now());
}
Task<void> AppState::addAccount(SignInRunner signIn) {
    beginSyncing();
    try {
        std::set<std::string> existing;
        std::int64_t sortOrder = -1;
        for (const auto& account : accounts.get()) {
            char* lower = g_ascii_strdown(account.email.c_str(), -1);
            existing.insert(lower);
            g_free(lower);
            sortOrder = std::max(sortOrder, account.sortOrder);
        }
        auto result = co_await signIn(std::move(existing));
        static constexpr const char* colours[] = {"blue", "green", "orange", "purple", "pink", "red", "teal", "indigo"};
        result.account.colorName = colours[accounts.get().size() % 8];
        result.account.sortOrder = sortOrder + 1;
        accountStore().upsertAccount(result.account);
        accounts.modify([&](auto& list) { list.push_back(result.account); });
        const auto synced = co_await syncService().syncInbox(result.account);
        accounts.modify([&](auto& list) {
            for (auto& a : list)
                if (a.id == synced.account.id) a = synced.account;
        });
        reloadMailbox();
        showStatus("Connected " + result.account.email);
    } catch (const std::exception& error) {
        if (!gmail::isCancellationError(error)) {
            log::error(logCategory, "adding an account failed: " + gmail::userFacingErrorMessage(error));
            showErrorMessage(gmail::userFacingErrorMessage(error));
        }
    }
    endSyncing();
}

}  // namespace nalvo::state
