// Gmail changes offered only one message at a time (trash, untrash, the inverse
// requests of undo), for many messages at once.

#include "state/AppState.h"

#include "base/TaskGroup.h"
#include "state/MessageActionHelpers.h"

#include <algorithm>

namespace nalvo::state {

namespace {

struct Outcome {
    UUID id;
    bool succeeded = false;
};

Task<Outcome> performOne(AppState::MessageAction perform, gmail::GmailAPIClient client, std::string accessToken,
                         model::MailMessage message) {
    const UUID id = message.id;
    bool succeeded = true;
    try {
        co_await perform(std::move(client), std::move(accessToken), std::move(message));
    } catch (...) {
        // The caller learns which messages failed, not why.
        succeeded = false;
    }
    co_return Outcome{id, succeeded};
}

}  // namespace

Task<std::set<UUID>> AppState::postMessageAction(std::vector<model::MailMessage> messages, MessageAction perform) {
    std::set<UUID> failed;
    const auto groups = groupMessagesByAccountInOrder(messages);
    for (const auto& [accountID, group] : groups) {
        for (std::size_t start = 0; start < group.size(); start += kMessageActionChunk) {
            const std::size_t end = std::min(group.size(), start + kMessageActionChunk);
            // A fresh token per chunk: a long run must not outlive the token's expiry.
            std::optional<std::string> token;
            try {
                token = co_await accessToken(accountID);
            } catch (...) {
            }
            if (!token) {
                for (std::size_t i = start; i < group.size(); ++i) failed.insert(group[i].id);
                break;
            }

            std::set<UUID> unanswered;
            bool interrupted = false;
            TaskGroup<Outcome> children(*scheduler_);
            for (std::size_t i = start; i < end; ++i) {
                unanswered.insert(group[i].id);
                children.add(performOne(perform, gmailClient(), *token, group[i]));
            }
            try {
                while (auto outcome = co_await children.next()) {
                    unanswered.erase(outcome->id);
                    if (!outcome->succeeded) failed.insert(outcome->id);
                }
            } catch (...) {
                // Only the cancellation of the calling task ends the wait early.
                interrupted = true;
            }
            if (interrupted) co_await children.cancelAndWait();
            // Calls whose outcome never arrived count as failed.
            for (const auto& id : unanswered) failed.insert(id);
        }
    }
    co_return failed;
}

Task<void> AppState::trashAction(gmail::GmailAPIClient client, std::string accessToken, model::MailMessage message) {
    co_await client.trashMessage(message.gmailMessageId, std::move(accessToken));
}

}  // namespace nalvo::state
