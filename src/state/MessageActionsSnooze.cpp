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

std::optional<std::string> snoozedLabelID(const store::MessageStore& store, const UUID& accountID) {
    try {
        for (const auto& label : store.fetchLabels(accountID))
            if (label.name == MessageActions::kSnoozedLabelName) return label.gmailLabelId;
    } catch (const std::exception&) {
        // A failed read counts as not found.
    }
    return std::nullopt;
}

Task<bool> isCancelled() { co_return (co_await currentStopToken()).stop_requested(); }

}  // namespace

std::optional<Instant> MessageActions::snoozeForThread(const model::MailThread& thread) const {
    for (const auto& snooze : snoozes.get())
        if (snooze.accountID == thread.accountId && snooze.gmailThreadId == thread.gmailThreadId) return snooze.wakeAt;
    return std::nullopt;
}

Task<std::string> MessageActions::ensureSnoozedLabel(UUID accountID, std::string accessToken) {
    if (auto found = snoozedLabelID(owner_.messageStore(), accountID)) co_return *found;
    // Lookup and insertion with no suspension between them: two snoozes never both
    // create the label.
    if (auto running = snoozedLabelLookups_.find(accountID);
        running != snoozedLabelLookups_.end() && !running->second.isDone()) {
        SharedTask<std::string> lookup = running->second;
        co_return co_await lookup;
    }
    SharedTask<std::string> lookup(owner_.scheduler(), findOrCreateSnoozedLabel(accountID, std::move(accessToken)));
    snoozedLabelLookups_.insert_or_assign(accountID, lookup);
    co_return co_await lookup;
}

Task<std::string> MessageActions::findOrCreateSnoozedLabel(UUID accountID, std::string accessToken) {
    if (auto found = snoozedLabelID(owner_.messageStore(), accountID)) co_return *found;
    std::exception_ptr creationFailure;
    try {
        const gmail::GmailLabelDTO created =
            co_await owner_.gmailClient().createLabel(std::string(kSnoozedLabelName), "labelHide", "hide", accessToken);
        // Kept at once, hidden as asked: until the label list is synced again the
        // snoozed conversation must not show the label by its bare id.
        try {
            auto labels = owner_.messageStore().fetchLabels(accountID);
            std::erase_if(labels, [&](const model::MailLabel& label) { return label.gmailLabelId == created.id; });
            labels.push_back(model::MailLabel{
                .id = UUID::random(),
                .accountId = accountID,
                .gmailLabelId = created.id,
                .name = created.name.empty() ? std::string(kSnoozedLabelName) : created.name,
                .type = created.type.empty() ? "user" : created.type,
                .labelListVisibility = created.labelListVisibility.value_or("labelHide"),
                .messageListVisibility = created.messageListVisibility.value_or("hide"),
            });
            owner_.messageStore().replaceLabels(labels, accountID);
            owner_.sidebar().loadLabels();
        } catch (const std::exception& error) {
            log::error(owner_.logCategory, std::string("storing the snoozed label failed: ") + error.what());
        }
        if (auto account = owner_.accountList().accountWithID(accountID)) {
            try {
                co_await owner_.syncService().syncLabels(*account, accessToken);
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
        creationFailure = std::current_exception();
    }
    // Usually Gmail already has the label (made by another pass or another
    // computer) and the store does not know it yet.
    if (auto account = owner_.accountList().accountWithID(accountID))
        co_await owner_.syncService().syncLabels(*account, accessToken);
    if (auto found = snoozedLabelID(owner_.messageStore(), accountID)) {
        owner_.sidebar().loadLabels();  // the state knows the label it is about to add
        co_return *found;
    }
    std::rethrow_exception(creationFailure);
}

Task<void> MessageActions::snoozeMessages(std::vector<model::MailMessage> messages, Instant wakeAt) {
    std::unordered_set<std::string> handled;
    std::size_t snoozed = 0;
    for (const auto& message : messages) {
        if (!handled.insert(message.accountId.text() + "|" + message.gmailThreadId).second) continue;
        if (co_await isCancelled()) co_return;
        const std::string context = "Could not snooze \u201C" + message.subject + "\u201D";
        const model::Snooze snooze{message.accountId, message.gmailThreadId, wakeAt};
        std::exception_ptr failure;
        bool rowWritten = false;
        std::vector<model::MailMessage> conversation;
        std::string labelID;
        try {
            const std::string token = co_await owner_.accountList().accessToken(message.accountId);
            labelID = co_await ensureSnoozedLabel(message.accountId, token);
            try {
                conversation = owner_.messageStore().threadMessages(message.accountId, message.gmailThreadId);
            } catch (const std::exception& error) {
                log::error(owner_.logCategory, std::string("reading a conversation failed: ") + error.what());
            }
            if (conversation.empty()) conversation.push_back(message);
            // The row comes first: a conversation Gmail hides always has a wake-up.
            owner_.messageStore().upsertSnooze(snooze);
            rowWritten = true;
            const std::function<Task<std::string>()> tokens = [this, id = message.accountId] {
                return owner_.accountList().accessToken(id);
            };
            co_await batchModifyInChunks(owner_.gmailClient(), tokens, gmailIds(conversation), only(labelID),
                                         only("INBOX"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && rowWritten) {
            try {
                owner_.messageStore().deleteSnooze(snooze.accountID, snooze.gmailThreadId);
            } catch (const std::exception& error) {
                // The conversation keeps "INBOX", so the next wake pass ends it quietly.
                log::error(owner_.logCategory, std::string("removing a failed snooze failed: ") + error.what());
            }
        }
        try {
            snoozes.set(owner_.messageStore().allSnoozes());
        } catch (const std::exception&) {
            snoozes.set({});
        }
        if (failure) {
            owner_.statusLine().showError(failure, context);
            continue;
        }
        applyLocalLabelChanges(conversation, only(labelID), only("INBOX"));
        ++snoozed;
    }
    if (snoozed == 1) {
        owner_.statusLine().showStatus(snoozedUntilText(wakeAt, owner_.wallNow()));
    } else if (snoozed > 1) {
        owner_.statusLine().showStatus("Snoozed " + std::to_string(snoozed) + " conversations");
    }
}

Task<void> MessageActions::wakeDueSnoozes() {
    std::vector<model::Snooze> pass;
    try {
        pass = owner_.messageStore().allSnoozes();
    } catch (const std::exception&) {
        snoozes.set({});
        co_return;
    }
    snoozes.set(pass);
    if (pass.empty()) co_return;
    const Instant now = owner_.wallNow();
    for (const auto& snooze : pass) {
        if (co_await isCancelled()) co_return;
        std::vector<model::MailMessage> conversation;
        try {
            conversation = owner_.messageStore().threadMessages(snooze.accountID, snooze.gmailThreadId);
        } catch (const std::exception&) {
            // Without its messages a wake would delete the row and lose the
            // conversation; the next pass reads again.
            continue;
        }
        const bool backInInbox = std::ranges::any_of(conversation, [](const auto& m) { return carries(m, "INBOX"); });
        const bool due = snooze.wakeAt <= now;
        if (due || backInInbox) co_await wakeSnooze(snooze, std::move(conversation), !backInInbox);
    }
}

Task<void> MessageActions::wakeSnooze(model::Snooze snooze, std::vector<model::MailMessage> messages, bool dueToTime) {
    try {
        const std::string token = co_await owner_.accountList().accessToken(snooze.accountID);
        const std::string labelID = co_await ensureSnoozedLabel(snooze.accountID, token);
        if (!messages.empty()) {
            const std::function<Task<std::string>()> tokens = [this, id = snooze.accountID] {
                return owner_.accountList().accessToken(id);
            };
            co_await batchModifyInChunks(owner_.gmailClient(), tokens, gmailIds(messages), only("INBOX"),
                                         only(labelID));
            applyLocalLabelChanges(messages, only("INBOX"), only(labelID));
            // The unread mark below writes the newest message as changed here, back in the Inbox.
            for (auto& message : messages) message = applyingLabelChanges(std::move(message), only(labelID), only("INBOX"));
            if (dueToTime) {
                // Newest by Gmail's time (else the header date); the earlier one wins a tie.
                const model::MailMessage* newest = &messages.front();
                for (const auto& message : messages)
                    if (message.sortDate() > newest->sortDate()) newest = &message;
                const model::MailMessage chosen = *newest;
                co_await batchModifyInChunks(owner_.gmailClient(), tokens, only(chosen.gmailMessageId), only("UNREAD"),
                                             Labels());
                applyLocalLabelChanges(std::vector<model::MailMessage>(1, chosen), only("UNREAD"), Labels());
                if (owner_.hooks_.postBackFromSnoozeNotification)
                    co_await owner_.hooks_.postBackFromSnoozeNotification(chosen);
            }
        }
        owner_.messageStore().deleteSnooze(snooze.accountID, snooze.gmailThreadId);
    } catch (...) {
        // Silent: the row stays and the next pass tries again from where Gmail is.
        co_return;
    }
    try {
        snoozes.set(owner_.messageStore().allSnoozes());
    } catch (const std::exception&) {
        snoozes.set({});
    }
    owner_.mailboxList().reloadMailbox();
}

Task<void> MessageActions::unsnoozeMessage(model::MailThread thread) {
    const auto& all = snoozes.get();
    const auto found = std::ranges::find_if(all, [&](const model::Snooze& snooze) {
        return snooze.accountID == thread.accountId && snooze.gmailThreadId == thread.gmailThreadId;
    });
    if (found == all.end()) co_return;
    const model::Snooze snooze = *found;
    co_await wakeSnooze(snooze, thread.messages, false);
}

void MessageActions::requestSnoozePicker(std::vector<model::MailMessage> targets) {
    snoozePickerTargets.set(std::move(targets));
}

}  // namespace nalvo::state
