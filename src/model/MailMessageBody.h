#pragma once

#include <optional>
#include <string>

#include "base/Instant.h"
#include "base/UUID.h"

namespace nalvo::model {

// The cached body of one message.
struct MailMessageBody {
    UUID messageId;
    std::optional<std::string> bodyText;
    std::optional<std::string> bodyHTML;
    std::optional<std::string> bodyHTMLResolved;  // inline images resolved
    std::optional<std::string> toRaw;
    std::optional<std::string> ccRaw;
    Instant fetchedAt;
    std::optional<Instant> expiresAt;

    friend bool operator==(const MailMessageBody&, const MailMessageBody&) = default;
};

}  // namespace nalvo::model
