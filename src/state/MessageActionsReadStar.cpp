// Read state, stars, importance, and the label picker's user-label changes.

#include "state/AppState.h"

#include "base/Log.h"
#include "state/MessageActionHelpers.h"

#include <algorithm>

namespace nalvo::state {

namespace {

// Setting a state touches the newest message; clearing it every message that has it.
std::vector<model::MailMessage> messagesToToggle(const model::MailThread& thread, bool set,
                                                 bool (*has)(const model::MailMessage&)) {
    // For three messages of which two are unread, marking unread picks the first one and marking
    // read picks the two. An empty thread gives an empty choice either way. Taking front() relies
    // on the thread holding its newest message first.
    std::vector<model::MailMessage> chosen;
    if (set) {
        if (!thread.messages.empty()) chosen.push_back(thread.messages.front());
        return chosen;
    }
    std::ranges::copy_if(thread.messages, std::back_inserter(chosen), has);
    return chosen;
}

}  // namespace

// Changes a single message and reports whether Gmail accepted it. On success the labels are
// applied locally without a sync; on failure the error is shown and the list is loaded again.
Task<bool> MessageActions::modifyMessageLabels(model::MailMessage message, std::vector<std::string> add,
                                               std::vector<std::string> remove) {
    std::exception_ptr failure;
    try {
        const std::string token = co_await owner_.accountList().accessToken(message.accountId);
        gmail::ModifyRequest request;
        request.ids.push_back(message.gmailMessageId);
        // Copied, not moved, because both lists are needed again for the local change once Gmail
        // has answered.
        request.addLabelIds = add;
        request.removeLabelIds = remove;
        co_await owner_.gmailClient().batchModify(std::move(request), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure);
        owner_.mailboxList().reloadMailbox();
        co_return false;
    }
    applyLocalLabelChanges(std::vector<model::MailMessage>(1, message), std::move(add), std::move(remove));
    co_await owner_.mailboxList().updateNewMailNotifications();
    co_return true;
}

Task<void> MessageActions::setThreadUnread(model::MailThread thread, bool unread) {
    // The test is passed as a plain function pointer, so the lambdas here and in the next two
    // methods cannot capture anything.
    auto chosen = messagesToToggle(thread, unread, [](const model::MailMessage& m) { return m.isUnread; });
    co_await setLabel("UNREAD", unread, std::move(chosen));
}

Task<void> MessageActions::setThreadStarred(model::MailThread thread, bool starred) {
    auto chosen = messagesToToggle(thread, starred, [](const model::MailMessage& m) { return m.isStarred; });
    co_await setLabel("STARRED", starred, std::move(chosen));
}

Task<void> MessageActions::setThreadImportant(model::MailThread thread, bool important) {
    auto chosen = messagesToToggle(thread, important, [](const model::MailMessage& m) {
        return std::ranges::find(m.labelIds, "IMPORTANT") != m.labelIds.end();
    });
    co_await setLabel("IMPORTANT", important, std::move(chosen));
}

// Starts from one set of ticked labels and leaves it to groupLabelChanges to turn that into
// additions and removals; applyLabelEdits is given the two sets ready made.
Task<void> MessageActions::applyLabelChanges(std::set<std::string> tickedLabelIds,
                                             std::vector<model::MailMessage> messages) {
    if (messages.empty()) co_return;
    co_await sendLabelChangeGroups(groupLabelChanges(tickedLabelIds, messages, owner_.sidebar().labelsByAccount.get()));
}

Task<void> MessageActions::applyLabelEdits(std::set<std::string> add, std::set<std::string> remove,
                                           std::vector<model::MailMessage> messages) {
    if (messages.empty()) co_return;
    co_await sendLabelChangeGroups(groupLabelEdits(add, remove, messages, owner_.sidebar().labelsByAccount.get()));
}

// Each group holds messages of one account that share the same labels to add and remove, so one
// change serves them all. Nothing is applied locally; the sync after the last group has to bring
// the result in.
Task<void> MessageActions::sendLabelChangeGroups(LabelChangeGroups groups) {
    if (groups.empty()) co_return;
    std::exception_ptr failure;
    try {
        // The first exception leaves the loop: later groups are not sent, and the sync below is
        // skipped.
        for (const auto& [key, group] : groups) {
            std::vector<std::string> ids;
            ids.reserve(group.size());
            for (const auto& message : group) ids.push_back(message.gmailMessageId);
            const std::function<Task<std::string>()> token = [this, id = key.accountID] {
                return owner_.accountList().accessToken(id);
            };
            // The key's labels are copied into vectors, so the groups themselves stay unchanged.
            co_await batchModifyInChunks(owner_.gmailClient(), token, std::move(ids),
                                         std::vector<std::string>(key.add.begin(), key.add.end()),
                                         std::vector<std::string>(key.remove.begin(), key.remove.end()));
        }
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
}

}  // namespace nalvo::state
