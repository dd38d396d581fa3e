// The least of the list, selection and compose operations that the reading path
// calls; the areas that own them build them out.

#include "state/AppState.h"

#include "base/Log.h"

#include <algorithm>

namespace nalvo::state {

std::optional<model::MailMessage> AppState::findMessage(const UUID& messageID) const {
    const auto matches = [&](const model::MailMessage& m) { return m.id == messageID; };
    if (isSearchActive.get())
        for (const auto& thread : searchThreads.get())
            if (auto found = std::ranges::find_if(thread.messages, matches); found != thread.messages.end())
                return *found;
    if (auto found = std::ranges::find_if(messages.get(), matches); found != messages.get().end()) return *found;
    if (auto found = std::ranges::find_if(threadMessages.get(), matches); found != threadMessages.get().end())
        return *found;
    try {
        return messageStore().fetchMessage(messageID);
    } catch (const std::exception& error) {
        log::error(logCategory, std::string("looking a message up failed: ") + error.what());
        return std::nullopt;
    }
}

std::vector<model::MailThread> AppState::visibleThreads() const {
    return isSearchActive.get() ? searchThreads.get() : threads.get();
}

std::set<MessageListFilter> AppState::activeMessageListFilters() const {
    const auto& all = messageListFilters.get();
    const auto found = all.find(mailboxSelection.get().storageKey());
    return found == all.end() ? std::set<MessageListFilter>{} : found->second;
}

void AppState::openComposeWindow(ComposeDraft draft) {
    std::optional<UUID> usedID;
    for (const auto& [id, open] : openComposes.get()) {
        const bool sameGmailDraft = open.accountId == draft.accountId &&
                                    ((open.gmailDraftId && open.gmailDraftId == draft.gmailDraftId) ||
                                     (open.gmailMessageId && open.gmailMessageId == draft.gmailMessageId));
        if (id == draft.id || sameGmailDraft) {
            usedID = id;
            break;
        }
    }
    if (!usedID) {
        usedID = draft.id;
        openComposes.modify([&](auto& map) { map[draft.id] = std::move(draft); });
    }
    composeWindowDraftID.set(usedID);
    keyComposeID.set(usedID);
    composeWindowToken.raise();
}

std::optional<PendingSend> AppState::pendingSendForMessage(const model::MailMessage& message) const {
    const auto& pending = pendingSend.get();
    if (pending && pending->draft.gmailMessageId == message.gmailMessageId) return pending;
    return std::nullopt;
}

void AppState::cancelPendingSend() {
    const auto pending = pendingSend.get();
    if (!pending) return;
    if (const auto& task = pendingSendTask.get()) task->cancel();
    pendingSendTask.set(std::nullopt);
    pendingSend.set(std::nullopt);
    finishedPendingSend.set(FinishedPendingSend{UUID::random(), pending->draft.id, false, pending->gmailDraftId,
                                                pending->draft.gmailMessageId});
    openComposeWindow(pending->draft);
    showStatus("Send cancelled. You can edit the message.");
}

}  // namespace nalvo::state
