#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/UUID.h"
#include "model/MailAccount.h"
#include "model/MailMessage.h"

namespace nalvo::model {

// One conversation as the message list shows it. Built only by groupMessages, so
// `messages` is never empty and holds the newest message first.
struct MailThread {
    struct Participant {
        std::string email;  // as the message has it
        std::optional<std::string> displayName;

        friend bool operator==(const Participant&, const Participant&) = default;
    };

    std::string id;  // conversationKey(accountId, gmailThreadId)
    UUID accountId;
    std::string gmailThreadId;
    std::vector<MailMessage> messages;

    // "<ACCOUNT-UUID>|<gmail thread id>".
    static std::string conversationKey(const UUID& accountId, std::string_view gmailThreadId);

    // One thread per account and Gmail thread, newest conversation first. The
    // result does not depend on the input order (apart from duplicate records).
    static std::vector<MailThread> groupMessages(const std::vector<MailMessage>& messages);
    static MailThread makeThread(std::vector<MailMessage> messages);
    static bool newestFirstOrder(const MailThread& a, const MailThread& b);

    bool isImportant() const;

    // The distinct senders, oldest first, at most `limit`. `account` (may be null)
    // is the thread's own account; its messages are named with its sending name.
    std::vector<Participant> participants(const MailAccount* account, std::size_t limit) const;
    // "A", "A, B" or "A, B, +N".
    std::string participantSummary(const MailAccount* account) const;

    friend bool operator==(const MailThread&, const MailThread&) = default;
};

}  // namespace nalvo::model
