#pragma once

#include <cstdint>

namespace nalvo::model {

// Badge counts of one account, from Gmail's label counts.
struct AccountMailboxCounts {
    std::int64_t inboxUnread = 0;  // unread conversations in "INBOX"
    std::int64_t starred = 0;      // conversations in "STARRED"
    std::int64_t drafts = 0;       // messages in "DRAFT"

    friend bool operator==(const AccountMailboxCounts&, const AccountMailboxCounts&) = default;
};

}  // namespace nalvo::model
