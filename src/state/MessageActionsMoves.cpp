// Moves of whole conversations: to a built-in mailbox, to a user label, and the
// drops of dragged conversations on the sidebar.

#include "state/AppState.h"

#include "base/Log.h"
#include "state/MailboxRules.h"
#include "state/MessageActionHelpers.h"
#include "state/MessageTransfer.h"

#include <algorithm>
#include <unordered_set>

namespace nalvo::state {

namespace {

// Label ids are compared whole and by exact case. A message with an empty label list carries
// nothing.
bool carries(const model::MailMessage& message, std::string_view label) {
    return std::ranges::find(message.labelIds, label) != message.labelIds.end();
}

// The conversation as the store holds it; the given copy when the store cannot be
// read.
std::vector<model::MailMessage> storedConversation(const AppState& state, const UUID& accountID,
                                                   const std::string& gmailThreadId,
                                                   const std::vector<model::MailMessage>& fallback) {
    // An empty answer from the store is passed on as it is; only an exception brings in the
    // fallback. That is why moveThreadToLabel still tests for an empty conversation.
    try {
        return state.messageStore().threadMessages(accountID, gmailThreadId);
    } catch (const std::exception& error) {
        log::error(AppState::logCategory, std::string("reading a conversation failed: ") + error.what());
        return fallback;
    }
}

// Keeps the order and any duplicates. Gmail's requests need these ids, while rows and the
// selection work with the app's own UUIDs.
std::vector<std::string> gmailIds(const std::vector<model::MailMessage>& messages) {
    std::vector<std::string> ids;
    ids.reserve(messages.size());
    for (const auto& message : messages) ids.push_back(message.gmailMessageId);
    return ids;
}

// A template because the two methods below pass a vector and a set. Each id is traced to the
// visible row that holds it, and that row's whole stored conversation is appended, so a single
// message brings its siblings along.
template <class IDs>
std::vector<model::MailMessage> widenToConversations(const AppState& state, const IDs& messageIDs) {
    std::vector<model::MailMessage> result;
    // Two guards against duplicates: readConversations spares a second read of the same
    // conversation, and seen keeps a message id from being appended twice.
    std::unordered_set<UUID> seen;
    std::unordered_set<std::string> readConversations;
    for (const UUID& id : messageIDs) {
        // The list may have changed between ids, so it is looked at afresh.
        const std::vector<model::MailThread> listed = state.mailboxList().visibleThreads();
        // With rows A{m1, m2} and B{m3}, the ids m2, m1, m3 append all of A at m2, nothing at m1
        // and B at m3.
        const auto holder = std::ranges::find_if(listed, [&](const model::MailThread& thread) {
            return std::ranges::any_of(thread.messages, [&](const model::MailMessage& m) { return m.id == id; });
        });
        // An id in no visible row is dropped silently, so the result can be empty even when ids
        // were given.
        if (holder == listed.end()) continue;
        if (!readConversations.insert(holder->id).second) continue;  // already appended whole
        for (auto& message : storedConversation(state, holder->accountId, holder->gmailThreadId, holder->messages))
            if (seen.insert(message.id).second) result.push_back(std::move(message));
    }
    return result;
}

// The freshest copy of each message the state object knows of.
std::vector<model::MailMessage> freshCopies(const AppState& state, std::vector<model::MailMessage> messages) {
    // Where the list has no copy, the stored one stays; count and order do not change. The moves
    // choose their path by labelIds, so it matters which copy they read.
    for (auto& message : messages)
        if (auto found = state.mailboxList().findMessage(message.id)) message = std::move(*found);
    return messages;
}

}  // namespace

// The conversations come out in the order in which the ids first reach them.
std::vector<model::MailMessage> MessageActions::conversationMessagesForMessages(
    const std::vector<UUID>& messageIDs) const {
    return widenToConversations(owner_, messageIDs);
}

// A set yields its ids in UUID order, so the conversations follow that order and not the one on
// screen.
std::vector<model::MailMessage> MessageActions::conversationMessagesForIDs(const std::set<UUID>& messageIDs) const {
    return widenToConversations(owner_, messageIDs);
}

// Widens the ids to whole conversations, picks the action by label id and awaits it for one
// conversation after another. A label id that matches no branch changes nothing.
Task<void> MessageActions::moveMessagesToMailbox(std::vector<UUID> messageIDs, std::string labelId) {
    const auto messages = freshCopies(owner_, conversationMessagesForMessages(messageIDs));
    if (messages.empty()) co_return;
    // The widened list is flat, while the thread actions below take one conversation at a time.
    const auto conversations = model::MailThread::groupMessages(messages);
    if (labelId == "INBOX") {
        // One message with TRASH sends the whole conversation through the restore path, which
        // untrashes it in Gmail; moveThreadToInbox only touches INBOX and SPAM.
        for (const auto& thread : conversations) {
            if (std::ranges::any_of(thread.messages, [](const auto& m) { return carries(m, "TRASH"); }))
                co_await restoreThreadFromTrash(thread);
            else co_await moveThreadToInbox(thread);
        }
    } else if (labelId == "TRASH") {
        for (const auto& thread : conversations) co_await trashThread(thread);
    } else if (labelId == "ARCHIVE") {
        for (const auto& thread : conversations) co_await archiveThread(thread);
    } else if (labelId == "SPAM") {
        for (const auto& thread : conversations) co_await reportThreadAsSpam(thread);
    } else if (labelId == "STARRED" || labelId == "IMPORTANT") {
        // The flat list hands every message of the conversations to setLabel, unlike
        // setThreadStarred, which stars only the newest one.
        co_await setLabel(labelId, true, messages);
    } else if (labelId == "SENT") {
        // One check covers all messages together, so a refusal stops the whole move before any
        // conversation is touched.
        if (!canReturnToSent(messages)) {
            owner_.statusLine().showErrorMessage("Only sent mail in Trash, Spam or the Inbox can go back to Sent.");
            co_return;
        }
        for (const auto& thread : conversations) co_await moveThreadToSent(thread);
    }
}

// Works on the messages as passed, with no widening and no fresh copies. The TRASH test below is
// only as current as the labels the caller hands over.
Task<void> MessageActions::moveThreadsToMailbox(std::vector<model::MailMessage> messages, MoveToMailbox target) {
    const auto conversations = model::MailThread::groupMessages(messages);
    for (const auto& thread : conversations) {
        switch (target) {
            case MoveToMailbox::inbox:
                if (std::ranges::any_of(thread.messages, [](const auto& m) { return carries(m, "TRASH"); }))
                    co_await restoreThreadFromTrash(thread);
                else co_await moveThreadToInbox(thread);
                break;
            case MoveToMailbox::archive:
                co_await archiveThread(thread);
                break;
            case MoveToMailbox::starred:
                co_await setLabel("STARRED", true, thread.messages);
                break;
            case MoveToMailbox::sent:
                // A conversation that cannot go back to Sent is passed over without a message
                // here, because moveThreadToSent just returns.
                co_await moveThreadToSent(thread);
                break;
            case MoveToMailbox::spam:
                co_await reportThreadAsSpam(thread);
                break;
            case MoveToMailbox::trash:
                co_await trashThread(thread);
                break;
        }
    }
}

// A drop may mix accounts, and each account's share is decided by itself. On label L of account A,
// messages of A move to L, while those of B are transferred to A with L as the target label.
Task<void> MessageActions::performDropAction(std::vector<UUID> messageIDs, UUID accountID,
                                             std::optional<std::string> labelId) {
    const auto messages = freshCopies(owner_, conversationMessagesForMessages(messageIDs));
    if (messages.empty()) co_return;
    for (const auto& [groupAccount, group] : groupMessagesByAccountInOrder(messages)) {
        // Stays NoAction for mail dropped on its own account without a label; neither get_if below
        // matches then, and the group is left alone.
        MessageTransfer::DropAction action = MessageTransfer::NoAction{};
        if (groupAccount == accountID) {
            if (labelId) action = MessageTransfer::MoveToLabel{*labelId};
        } else {
            action = MessageTransfer::TransferToAccount{accountID, labelId};
        }
        if (const auto* move = std::get_if<MessageTransfer::MoveToLabel>(&action)) {
            co_await moveMessagesToLabel(move->labelId, group);
        } else if (const auto* transfer = std::get_if<MessageTransfer::TransferToAccount>(&action)) {
            // Looked up for each transfer, since the account list can change while earlier groups
            // are awaited.
            const auto destination = owner_.accountList().accountWithID(transfer->destinationAccountID);
            if (!destination) continue;  // removed meanwhile
            co_await transferMessagesToAccount(group, *destination, transfer->labelId);
        }
    }
}

// The rows leave the list first, then Gmail is asked account by account. Only when all of that
// succeeds do the sync and the undo entry follow.
Task<void> MessageActions::moveMessagesToLabel(std::string labelId, std::vector<model::MailMessage> messages) {
    if (messages.empty()) co_return;
    // The same two lists go to Gmail and into the undo entry, so the undo describes exactly the
    // change that was sent.
    const std::vector<std::string> added{labelId};
    const std::vector<std::string> removed{"INBOX"};
    // Naming INBOX lets the rows leave only when the shown mailbox lists that label; other
    // mailboxes and search results keep them.
    removeThreadsFromList(messages, std::set<std::string>{"INBOX"});
    std::exception_ptr failure;
    try {
        // An exception ends the loop, so the accounts after the failing one are not tried.
        for (const auto& [accountID, group] : groupMessagesByAccountInOrder(messages)) {
            auto ids = gmailIds(group);
            if (ids.empty()) continue;
            // A function instead of a ready token, so the helper can ask for one when it needs it.
            // The account id is copied into the lambda, which then does not depend on the loop's
            // binding.
            const std::function<Task<std::string>()> token = [this, id = accountID] {
                return owner_.accountList().accessToken(id);
            };
            co_await batchModifyInChunks(owner_.gmailClient(), token, std::move(ids), added, removed);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure);
        owner_.mailboxList().reloadMailbox();  // the store is unchanged, so the rows come back
        co_return;
    }
    co_await owner_.mailSync().refresh();
    co_await owner_.mailboxList().updateNewMailNotifications();
    std::set<std::string> conversations;
    // Messages in A|t1, A|t1 and A|t2 leave two keys, so the title is built for 2 conversations.
    // With the account in the key, equal thread ids in two accounts count separately.
    for (const auto& message : messages) conversations.insert(message.accountId.text() + "|" + message.gmailThreadId);
    // Has to be built before the next line moves messages away, since it reads messages.front().
    const std::string title = moveToLabelTitle(labelId, messages.front().accountId, conversations.size());
    registerUndoableChange(UndoableChange::Labels{added, removed}, title, std::move(messages));
}

// Takes nothing out of the list beforehand, so a failure only has to be shown and no rows need to
// be brought back.
Task<void> MessageActions::moveThreadToInbox(model::MailThread thread) {
    const auto all = storedConversation(owner_, thread.accountId, thread.gmailThreadId, thread.messages);
    std::vector<model::MailMessage> kept;
    // Messages already in the Inbox are left out: with INBOX on one of three, two are sent. If all
    // have it, the method ends with neither a request nor a status text.
    std::ranges::copy_if(all, std::back_inserter(kept), [](const auto& m) { return !carries(m, "INBOX"); });
    if (kept.empty()) co_return;
    std::exception_ptr failure;
    try {
        const std::function<Task<std::string>()> token = [this, id = thread.accountId] {
            return owner_.accountList().accessToken(id);
        };
        const std::vector<std::string> added{"INBOX"};
        // Leaves Spam in the same request that adds INBOX.
        const std::vector<std::string> removed{"SPAM"};
        co_await batchModifyInChunks(owner_.gmailClient(), token, gmailIds(kept), added, removed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure);
        co_return;
    }
    co_await owner_.mailSync().refresh();
    owner_.statusLine().showStatus("Moved to Inbox");
}

// No label is added for Sent. The conversation gets back there by losing what holds it elsewhere:
// TRASH through untrash, SPAM and INBOX through a label change.
Task<void> MessageActions::moveThreadToSent(model::MailThread thread) {
    const auto all = storedConversation(owner_, thread.accountId, thread.gmailThreadId, thread.messages);
    // Tested for this conversation alone and on its stored labels; moveMessagesToMailbox tests all
    // conversations together and moveThreadsToMailbox does not test.
    if (!canReturnToSent(all)) co_return;
    std::exception_ptr failure;
    try {
        const std::string token = co_await owner_.accountList().accessToken(thread.accountId);
        for (const auto& message : all)
            if (carries(message, "TRASH")) co_await owner_.gmailClient().untrashMessage(message.gmailMessageId, token);
        std::vector<model::MailMessage> listed;
        // A message that had only TRASH is done after the untrash call. The labels tested are
        // those read before that call.
        std::ranges::copy_if(all, std::back_inserter(listed),
                             [](const auto& m) { return carries(m, "SPAM") || carries(m, "INBOX"); });
        if (!listed.empty()) {
            const std::function<Task<std::string>()> tokens = [this, id = thread.accountId] {
                return owner_.accountList().accessToken(id);
            };
            const std::vector<std::string> none;
            const std::vector<std::string> removed{"SPAM", "INBOX"};
            co_await batchModifyInChunks(owner_.gmailClient(), tokens, gmailIds(listed), none, removed);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure, "Could not move to Sent");
        co_return;
    }
    // Runs only after Gmail has accepted the change, unlike in the label moves, so the failure
    // path above has no rows to restore. One of the three labels in the shown mailbox is enough
    // for the rows to leave.
    removeThreadsFromList(all, std::set<std::string>{"TRASH", "SPAM", "INBOX"});
    co_await owner_.mailSync().refresh();
    owner_.statusLine().showStatus("Moved to Sent");
}

// Does for one conversation what moveMessagesToLabel does for many, in the same order, but finds
// the other messages of the conversation itself.
Task<void> MessageActions::moveThreadToLabel(std::string labelId, model::MailMessage message) {
    const std::vector<model::MailThread> listed = owner_.mailboxList().visibleThreads();
    const auto holder = std::ranges::find_if(listed, [&](const model::MailThread& thread) {
        return thread.accountId == message.accountId && thread.gmailThreadId == message.gmailThreadId;
    });
    // Needed only when the store cannot be read: the visible row's messages if there is such a
    // row, otherwise just the message given.
    const std::vector<model::MailMessage> fallback =
        holder != listed.end() ? holder->messages : std::vector<model::MailMessage>{message};
    const auto messages = storedConversation(owner_, message.accountId, message.gmailThreadId, fallback);
    if (messages.empty()) co_return;
    const std::vector<std::string> added{labelId};
    const std::vector<std::string> removed{"INBOX"};
    removeThreadsFromList(messages, std::set<std::string>{"INBOX"});
    std::exception_ptr failure;
    try {
        const std::function<Task<std::string>()> token = [this, id = message.accountId] {
            return owner_.accountList().accessToken(id);
        };
        co_await batchModifyInChunks(owner_.gmailClient(), token, gmailIds(messages), added, removed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure);
        owner_.mailboxList().reloadMailbox();
        co_return;
    }
    co_await owner_.mailSync().refresh();
    co_await owner_.mailboxList().updateNewMailNotifications();
    registerUndoableChange(UndoableChange::Labels{added, removed}, moveToLabelTitle(labelId, message.accountId, 1),
                           messages);
}

}  // namespace nalvo::state
