// Restoring from Trash: untrash in Gmail, give the Inbox back where it belongs,
// then the same change in the store.

#include "state/AppState.h"

#include "base/Log.h"
#include "state/MailboxRules.h"

#include <algorithm>
#include <set>

namespace nalvo::state {

// Serves as the step for one message that postMessageAction is given by the two bulk restores; it
// gets its client and token as arguments.
Task<void> MessageActions::restoreAction(gmail::GmailAPIClient client, std::string accessToken,
                                         model::MailMessage message) {
    co_await untrashMessageAndRestoreInbox(std::move(message), client, std::move(accessToken));
}

void MessageActions::applyRestoreLocally(const std::vector<model::MailMessage>& messages) {
    // Each message is copied, so the caller's list keeps its old labels.
    for (model::MailMessage copy : messages) {
        // TRASH goes first, so that restoresInboxAfterUntrash judges the labels as they are after
        // the untrash. The search for INBOX then keeps that label from being added twice.
        std::erase(copy.labelIds, std::string("TRASH"));
        if (restoresInboxAfterUntrash(copy) && std::ranges::find(copy.labelIds, "INBOX") == copy.labelIds.end())
            copy.labelIds.emplace_back("INBOX");
        try {
            owner_.messageStore().upsertMessage(copy);
        } catch (const std::exception& error) {
            // The next sync rewrites the row from Gmail.
            log::error(owner_.logCategory, std::string("saving a restored message failed: ") + error.what());
        }
    }
    // One reload after all rows are written; a row that could not be saved does not stop the
    // others.
    owner_.mailboxList().reloadMailbox();
}

// Gmail first, then the selection, then the store. Failures come back as a set of message ids, so
// part of a conversation can be restored.
Task<void> MessageActions::restoreThreadFromTrash(model::MailThread thread) {
    const std::set<UUID> failed =
        co_await owner_.mailSync().postMessageAction(thread.messages, &MessageActions::restoreAction);
    deselectThreadMessages(thread);
    // A message Gmail still holds in Trash stays there in the store too.
    std::vector<model::MailMessage> restored;
    // If one of three messages fails, two are changed in the store and the status line reports 1.
    std::ranges::copy_if(thread.messages, std::back_inserter(restored),
                         [&](const model::MailMessage& m) { return !failed.contains(m.id); });
    applyRestoreLocally(restored);
    if (!failed.empty())
        owner_.statusLine().showErrorMessage("Failed to restore " + std::to_string(failed.size()) + " message(s)");
}

Task<void> MessageActions::restoreSelectedFromTrash() {
    // A copy, because the selection can change while Gmail is awaited and is emptied below.
    const std::set<UUID> ids = owner_.mailboxList().selectedMessageIDs.get();
    if (ids.empty()) co_return;
    const auto threads = owner_.mailboxList().visibleThreads();
    std::vector<model::MailMessage> messages;
    // Two selected messages of one conversation would otherwise add all its messages twice and
    // untrash them twice.
    std::set<UUID> taken;
    for (const UUID& id : ids) {
        const auto thread = std::ranges::find_if(threads, [&](const model::MailThread& t) {
            return std::ranges::any_of(t.messages, [&](const model::MailMessage& m) { return m.id == id; });
        });
        // A selected id that no visible row holds is skipped.
        if (thread == threads.end()) continue;
        for (const auto& message : thread->messages)
            if (taken.insert(message.id).second) messages.push_back(message);
    }
    const std::set<UUID> failed =
        co_await owner_.mailSync().postMessageAction(messages, &MessageActions::restoreAction);
    // The whole selection is emptied, even when some messages could not be restored.
    owner_.mailboxList().selectedMessageIDs.set({});
    owner_.mailboxList().lastSelectedMessageID.set(std::nullopt);
    owner_.mailboxList().selectionAnchorMessageID.set(std::nullopt);
    // Dropped before the local change, so that failed messages keep TRASH in the store.
    std::erase_if(messages, [&](const model::MailMessage& m) { return failed.contains(m.id); });
    applyRestoreLocally(messages);
    if (!failed.empty())
        owner_.statusLine().showErrorMessage("Failed to restore " + std::to_string(failed.size()) + " message(s)");
}

Task<void> MessageActions::restoreMessageFromTrash(model::MailMessage message) {
    std::exception_ptr failure;
    try {
        // For a single message the token is fetched here, and a failure arrives as an exception
        // instead of a set of ids. Store and selection then stay as they were.
        const std::string token = co_await owner_.accountList().accessToken(message.accountId);
        co_await untrashMessageAndRestoreInbox(message, owner_.gmailClient(), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure, "Could not restore message");
        co_return;
    }
    applyRestoreLocally(std::vector<model::MailMessage>(1, message));
    auto selected = owner_.mailboxList().selectedMessageIDs.get();
    selected.erase(message.id);
    owner_.mailboxList().selectedMessageIDs.set(selected);
    // If this message was the last selected one, the first remaining id in UUID order replaces it,
    // or none if nothing is left.
    if (owner_.mailboxList().lastSelectedMessageID.get() == message.id)
        owner_.mailboxList().lastSelectedMessageID.set(selected.empty() ? std::nullopt
                                                                        : std::optional<UUID>(*selected.begin()));
    // Has to follow the changes above, since the anchor is checked against the new selection.
    owner_.mailboxList().validateSelectionAnchor();
}

}  // namespace nalvo::state
