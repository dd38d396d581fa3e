#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::store {

class Connection;

// Named schema migrations, applied in registration order. Each runs in its own
// transaction together with the record of its name, so a failure leaves the file at
// the last migration that succeeded; a recorded migration never runs again.
class Migrator {
public:
    struct Migration {
        std::string name;
        std::vector<std::string> statements;
    };

    // The bookkeeping table (one row per applied migration name).
    static constexpr std::string_view bookkeepingTable = "nalvo_migrations";

    void registerMigration(std::string name, std::vector<std::string> statements);
    const std::vector<Migration>& migrations() const { return migrations_; }

    // Runs the unrecorded migrations; with `through`, stops after the one of that name
    // (older files in tests). Throws DatabaseError (cannotMigrate) naming the failed one.
    void migrate(Connection& connection, std::optional<std::string_view> through = std::nullopt) const;

    // Names recorded in the file, in the order they were applied.
    static std::vector<std::string> appliedMigrations(Connection& connection);

private:
    std::vector<Migration> migrations_;
};

// The migrations of the mail database, "v1" to "v19_search_index".
Migrator makeMigrator();

}  // namespace nalvo::store
