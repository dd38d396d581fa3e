/*
 * Brings a database up to date by comparing the names in its bookkeeping table with the registered
 * list and running, in list order, the statements of those not recorded. Matching is by name
 * alone, so editing a recorded migration has no effect on files that already ran it. The table is
 * created on demand, so a new file reads as having no migrations.
 */
#include "store/Migrator.h"

#include <unordered_set>

#include "store/Connection.h"
#include "store/DatabaseError.h"
#include "store/Transaction.h"

namespace nalvo::store {

namespace {

void createBookkeeping(Connection& connection) {
    connection.execute("CREATE TABLE IF NOT EXISTS " + std::string(Migrator::bookkeepingTable) +
                       " (identifier TEXT NOT NULL PRIMARY KEY)");
}

}  // namespace

// Names must be unique, since a repeated one breaks the bookkeeping table's primary key.
void Migrator::registerMigration(std::string name, std::vector<std::string> statements) {
    migrations_.push_back(Migration{std::move(name), std::move(statements)});
}

std::vector<std::string> Migrator::appliedMigrations(Connection& connection) {
    createBookkeeping(connection);
    std::vector<std::string> names;
    // Rowids follow insertion here, while sorting by identifier would put v10 before v2.
    auto select = connection.prepare("SELECT identifier FROM " + std::string(bookkeepingTable) + " ORDER BY rowid");
    while (select.step()) names.push_back(select.text(0));
    return names;
}

void Migrator::migrate(Connection& connection, std::optional<std::string_view> through) const {
    std::unordered_set<std::string> applied;
    try {
        for (auto& name : appliedMigrations(connection)) applied.insert(std::move(name));
    } catch (const DatabaseError& error) {
        throw DatabaseError(DatabaseError::Kind::cannotMigrate, "reading applied migrations: " + error.detail(),
                            error.sqliteCode());
    }
    for (const auto& migration : migrations_) {
        if (!applied.contains(migration.name)) {
            try {
                Transaction transaction(connection, Transaction::Mode::write);
                for (const auto& statement : migration.statements) connection.execute(statement);
                connection.prepare("INSERT INTO " + std::string(bookkeepingTable) + " (identifier) VALUES (?)")
                    .bindAll(migration.name)
                    .run();
                transaction.commit();
            } catch (const DatabaseError& error) {
                throw DatabaseError(DatabaseError::Kind::cannotMigrate,
                                    "migration " + migration.name + ": " + error.detail(), error.sqliteCode());
            }
        }
        // Also tested for migrations already applied, so the run stops there regardless; an
        // unregistered name stops nothing.
        if (through && migration.name == *through) return;
    }
}

}  // namespace nalvo::store
