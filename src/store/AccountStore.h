#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Instant.h"
#include "base/UUID.h"
#include "model/MailAccount.h"
#include "store/InboxSyncState.h"

namespace nalvo::store {

class Database;
class Statement;

// The accounts table. A small value over the shared database; copies share it.
// Every call is synchronous, one transaction, callable from any thread; failures
// throw DatabaseError and leave the table as it was.
class AccountStore {
public:
    explicit AccountStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

    // In list order: sort order, then creation time. Rows whose id is no UUID text
    // (never written by this program) are skipped.
    std::vector<model::MailAccount> loadAccounts() const;
    // Inserts or replaces every column but id and created_at; the sync position stays.
    void upsertAccount(const model::MailAccount& account) const;
    // All pairs or none.
    void updateSortOrder(const std::vector<std::pair<UUID, std::int64_t>>& orders) const;
    // Removes the account and, by cascade, everything cached for it.
    void deleteAccount(const UUID& accountID) const;
    void updateLastSync(const UUID& accountID, const Instant& time) const;
    // None for an unknown account and for one never synced.
    std::optional<InboxSyncState> inboxSyncState(const UUID& accountID) const;
    void saveInboxSyncState(std::string_view historyID, const std::optional<std::string>& pageToken,
                            const UUID& accountID) const;

    // One row of "SELECT * FROM accounts"; none when its id is no UUID text.
    static std::optional<model::MailAccount> accountFromRow(const Statement& row);

private:
    std::shared_ptr<Database> db_;
};

}  // namespace nalvo::store
