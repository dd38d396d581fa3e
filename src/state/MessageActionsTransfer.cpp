// Copying conversations to another account: each message's raw source is fetched
// and imported on its own, oldest first, and only what arrived is archived at the
// source.

#include "state/AppState.h"

#include "base/Log.h"
#include "gmail/UserFacingError.h"
#include "state/MailboxRules.h"
#include "state/MessageActionHelpers.h"
#include "state/MessageTransfer.h"
#include "sync/SyncService.h"

#include <algorithm>

namespace nalvo::state {

namespace {

// Keeps the busy flag on for the whole run, whichever way it ends.
struct BusyScope {
    AppState& state;
    explicit BusyScope(AppState& s) : state(s) { state.mailSync().beginSyncing(); }
    // Runs at each co_return below the guard and when an exception leaves the coroutine, so no
    // exit path has to end the sync itself.
    ~BusyScope() { state.mailSync().endSyncing(); }
    // A copy would call endSyncing a second time for a single beginSyncing.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

bool isDraft(const model::MailMessage& message) {
    // Gmail's system labels are matched by their fixed upper-case ids.
    return std::ranges::find(message.labelIds, "DRAFT") != message.labelIds.end();
}

}  // namespace

// Works in phases: filter, get the destination token, import, sync the destination, archive at the
// source, refresh, report. The parameters are taken by value because the coroutine goes on using
// them after it suspends, when the caller's own objects may be gone.
Task<void> MessageActions::transferMessagesToAccount(std::vector<model::MailMessage> messages,
                                                     model::MailAccount destination,
                                                     std::optional<std::string> labelId) {
    std::vector<model::MailMessage> transferable;
    // Messages already in the destination account are dropped along with drafts. Later totals
    // count against this list, not against what was passed in.
    std::ranges::copy_if(messages, std::back_inserter(transferable),
                         [&](const model::MailMessage& m) { return m.accountId != destination.id && !isDraft(m); });
    if (transferable.empty()) co_return;
    log::info(owner_.logCategory, "transfer: " + std::to_string(messages.size()) + " messages given, " +
                                      std::to_string(transferable.size()) + " transferable");
    BusyScope busy(owner_);
    const std::string shortName = destination.shortName();
    const std::string context = "Could not transfer conversation";

    std::string destinationToken;
    {
        std::exception_ptr failure;
        // The token is fetched before any message is read, so a failure here ends the run with
        // nothing copied and nothing archived.
        try {
            destinationToken = co_await owner_.accountList().accessToken(destination.id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            owner_.statusLine().showError(failure, context);
            co_return;
        }
    }

    std::vector<model::MailMessage> imported;
    std::size_t skipped = 0;
    std::exception_ptr stop;
    // One try spans both loops, so the first failing token, fetch or import ends the whole run,
    // while imported keeps what got through. With 5 transferable messages and the third import
    // throwing, it holds 2 and the text reads "Transferred 2 of 5 messages".
    try {
        for (auto& [key, conversation] : groupMessagesByThreadKey(transferable)) {
            // The first message's account supplies the token for the whole group, so a group must
            // not be empty.
            const std::string sourceToken = co_await owner_.accountList().accessToken(conversation.front().accountId);
            // Stable, so messages with equal dates keep the order the grouping gave them.
            std::ranges::stable_sort(conversation, {}, &model::MailMessage::sortDate);
            for (const auto& message : conversation) {
                // One message's text at a time: fetched, checked, imported, released.
                std::string raw = co_await owner_.gmailClient().fetchRawMessage(message.gmailMessageId, sourceToken);
                // Must come before the import, which moves raw away. Text that is not valid base64
                // is counted as skipped too.
                if (MessageTransfer::exceedsGmailSizeLimit(raw)) {
                    ++skipped;
                    continue;
                }
                // "dateHeader" makes Gmail date the copy by the message's own Date header instead
                // of the time of import.
                co_await owner_.gmailClient().importMessage(
                    std::move(raw), MessageTransfer::importLabelIds(message, labelId), "dateHeader", destinationToken);
                // Added only once the import has returned: this list decides what is archived, so
                // a message whose import threw stays in the source inbox.
                imported.push_back(message);
                log::info(owner_.logCategory,
                          "transfer: imported " + message.gmailMessageId + " of thread " + message.gmailThreadId);
            }
        }
    } catch (...) {
        stop = std::current_exception();
    }

    std::optional<std::string> stopText;
    if (stop) {
        if (imported.empty()) {
            owner_.statusLine().showError(stop, context);
            co_return;
        }
        // Kept beyond this branch because it is shown again after the refresh.
        stopText = "Transferred " + std::to_string(imported.size()) + " of " + std::to_string(transferable.size()) +
                   " messages to " + shortName + ". " + gmail::userFacingErrorMessage(stop);
        owner_.statusLine().showErrorMessage(*stopText);
    } else if (imported.empty()) {
        if (skipped > 0)
            owner_.statusLine().showErrorMessage("Messages exceed Gmail's 25 MB size limit and cannot be transferred.");
        co_return;
    }

    // A failed sync is only logged: the copies already exist at Gmail, so archiving goes ahead.
    try {
        const auto result = co_await owner_.syncService().syncInbox(destination);
        owner_.mailSync().applySyncResult(result, std::nullopt);
    } catch (...) {
        // The refresh below tries again.
        log::error(owner_.logCategory, "transfer: syncing the destination failed");
    }

    bool archiveFailed = false;
    // A token is good for one account only, hence one batch per account. The try inside the loop
    // lets the other accounts be archived when one fails.
    for (const auto& [accountID, group] : groupMessagesByAccount(imported)) {
        std::vector<std::string> ids;
        for (const auto& message : group) ids.push_back(message.gmailMessageId);
        try {
            // The lambda holds its own copy of the account id. It and the two label lists are
            // named locals, so they live in the coroutine frame until the awaited batch is done.
            const std::function<Task<std::string>()> token = [this, id = accountID] {
                return owner_.accountList().accessToken(id);
            };
            const std::vector<std::string> none;
            const std::vector<std::string> inbox{"INBOX"};
            // Adds no label and removes INBOX, which is how Gmail archives.
            co_await batchModifyInChunks(owner_.gmailClient(), token, std::move(ids), none, inbox);
        } catch (...) {
            log::error(owner_.logCategory, "transfer: archiving at the source failed");
            archiveFailed = true;
        }
    }

    co_await owner_.mailSync().refresh();
    co_await owner_.mailboxList().updateNewMailNotifications();

    // The final text is set after the refresh, which would otherwise replace it.
    if (archiveFailed) {
        owner_.statusLine().showErrorMessage("Copied to " + shortName +
                                             ", but could not archive from the source account.");
    } else if (skipped == 0 && imported.size() == transferable.size()) {
        // Counts distinct threads, not messages: 5 messages from 2 threads give "Transferred 2
        // conversations".
        std::set<std::string> threads;
        for (const auto& message : imported) threads.insert(message.gmailThreadId);
        owner_.statusLine().showStatus(threads.size() == 1 ? "Transferred to " + shortName
                                                           : "Transferred " + std::to_string(threads.size()) +
                                                                 " conversations to " + shortName);
    } else if (skipped == 0) {
        // The refresh replaced the stop's text with its own; the partial failure must stay.
        if (stopText) owner_.statusLine().showErrorMessage(*stopText);
    } else {
        owner_.statusLine().showErrorMessage("Transferred to " + shortName + ". " + std::to_string(skipped) +
                                             " message(s) over Gmail's 25 MB limit were skipped.");
    }
}

}  // namespace nalvo::state
