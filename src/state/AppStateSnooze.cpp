// Snoozing: the conversation leaves the Inbox and carries the hidden snoozed label
// in Gmail; its wake time lives only in the local snoozes table. Waking undoes the
// label change when the time comes or when the conversation came back by itself.

#include "state/AppState.h"

#include "base/Log.h"
#include "state/MessageActionHelpers.h"
#include "state/SnoozeStatusText.h"
#include "sync/SyncService.h"

#include <algorithm>
#include <unordered_set>

namespace nalvo::state {

namespace {

std::vector<std::string> gmailIds(const std::vector<model::MailMessage>& messages) {
    std::vector<std::string> ids;
    ids.reserve(messages.size());
    for (const auto& message : messages) ids.push_back(message.gmailMessageId);
    return ids;
}

using Labels = std::vector<std::string>;

Labels only(std::string label) { return Labels{std::move(label)}; }

bool carries(const model::MailMessage& message, std::string_view label) {
    return std::ranges::find(message.labelIds, label) != message.labelIds.end();
}

// Because a failed read looks the same as a missing label, the callers go on to create the label
// or sync the labels instead of stopping.
std::optional<std::string> snoozedLabelID(const store::MessageStore& store, const UUID& accountID) {
    try {
        for (const auto& label : store.fetchLabels(accountID))
            if (label.name == AppState::kSnoozedLabelName) return label.gmailLabelId;
    } catch (const std::exception&) {
        // A failed read counts as not found.
    }
    return std::nullopt;
}

// The stop token can only be had by awaiting it, so the loops below await this between
// conversations.
Task<bool> isCancelled() { co_return (co_await currentStopToken()).stop_requested(); }

}  // namespace

// Both the account and the Gmail thread id must match, because snoozes of several accounts share
// one list.
std::optional<Instant> AppState::snoozeForThread(const model::MailThread& thread) const {
    for (const auto& snooze : snoozes.get())
        if (snooze.accountID == thread.accountId && snooze.gmailThreadId == thread.gmailThreadId) return snooze.wakeAt;
    return std::nullopt;
}

// The stored label is tried first, then a lookup already running for this account is joined, and
// only then is a new one started.
Task<std::string> AppState::ensureSnoozedLabel(UUID accountID, std::string accessToken) {
    if (auto found = snoozedLabelID(messageStore(), accountID)) co_return *found;
    // Lookup and insertion with no suspension between them: two snoozes never both
    // create the label.
    if (auto running = snoozedLabelLookups_.find(accountID);
        running != snoozedLabelLookups_.end() && !running->second.isDone()) {
        // The handle is copied because the map may change while this coroutine is suspended, which
        // could leave the iterator pointing at another lookup or at nothing.
        SharedTask<std::string> lookup = running->second;
        co_return co_await lookup;
    }
    SharedTask<std::string> lookup(*scheduler_, findOrCreateSnoozedLabel(accountID, std::move(accessToken)));
    // The entry is stored before the await so that later callers can join it. A finished lookup,
    // failed or not, is replaced by the next caller that still finds no stored label, so one
    // failure does not block later attempts.
    snoozedLabelLookups_.insert_or_assign(accountID, lookup);
    co_return co_await lookup;
}

// Creation is tried first. If it fails, the labels are synced and the store is read once more, and
// the original creation error is reported only when the label is still absent.
Task<std::string> AppState::findOrCreateSnoozedLabel(UUID accountID, std::string accessToken) {
    if (auto found = snoozedLabelID(messageStore(), accountID)) co_return *found;
    std::exception_ptr creationFailure;
    try {
        const gmail::GmailLabelDTO created =
            co_await gmailClient().createLabel(std::string(kSnoozedLabelName), "labelHide", "hide", accessToken);
        // The sync only brings the new label into the store; the returned id comes from Gmail's
        // answer, so a failure here does not matter. Cancellation still ends the operation.
        if (auto account = accountWithID(accountID)) {
            try {
                co_await syncService().syncLabels(*account, accessToken);
            } catch (const CancelledError&) {
                throw;
            } catch (...) {
                // The label exists in Gmail; the next label sync stores it.
            }
        }
        co_return created.id;
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the error is kept and the
        // recovery runs after the block.
        creationFailure = std::current_exception();
    }
    // Usually Gmail already has the label (made by another pass or another
    // computer) and the store does not know it yet.
    if (auto account = accountWithID(accountID)) co_await syncService().syncLabels(*account, accessToken);
    if (auto found = snoozedLabelID(messageStore(), accountID)) co_return *found;
    std::rethrow_exception(creationFailure);
}

// Each conversation is handled on its own: a failure is shown and undone, and the loop goes on
// with the next. The list in memory is read again after each one.
Task<void> AppState::snoozeMessages(std::vector<model::MailMessage> messages, Instant wakeAt) {
    std::unordered_set<std::string> handled;
    std::size_t snoozed = 0;
    for (const auto& message : messages) {
        // Two selected messages of one conversation yield the same key, so the conversation is
        // snoozed and counted once. The account is part of the key to keep equal thread ids of
        // different accounts apart.
        if (!handled.insert(message.accountId.text() + "|" + message.gmailThreadId).second) continue;
        // Cancelling between conversations leaves those already snoozed as they are and shows no
        // summary.
        if (co_await isCancelled()) co_return;
        const std::string context = "Could not snooze \u201C" + message.subject + "\u201D";
        const model::Snooze snooze{message.accountId, message.gmailThreadId, wakeAt};
        std::exception_ptr failure;
        bool rowWritten = false;
        std::vector<model::MailMessage> conversation;
        std::string labelID;
        try {
            const std::string token = co_await accessToken(message.accountId);
            labelID = co_await ensureSnoozedLabel(message.accountId, token);
            try {
                // The label change has to reach the whole conversation and not just the selected
                // message. If the read fails or finds nothing, the given message stands in for it.
                conversation = messageStore().threadMessages(message.accountId, message.gmailThreadId);
            } catch (const std::exception& error) {
                log::error(logCategory, std::string("reading a conversation failed: ") + error.what());
            }
            if (conversation.empty()) conversation.push_back(message);
            // The row comes first: a conversation Gmail hides always has a wake-up.
            messageStore().upsertSnooze(snooze);
            // The flag limits the cleanup below to rows written in this round; a failure while
            // getting the token or the label leaves the table untouched.
            rowWritten = true;
            // A function is passed instead of the token so that the chunks can ask for a current
            // one.
            const std::function<Task<std::string>()> tokens = [this, id = message.accountId] { return accessToken(id); };
            co_await batchModifyInChunks(gmailClient(), tokens, gmailIds(conversation), only(labelID), only("INBOX"));
        } catch (...) {
            failure = std::current_exception();
        }
        // Without the label change in Gmail the row must not stay, or the conversation would count
        // as snoozed.
        if (failure && rowWritten) {
            try {
                messageStore().deleteSnooze(snooze.accountID, snooze.gmailThreadId);
            } catch (const std::exception& error) {
                // The conversation keeps "INBOX", so the next wake pass ends it quietly.
                log::error(logCategory, std::string("removing a failed snooze failed: ") + error.what());
            }
        }
        try {
            snoozes.set(messageStore().allSnoozes());
        } catch (const std::exception&) {
            snoozes.set({});
        }
        if (failure) {
            statusLine_.showError(failure, context);
            continue;
        }
        // Local labels change only after Gmail accepted the same change, so a failed snooze leaves
        // the local labels alone.
        applyLocalLabelChanges(conversation, only(labelID), only("INBOX"));
        ++snoozed;
    }
    // Only successes count: three conversations with one failure give "Snoozed 2 conversations".
    // With none, the error already shown stays.
    if (snoozed == 1) {
        statusLine_.showStatus(snoozedUntilText(wakeAt, wallNow()));
    } else if (snoozed > 1) {
        statusLine_.showStatus("Snoozed " + std::to_string(snoozed) + " conversations");
    }
}

// The pass works on its own copy of the rows, because each wake replaces the shared list while the
// loop is still running.
Task<void> AppState::wakeDueSnoozes() {
    std::vector<model::Snooze> pass;
    try {
        pass = messageStore().allSnoozes();
    } catch (const std::exception&) {
        snoozes.set({});
        co_return;
    }
    snoozes.set(pass);
    if (pass.empty()) co_return;
    // The time is read once, so one moment decides for the whole pass however long the wakes take.
    const Instant now = wallNow();
    for (const auto& snooze : pass) {
        if (co_await isCancelled()) co_return;
        std::vector<model::MailMessage> conversation;
        try {
            conversation = messageStore().threadMessages(snooze.accountID, snooze.gmailThreadId);
        } catch (const std::exception&) {
            // Without its messages a wake would delete the row and lose the
            // conversation; the next pass reads again.
            continue;
        }
        // One message with the Inbox label is enough: the conversation came back before its time,
        // for example through a reply.
        const bool backInInbox = std::ranges::any_of(conversation, [](const auto& m) { return carries(m, "INBOX"); });
        const bool due = snooze.wakeAt <= now;
        // A conversation that is both due and already in the Inbox passes false, so it is woken
        // without being marked unread and without a notification.
        if (due || backInInbox) co_await wakeSnooze(snooze, std::move(conversation), !backInInbox);
    }
}

// The row is deleted last, after Gmail and the local labels have changed, so an error on the way
// leaves something to retry. With no messages only the row goes, though the token and label are
// still needed first.
Task<void> AppState::wakeSnooze(model::Snooze snooze, std::vector<model::MailMessage> messages, bool dueToTime) {
    try {
        const std::string token = co_await accessToken(snooze.accountID);
        const std::string labelID = co_await ensureSnoozedLabel(snooze.accountID, token);
        if (!messages.empty()) {
            const std::function<Task<std::string>()> tokens = [this, id = snooze.accountID] { return accessToken(id); };
            co_await batchModifyInChunks(gmailClient(), tokens, gmailIds(messages), only("INBOX"), only(labelID));
            applyLocalLabelChanges(messages, only("INBOX"), only(labelID));
            if (dueToTime) {
                // Newest by Gmail's time (else the header date); the earlier one wins a tie.
                const model::MailMessage* newest = &messages.front();
                for (const auto& message : messages)
                    if (message.sortDate() > newest->sortDate()) newest = &message;
                const model::MailMessage chosen = *newest;
                // Only the newest message becomes unread, and only when the time ran out; waking
                // by hand or by an early return leaves the read state alone.
                co_await batchModifyInChunks(gmailClient(), tokens, only(chosen.gmailMessageId), only("UNREAD"), Labels());
                applyLocalLabelChanges(std::vector<model::MailMessage>(1, chosen), only("UNREAD"), Labels());
                if (hooks_.postBackFromSnoozeNotification) co_await hooks_.postBackFromSnoozeNotification(chosen);
            }
        }
        messageStore().deleteSnooze(snooze.accountID, snooze.gmailThreadId);
    } catch (...) {
        // Silent: the row stays and the next pass tries again from where Gmail is.
        co_return;
    }
    try {
        snoozes.set(messageStore().allSnoozes());
    } catch (const std::exception&) {
        snoozes.set({});
    }
    // Reached only after the row was deleted; the reload lets the mailbox show the changed labels.
    reloadMailbox();
}

// The given thread's own messages are used, and false keeps a wake by hand from marking mail
// unread or notifying. A thread without a snooze is left alone.
Task<void> AppState::unsnoozeMessage(model::MailThread thread) {
    const auto& all = snoozes.get();
    const auto found = std::ranges::find_if(all, [&](const model::Snooze& snooze) {
        return snooze.accountID == thread.accountId && snooze.gmailThreadId == thread.gmailThreadId;
    });
    if (found == all.end()) co_return;
    // Copied because wakeSnooze replaces the list that the iterator points into.
    const model::Snooze snooze = *found;
    co_await wakeSnooze(snooze, thread.messages, false);
}

void AppState::requestSnoozePicker(std::vector<model::MailMessage> targets) {
    snoozePickerTargets.set(std::move(targets));
}

}  // namespace nalvo::state
