// Archive, spam, read, star and importance over several selected conversations.

#include "state/SelectionActions.h"

#include "base/Log.h"
#include "state/AppState.h"
#include "state/MessageActionHelpers.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace nalvo::state {

namespace {

bool carries(const model::MailMessage& message, std::string_view label) {
    return std::ranges::find(message.labelIds, label) != message.labelIds.end();
}

// The stored messages of every conversation, each once; a conversation the store
// cannot read counts with its listed messages.
std::vector<model::MailMessage> conversationsMessages(const AppState& state,
                                                      const std::vector<model::MailThread>& threads) {
    std::vector<model::MailMessage> all;
    std::unordered_set<UUID> seen;
    for (const auto& thread : threads) {
        std::vector<model::MailMessage> messages;
        // The try block covers a single conversation, so one failed read does not lose the
        // messages of the others.
        try {
            messages = state.messageStore().threadMessages(thread.accountId, thread.gmailThreadId);
        } catch (const std::exception& error) {
            log::error(AppState::logCategory, std::string("reading a conversation failed: ") + error.what());
            messages = thread.messages;
        }
        // Conversations keep the order given, and the first copy of a repeated message wins. A
        // message is moved out only after its id proves new.
        for (auto& message : messages)
            if (seen.insert(message.id).second) all.push_back(std::move(message));
    }
    return all;
}

std::vector<std::string> gmailIds(const std::vector<model::MailMessage>& messages) {
    std::vector<std::string> ids;
    ids.reserve(messages.size());
    for (const auto& message : messages) ids.push_back(message.gmailMessageId);
    return ids;
}

// Gmail first, one account after the other; false (shown, the list rebuilt) on a failure.
// Accounts Gmail already accepted stay changed there; the next sync brings them in.
Task<bool> modifyEachAccount(AppState& state, const std::vector<model::MailMessage>& messages,
                             std::vector<std::string> add, std::vector<std::string> remove) {
    // The failure is held here and handled after the loop. One try block surrounds the whole loop,
    // so the first failing account also stops those after it.
    std::exception_ptr failure;
    try {
        for (const auto& [accountID, group] : groupMessagesByAccountInOrder(messages)) {
            // A function is passed instead of a token string, so the token is fetched when the
            // batch code asks for it. The account id is copied into the lambda, while `state` is
            // held by reference and must outlive the request.
            const std::function<Task<std::string>()> token = [&state, id = accountID] {
                return state.accountList().accessToken(id);
            };
            co_await batchModifyInChunks(state.gmailClient(), token, gmailIds(group), add, remove);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return true;
    state.statusLine().showError(failure);
    // Callers take the rows out of the list before Gmail answers; reloading rebuilds the list from
    // what is stored.
    state.mailboxList().reloadMailbox();
    co_return false;
}

// Setting a state touches each conversation's newest message; clearing it every message
// that has it.
std::vector<model::MailMessage> messagesToToggle(const std::vector<model::MailThread>& threads, bool set,
                                                 bool (*has)(const model::MailMessage&)) {
    std::vector<model::MailMessage> chosen;
    for (const auto& thread : threads) {
        // An empty conversation has no front message to take, so it is skipped.
        if (thread.messages.empty()) continue;
        // With three messages of which two are unread, marking as unread picks the front message
        // alone, and marking as read picks the two unread ones.
        if (set) {
            chosen.push_back(thread.messages.front());
            continue;
        }
        std::ranges::copy_if(thread.messages, std::back_inserter(chosen), has);
    }
    return chosen;
}

}  // namespace

std::vector<model::MailThread> selectedThreads(const MailboxList& list) {
    const auto& ids = list.selectedMessageIDs.get();
    std::vector<model::MailThread> threads;
    if (ids.empty()) return threads;
    // Walks the visible list, so the result follows its order rather than the order of selection.
    // One selected message is enough to include its whole conversation, and selected ids that are
    // not visible add nothing.
    for (auto& thread : list.visibleThreads())
        if (std::ranges::any_of(thread.messages, [&](const auto& m) { return ids.contains(m.id); }))
            threads.push_back(std::move(thread));
    return threads;
}

Task<void> archiveThreads(AppState& state, std::vector<model::MailThread> threads) {
    const auto all = conversationsMessages(state, threads);
    std::vector<model::MailMessage> kept;
    // Only messages that are in the inbox are changed and recorded for undo, so undoing does not
    // touch those archived earlier.
    std::ranges::copy_if(all, std::back_inserter(kept), [](const auto& m) { return carries(m, "INBOX"); });
    if (kept.empty()) co_return;
    const std::vector<std::string> inbox(1, "INBOX");
    const std::vector<std::string> none;
    // The rows leave the list before the network request, so the user need not wait for it. This
    // takes the full conversations, while the label change below takes just `kept`.
    state.actions().removeThreadsFromList(all, std::set<std::string>(inbox.begin(), inbox.end()));
    // Local labels change only after Gmail has accepted every account. On failure the helper has
    // already shown the error and reloaded the list, so nothing is stored locally and no undo is
    // offered.
    if (!co_await modifyEachAccount(state, kept, none, inbox)) co_return;
    state.actions().applyLocalLabelChanges(kept, none, inbox);
    co_await state.mailSync().refresh();
    state.actions().registerUndoableChange(UndoableChange::Labels{none, inbox}, "Archived", kept);
}

Task<void> reportThreadsAsSpam(AppState& state, std::vector<model::MailThread> threads) {
    const auto all = conversationsMessages(state, threads);
    std::vector<model::MailMessage> kept;
    // Messages already marked as spam are left out. If that leaves none, the function ends before
    // touching the list or the selection.
    std::ranges::copy_if(all, std::back_inserter(kept), [](const auto& m) { return !carries(m, "SPAM"); });
    if (kept.empty()) co_return;
    const std::vector<std::string> spam(1, "SPAM");
    const std::vector<std::string> inbox(1, "INBOX");
    state.actions().removeThreadsFromList(all, std::nullopt);
    // The selection is cleared here too, before the first wait, so it does not keep pointing at
    // conversations that have left the list.
    for (const auto& thread : threads) state.actions().deselectThreadMessages(thread);
    if (!co_await modifyEachAccount(state, kept, spam, inbox)) co_return;
    state.actions().applyLocalLabelChanges(kept, spam, inbox);
    co_await state.mailSync().refresh();
    co_await state.mailboxList().updateNewMailNotifications();
    // Registered last, with the same added and removed labels as the request, so undo becomes
    // available once the change, the sync and the notification update are through.
    state.actions().registerUndoableChange(UndoableChange::Labels{spam, inbox}, "Reported as spam", kept);
}

Task<void> setThreadsUnread(AppState& state, std::vector<model::MailThread> threads, bool unread) {
    // Works on the messages listed in each conversation, without reading the store as archiving
    // does. The flag chooses both the direction of the label change and which messages it reaches.
    co_await state.actions().setLabel(
        "UNREAD", unread, messagesToToggle(threads, unread, [](const model::MailMessage& m) { return m.isUnread; }));
}

Task<void> setThreadsStarred(AppState& state, std::vector<model::MailThread> threads, bool starred) {
    co_await state.actions().setLabel(
        "STARRED", starred, messagesToToggle(threads, starred, [](const model::MailMessage& m) { return m.isStarred; }));
}

Task<void> setThreadsImportant(AppState& state, std::vector<model::MailThread> threads, bool important) {
    // Importance is looked up among the labels, whereas unread and starred have their own fields.
    // The lambda captures nothing, which lets it convert to the plain function pointer the helper
    // takes.
    co_await state.actions().setLabel("IMPORTANT", important,
                                      messagesToToggle(threads, important, [](const model::MailMessage& m) {
                                          return std::ranges::find(m.labelIds, "IMPORTANT") != m.labelIds.end();
                                      }));
}

}  // namespace nalvo::state
