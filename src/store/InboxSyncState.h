#pragma once

#include <optional>
#include <string>

namespace nalvo::store {

// Where the incremental sync of one account's inbox stands. Kept in two columns of
// the account's row, not in MailAccount.
struct InboxSyncState {
    std::string historyID;
    std::optional<std::string> pageToken;

    friend bool operator==(const InboxSyncState&, const InboxSyncState&) = default;
};

}  // namespace nalvo::store
