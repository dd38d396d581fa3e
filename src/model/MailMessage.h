#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Instant.h"
#include "base/UUID.h"

namespace nalvo::model {

// The cached header of one Gmail message. `id` is always
// stableMessageID(accountId, gmailMessageId).
struct MailMessage {
    UUID id;
    UUID accountId;
    std::string gmailMessageId;
    std::string gmailThreadId;
    std::string subject;
    std::optional<std::string> senderName;
    std::string senderEmail;
    std::string snippet;
    Instant date;
    std::optional<Instant> internalDate;
    bool isUnread = false;
    bool isStarred = false;
    bool hasAttachments = false;
    std::vector<std::string> labelIds;
    Instant lastFetchedAt;
    std::optional<std::string> recipientsRaw;

    // Gmail's internal date when known, else the header date; every time-ordered
    // listing and the conversation grouping order by it.
    Instant sortDate() const { return internalDate.value_or(date); }
    // The sender's name, else address, else "(No sender)": a From with neither
    // never leaves a blank where a sender is shown.
    std::string senderNameOrEmail() const;

    // Strict order, newest first: later sort date first; on equal dates within
    // one account the greater Gmail id first, across accounts the smaller
    // account UUID text first.
    static bool newestFirstOrder(const MailMessage& a, const MailMessage& b);

    friend bool operator==(const MailMessage&, const MailMessage&) = default;
};

}  // namespace nalvo::model

template <>
struct std::hash<nalvo::model::MailMessage> {
    std::size_t operator()(const nalvo::model::MailMessage& message) const noexcept;
};
