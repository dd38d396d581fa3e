#pragma once

#include <optional>
#include <string>

#include "model/MailAccount.h"

namespace nalvo::sync {

// The outcome of one inbox or mailbox-page sync.
struct MailboxSyncResult {
    // The account as the caller passed it in, with lastSyncAt set to the time the sync
    // finished writing.
    model::MailAccount account;
    // The Gmail page token of the next older page of the same mailbox; none when nothing
    // older is known.
    std::optional<std::string> nextPageToken;

    friend bool operator==(const MailboxSyncResult&, const MailboxSyncResult&) = default;
};

}  // namespace nalvo::sync
