/*
 * Gathers messages into conversations and sums up who wrote in them. Grouping collects messages
 * under an account-and-thread key, sorts each group newest first, then sorts the conversations by
 * their newest message. The participant functions rely on that inner order: they walk `messages`
 * backwards to meet the oldest sender first.
 */
#include "model/MailThread.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "model/TextUtilities.h"

namespace nalvo::model {

std::string MailThread::conversationKey(const UUID& accountId, std::string_view gmailThreadId) {
    std::string key = accountId.text();
    key += '|';
    key += gmailThreadId;
    return key;
}

// Expects messages of one conversation and does not check it: id, account and Gmail thread are
// copied from the newest message. An empty input gives a thread without them.
MailThread MailThread::makeThread(std::vector<MailMessage> messages) {
    std::sort(messages.begin(), messages.end(), MailMessage::newestFirstOrder);
    MailThread thread;
    if (!messages.empty()) {
        const MailMessage& newest = messages.front();
        thread.id = conversationKey(newest.accountId, newest.gmailThreadId);
        thread.accountId = newest.accountId;
        thread.gmailThreadId = newest.gmailThreadId;
    }
    // Moved only after the identity has been read, since `newest` refers into this vector.
    thread.messages = std::move(messages);
    return thread;
}

std::vector<MailThread> MailThread::groupMessages(const std::vector<MailMessage>& messages) {
    std::vector<std::vector<MailMessage>> groups;
    std::unordered_map<std::string, std::size_t> groupIndex;
    for (const auto& message : messages) {
        // The value offered is the index the next group will get; for a known key try_emplace
        // ignores it and returns the stored one. Threads t1, t2, t1 get indices 0, 1, 0.
        auto [it, inserted] =
            groupIndex.try_emplace(conversationKey(message.accountId, message.gmailThreadId), groups.size());
        if (inserted) {
            groups.emplace_back();
        }
        groups[it->second].push_back(message);
    }
    std::vector<MailThread> threads;
    threads.reserve(groups.size());
    for (auto& group : groups) {
        threads.push_back(makeThread(std::move(group)));
    }
    std::sort(threads.begin(), threads.end(), newestFirstOrder);
    return threads;
}

bool MailThread::newestFirstOrder(const MailThread& a, const MailThread& b) {
    // Threads are never empty; an empty one sorts last rather than being read past its end.
    if (a.messages.empty() || b.messages.empty()) {
        // Two empty threads give false both ways, as std::sort needs of a strict order.
        return !a.messages.empty() && b.messages.empty();
    }
    return MailMessage::newestFirstOrder(a.messages.front(), b.messages.front());
}

// One message carrying the label is enough.
bool MailThread::isImportant() const {
    return std::any_of(messages.begin(), messages.end(), [](const MailMessage& message) {
        return std::find(message.labelIds.begin(), message.labelIds.end(), "IMPORTANT") !=
               message.labelIds.end();
    });
}

std::vector<MailThread::Participant> MailThread::participants(const MailAccount* account,
                                                              std::size_t limit) const {
    std::vector<Participant> result;
    // The limit is tested after an entry is added, so without this check a limit of 0 would never
    // match and every sender would be returned.
    if (limit == 0) {
        return result;
    }
    std::unordered_set<std::string> seen;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        // Addresses differing only in letter case are one sender; the oldest message supplies the
        // spelling and the name.
        if (!seen.insert(lowercased(it->senderEmail)).second) {
            continue;
        }
        std::optional<std::string> name = account ? account->senderNameForMessage(*it) : it->senderName;
        result.push_back({it->senderEmail, std::move(name)});
        if (result.size() == limit) {
            break;
        }
    }
    return result;
}

std::string MailThread::participantSummary(const MailAccount* account) const {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (!seen.insert(lowercased(it->senderEmail)).second) {
            continue;
        }
        names.push_back(account ? account->senderNameOrEmailForMessage(*it) : it->senderNameOrEmail());
    }
    switch (names.size()) {
        case 0:
            return {};
        case 1:
            return names[0];
        case 2:
            return names[0] + ", " + names[1];
        default:
            // Four distinct senders A, B, C, D give "A, B, +2".
            return names[0] + ", " + names[1] + ", +" + std::to_string(names.size() - 2);
    }
}

}  // namespace nalvo::model
