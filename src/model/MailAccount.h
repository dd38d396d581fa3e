#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/Instant.h"
#include "base/UUID.h"

namespace nalvo::model {

struct MailMessage;

// One connected Google account. `id` is fixed once built; everything else can change.
struct MailAccount {
    UUID id;
    std::string email;
    std::optional<std::string> displayName;
    std::optional<std::string> customName;
    std::string colorName;
    std::string provider = "gmail";
    Instant createdAt;
    std::optional<Instant> lastSyncAt;
    std::int64_t sortOrder = 0;
    std::optional<std::string> gmailSignatureHTML;
    std::optional<std::string> localSignatureHTML;
    std::optional<Instant> signatureFetchedAt;
    std::optional<std::string> gmailDisplayName;
    std::optional<std::string> localSendingName;
    bool includeInUnifiedInbox = true;
    std::optional<std::string> composeFontFamily;
    std::optional<double> composeFontSize;
    bool googleContactsEnabled = false;
    std::optional<Instant> googleContactsFetchedAt;
    bool signatureOnReplies = false;

    // The name shown for the account: a non-empty customName unchanged, else the
    // first non-empty "@"-piece of the address, else the whole address.
    std::string shortName() const;
    // The first of gmailDisplayName, displayName, localSendingName that is not
    // blank, trimmed.
    std::optional<std::string> sendingDisplayName() const;
    // The sending name for the account's own messages (address compared ignoring
    // case), else the message's senderName as stored.
    std::optional<std::string> senderNameForMessage(const MailMessage& message) const;
    // As senderNameForMessage, falling back to the sender address when the name
    // is missing or empty.
    std::string senderNameOrEmailForMessage(const MailMessage& message) const;

    friend bool operator==(const MailAccount&, const MailAccount&) = default;
};

}  // namespace nalvo::model

template <>
struct std::hash<nalvo::model::MailAccount> {
    std::size_t operator()(const nalvo::model::MailAccount& account) const noexcept;
};
