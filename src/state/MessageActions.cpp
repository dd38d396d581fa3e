// Archive, trash and spam: the rows leave the list at once, Gmail is changed, then
// the store, then the list is rebuilt once and the change is offered for undo.

#include "state/AppState.h"

#include "base/Log.h"
#include "state/MailboxRules.h"
#include "state/MessageActionHelpers.h"

#include <algorithm>
#include <unordered_set>

namespace nalvo::state {

namespace {

bool carries(const model::MailMessage& message, std::string_view label) {
    return std::ranges::find(message.labelIds, label) != message.labelIds.end();
}

// The conversation as the store holds it; the listed copy when the store cannot be
// read.
std::vector<model::MailMessage> conversationMessages(const AppState& state, const model::MailThread& thread) {
    // An empty result from the store is returned as it is; the listed copy stands in only when the
    // read throws. Callers therefore have to handle an empty conversation themselves.
    try {
        return state.messageStore().threadMessages(thread.accountId, thread.gmailThreadId);
    } catch (const std::exception& error) {
        log::error(AppState::logCategory, std::string("reading a conversation failed: ") + error.what());
        return thread.messages;
    }
}

// The ids keep the order of the messages, and a message passed twice yields its id twice.
std::vector<std::string> gmailIds(const std::vector<model::MailMessage>& messages) {
    std::vector<std::string> ids;
    ids.reserve(messages.size());
    for (const auto& message : messages) ids.push_back(message.gmailMessageId);
    return ids;
}

// This reads the stop flag of the running task and does not end anything, so a caller has to
// return by itself when the answer is true.
Task<bool> isCancelled() { co_return (co_await currentStopToken()).stop_requested(); }

std::string failedToTrash(std::size_t count) { return "Failed to trash " + std::to_string(count) + " message(s)"; }

}  // namespace

Task<void> MessageActions::archiveThread(model::MailThread thread) {
    // The store is read in a statement of its own because the next call moves `thread` away, and
    // C++ does not fix the order in which arguments are evaluated.
    auto all = conversationMessages(owner_, thread);
    co_await archiveConversationMessages(std::move(thread), std::move(all));
}

Task<void> MessageActions::archiveConversationMessages(model::MailThread thread, std::vector<model::MailMessage> all) {
    std::vector<model::MailMessage> kept;
    // Of three messages with one in the Inbox, one id goes to Gmail. With none in the Inbox the
    // method returns before a row is hidden or a request is made.
    std::ranges::copy_if(all, std::back_inserter(kept), [](const auto& m) { return carries(m, "INBOX"); });
    if (kept.empty()) co_return;

    const std::vector<std::string> inbox(1, "INBOX");
    // Archiving takes away nothing but "INBOX", so that is the label named here; spam and trash
    // pass no label set and clear the rows more widely.
    removeThreadsFromList(all, std::set<std::string>(inbox.begin(), inbox.end()));
    // A function is handed over instead of a token string because batchModifyInChunks asks again
    // for every chunk. The account id is copied into the lambda, so it does not depend on
    // `thread`.
    const std::function<Task<std::string>()> token = [this, id = thread.accountId] {
        return owner_.accountList().accessToken(id);
    };
    const std::vector<std::string> ids = gmailIds(kept);
    const std::vector<std::string> none;
    std::exception_ptr failure;
    try {
        co_await batchModifyInChunks(owner_.gmailClient(), token, ids, none, inbox);
    } catch (...) {
        // A failed token request lands here as well as a refused label change, since the token is
        // fetched inside the awaited call.
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure);
        owner_.mailboxList().reloadMailbox();  // the store is unchanged, so the row comes back
        co_return;
    }
    // The store gets the change before the refresh, and undo is offered last. `kept` still has the
    // labels from before the change, because applyLocalLabelChanges works on its own copy.
    applyLocalLabelChanges(kept, none, inbox);
    co_await owner_.mailSync().refresh();
    registerUndoableChange(UndoableChange::Labels{none, inbox}, "Archived", kept);
}

Task<void> MessageActions::reportThreadAsSpam(model::MailThread thread) {
    auto all = conversationMessages(owner_, thread);
    co_await reportConversationMessagesAsSpam(std::move(thread), std::move(all));
}

Task<void> MessageActions::reportConversationMessagesAsSpam(model::MailThread thread,
                                                            std::vector<model::MailMessage> all) {
    std::vector<model::MailMessage> kept;
    // The filter is the reverse of archiving: messages already in Spam are left out, while those
    // outside the Inbox are included. A conversation wholly in Spam ends here without a request.
    std::ranges::copy_if(all, std::back_inserter(kept), [](const auto& m) { return !carries(m, "SPAM"); });
    if (kept.empty()) co_return;

    const std::vector<std::string> spam(1, "SPAM");
    const std::vector<std::string> inbox(1, "INBOX");
    removeThreadsFromList(all, std::nullopt);
    deselectThreadMessages(thread);
    const std::function<Task<std::string>()> token = [this, id = thread.accountId] {
        return owner_.accountList().accessToken(id);
    };
    const std::vector<std::string> ids = gmailIds(kept);
    std::exception_ptr failure;
    try {
        // "SPAM" is added and "INBOX" removed in the same request, so a chunk Gmail accepts gets
        // both changes together.
        co_await batchModifyInChunks(owner_.gmailClient(), token, ids, spam, inbox);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure);
        owner_.mailboxList().reloadMailbox();
        co_return;
    }
    applyLocalLabelChanges(kept, spam, inbox);
    co_await owner_.mailSync().refresh();
    co_await owner_.mailboxList().updateNewMailNotifications();
    registerUndoableChange(UndoableChange::Labels{spam, inbox}, "Reported as spam", kept);
}

// postMessageAction returns the local ids of the messages that failed, and the rest are marked in
// the store. With five messages and two failures, three are marked and 2 is returned. A failure
// does not throw here, so callers must look at the count.
Task<std::size_t> MessageActions::trashMessagesCountingFailures(std::vector<model::MailMessage> messages) {
    const MailSync::MessageAction trash = &MessageActions::trashAction;
    const std::set<UUID> failed = co_await owner_.mailSync().postMessageAction(messages, trash);
    std::vector<model::MailMessage> trashed;
    std::ranges::copy_if(messages, std::back_inserter(trashed), [&](const auto& m) { return !failed.contains(m.id); });
    markTrashedLocally(trashed);
    co_return failed.size();
}

// Labels other than "INBOX" stay: "INBOX", "UNREAD" becomes "UNREAD", "TRASH", so the message is
// still unread. The try sits inside the loop so that one failed write does not keep the others
// from being saved. The list is not rebuilt here; callers do that afterwards.
void MessageActions::markTrashedLocally(const std::vector<model::MailMessage>& messages) {
    for (const auto& message : messages) {
        try {
            owner_.messageStore().upsertMessage(applyingLabelChanges(message, std::vector<std::string>(1, "INBOX"),
                                                                     std::vector<std::string>(1, "TRASH")));
        } catch (const std::exception& error) {
            log::error(owner_.logCategory, std::string("saving a trashed message failed: ") + error.what());
        }
    }
}

Task<void> MessageActions::trashThread(model::MailThread thread) {
    const auto messages = conversationMessages(owner_, thread);
    // Nothing stored to trash: no request, no text, no empty undo.
    if (messages.empty()) co_return;
    removeThreadsFromList(messages, std::nullopt);
    deselectThreadMessages(thread);
    const std::size_t failures = co_await trashMessagesCountingFailures(messages);
    // The reload runs after success and failure alike, because a partly failed run has changed
    // some stored messages and left others as they were.
    owner_.mailboxList().reloadMailbox();
    // By now the store and the list already agree with what Gmail accepted, so a cancelled task
    // skips just the refresh and the closing undo or error text.
    if (co_await isCancelled()) co_return;
    co_await owner_.mailSync().refresh();
    // Undo is offered when every message was trashed; a partial failure shows the number of failed
    // messages instead. `messages` holds the labels from before the change.
    if (failures == 0)
        registerUndoableChange(UndoableChange::Trash{}, moveStatusMessage("Moved", 1, "Trash"), messages);
    else owner_.statusLine().showErrorMessage(failedToTrash(failures));
}

Task<void> MessageActions::trashSelectedThreads() {
    const std::set<UUID> selected = owner_.mailboxList().selectedMessageIDs.get();
    if (selected.empty()) co_return;

    std::vector<model::MailMessage> messages;
    std::unordered_set<std::string> conversations;
    const std::vector<model::MailThread> listed = owner_.mailboxList().visibleThreads();
    // Selected ids are turned into whole conversations. Three ids, two of them in one
    // conversation, give two entries in `conversations`, because the second insert of the same key
    // fails and the loop moves on. An id that no listed conversation holds is skipped.
    for (const auto& id : selected) {
        const auto holder = std::ranges::find_if(listed, [&](const model::MailThread& thread) {
            return std::ranges::any_of(thread.messages, [&](const auto& m) { return m.id == id; });
        });
        if (holder == listed.end() || !conversations.insert(holder->id).second) continue;
        const model::MailThread thread = *holder;
        for (auto& message : conversationMessages(owner_, thread)) messages.push_back(std::move(message));
    }
    std::unordered_set<UUID> seen;
    // The first copy of a message id is kept and later ones are dropped, so a message is not
    // trashed or counted twice.
    std::erase_if(messages, [&](const auto& m) { return !seen.insert(m.id).second; });
    // Nothing listed to change: no request, no text.
    if (messages.empty()) co_return;

    removeThreadsFromList(messages, std::nullopt);
    const std::size_t failures = co_await trashMessagesCountingFailures(messages);
    owner_.mailboxList().reloadMailbox();
    if (co_await isCancelled()) co_return;
    co_await owner_.mailSync().refresh();
    // The title counts conversations, however many of their messages were selected.
    const auto count = static_cast<long long>(conversations.size());
    // The two texts count different things: two conversations with five messages are announced as
    // two conversations, but a failure names the number of messages.
    if (failures == 0)
        registerUndoableChange(UndoableChange::Trash{}, moveStatusMessage("Moved", count, "Trash"), messages);
    else owner_.statusLine().showErrorMessage(failedToTrash(failures));
}

// Unlike the conversation commands, this waits for Gmail before touching the list, so a failure
// needs no reload. It registers no undoable change.
Task<void> MessageActions::trashMessage(model::MailMessage message) {
    std::exception_ptr failure;
    try {
        std::string token = co_await owner_.accountList().accessToken(message.accountId);
        co_await owner_.gmailClient().trashMessage(message.gmailMessageId, std::move(token));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure);
        co_return;
    }
    std::vector<model::MailMessage> one(1, message);
    markTrashedLocally(one);
    owner_.mailboxList().reloadMailbox();
    co_await owner_.mailSync().refresh();
    // The conversation passed for deselection is built by hand with this one message, as its other
    // messages were not trashed. `one` is moved in here because the local marking is already done.
    model::MailThread itsOwn;
    itsOwn.id = model::MailThread::conversationKey(message.accountId, message.gmailThreadId);
    itsOwn.accountId = message.accountId;
    itsOwn.gmailThreadId = message.gmailThreadId;
    itsOwn.messages = std::move(one);
    deselectThreadMessages(itsOwn);
}

namespace {

// The account is compared too, since a Gmail thread id is meaningful only within its account. The
// result is a copy, so it stays valid when the list changes during the caller's awaits.
std::optional<model::MailThread> listedConversationOf(const AppState& state, const model::MailMessage& message) {
    for (const auto& thread : state.mailboxList().visibleThreads())
        if (thread.accountId == message.accountId && thread.gmailThreadId == message.gmailThreadId) return thread;
    return std::nullopt;
}

}  // namespace

Task<void> MessageActions::archiveMessageThread(model::MailMessage message) {
    if (auto listed = listedConversationOf(owner_, message)) {
        co_await archiveThread(std::move(*listed));
        co_return;
    }
    // archiveThread is bypassed here because it would read the whole conversation from the store
    // and so archive more than this message.
    std::vector<model::MailMessage> alone(1, message);
    co_await archiveConversationMessages(model::MailThread::makeThread(alone), alone);
}

Task<void> MessageActions::reportMessageThreadAsSpam(model::MailMessage message) {
    if (auto listed = listedConversationOf(owner_, message)) {
        co_await reportThreadAsSpam(std::move(*listed));
        co_return;
    }
    // As with archiving, the single message goes straight to the method that takes an explicit
    // list, which does nothing if the message is already in Spam.
    std::vector<model::MailMessage> alone(1, message);
    co_await reportConversationMessagesAsSpam(model::MailThread::makeThread(alone), alone);
}

// Below two selected ids the answer comes from selectedMessage(). From two up, a conversation
// counts only if its front message is selected, so an id further down a conversation adds nothing.
// The result follows list order, not the order of the id set.
std::vector<model::MailMessage> MailboxList::selectedMessages() const {
    const auto& ids = selectedMessageIDs.get();
    if (ids.size() < 2) {
        if (auto message = selectedMessage()) return {*message};
        return {};
    }
    std::vector<model::MailMessage> newest;
    for (const auto& thread : visibleThreads())
        if (!thread.messages.empty() && ids.contains(thread.messages.front().id))
            newest.push_back(thread.messages.front());
    return newest;
}

// Being static, this can be passed to postMessageAction as a plain function pointer. It catches
// nothing, so a refused request reaches the caller as an exception.
Task<void> MessageActions::trashAction(gmail::GmailAPIClient client, std::string accessToken,
                                       model::MailMessage message) {
    co_await client.trashMessage(message.gmailMessageId, std::move(accessToken));
}

}  // namespace nalvo::state
