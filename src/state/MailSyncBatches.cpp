// Per-message Gmail requests (trash, untrash) for many messages, in bounded batches.

#include "state/AppState.h"
#include "state/MailboxRules.h"

#include "base/TaskGroup.h"
#include "sync/SyncService.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace nalvo::state {

namespace {

using Outcome = std::pair<UUID, bool>;

// Any failure, cancellation included, marks the message failed; the reason is not kept.
Task<Outcome> runAction(MailSync::MessageAction action, gmail::GmailAPIClient client, std::string token,
                        model::MailMessage message) {
    const UUID id = message.id;
    bool succeeded = true;
    try {
        co_await action(std::move(client), std::move(token), std::move(message));
    } catch (...) {
        succeeded = false;
    }
    co_return Outcome{id, succeeded};
}

}  // namespace

Task<std::set<UUID>> MailSync::postMessageAction(std::vector<model::MailMessage> messages, MessageAction action) {
    std::set<UUID> failed;
    bool cancelled = false;
    const auto groups = groupMessagesByAccount(messages);
    for (const auto& [accountID, group] : groups) {
        for (std::size_t start = 0; start < group.size(); start += kMessageActionBatchSize) {
            const std::size_t end = std::min(group.size(), start + kMessageActionBatchSize);
            // A token for each batch, refreshed when near its expiry: a long run must
            // not outlive the token it started with.
            std::string token;
            bool haveToken = false;
            if (!cancelled) {
                try {
                    token = co_await owner_.syncService().tokenSource(accountID);
                    haveToken = true;
                } catch (...) {
                }
            }
            if (!haveToken) {
                // This batch and the account's later ones fail; the next account goes on.
                for (std::size_t i = start; i < group.size(); ++i) failed.insert(group[i].id);
                break;
            }
            TaskGroup<Outcome> batch(owner_.scheduler());
            std::set<UUID> pending;
            for (std::size_t i = start; i < end; ++i) {
                pending.insert(group[i].id);
                batch.add(runAction(action, owner_.gmailClient(), token, group[i]));
            }
            try {
                while (auto outcome = co_await batch.next()) {
                    pending.erase(outcome->first);
                    if (!outcome->second) failed.insert(outcome->first);
                }
            } catch (...) {
                // The caller was cancelled: what has not answered counts as failed.
                cancelled = true;
            }
            if (cancelled) {
                co_await batch.cancelAndWait();
                failed.insert(pending.begin(), pending.end());
            }
        }
    }
    co_return failed;
}

}  // namespace nalvo::state
