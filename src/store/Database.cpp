#include "store/Database.h"

#include <sqlite3.h>

#include <system_error>

#include "base/Folders.h"
#include "base/Log.h"
#include "store/DatabaseError.h"
#include "store/Migrator.h"
#include "store/TextFolding.h"

namespace nalvo::store {

namespace {

Connection openConfigured(const std::filesystem::path& file) {
    // A folder at the path would otherwise open "successfully" and fail later with
    // a less helpful message.
    std::error_code ignored;
    if (std::filesystem::is_directory(file, ignored))
        throw DatabaseError(DatabaseError::Kind::cannotOpen, "the database path is a folder: " + file.string());
    return Connection(file);
}

void configure(Connection& connection) {
    // Foreign keys first, before anything else runs on the connection.
    connection.execute("PRAGMA foreign_keys = ON");
    int code = registerFoldFunction(connection.handle());
    if (code != SQLITE_OK) throw DatabaseError(DatabaseError::Kind::cannotOpen, "registering the fold function", code);
    connection.execute("PRAGMA busy_timeout = 5000");
    // journal_mode reads the header, so a file that is no database fails here.
    auto mode = connection.prepare("PRAGMA journal_mode = WAL");
    std::string journal = mode.step() ? mode.text(0) : std::string();
    if (journal != "wal") log::notice("store", "the database keeps journal mode " + journal);
    connection.execute("PRAGMA synchronous = NORMAL");
    // One connection serves every caller, so it gets a larger page cache than SQLite's
    // 2 MiB default (a listing touches many pages of a large store); sorts stay in memory.
    connection.execute("PRAGMA cache_size = -65536");
    connection.execute("PRAGMA temp_store = MEMORY");
}

}  // namespace

Database::Database(const std::filesystem::path& file) : file_(file), connection_(openConfigured(file)) {
    try {
        configure(connection_);
    } catch (const DatabaseError& error) {
        if (error.kind() != DatabaseError::Kind::failed) throw;
        throw DatabaseError(DatabaseError::Kind::cannotOpen, error.detail() + ": " + file.string(), error.sqliteCode());
    }
    try {
        makeMigrator().migrate(connection_);
    } catch (const DatabaseError& error) {
        log::error("store", "the database could not be migrated: " + error.detail());
        throw;
    }
    // The search looks up which trigrams begin with a short term; a view of the index's
    // terms, private to this connection, answers that.
    connection_.execute(
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.message_search_terms USING fts5vocab(main, message_search, row)");
}

std::shared_ptr<Database> sharedDatabase(const Folders& folders) {
    std::error_code ignored;
    std::filesystem::create_directories(folders.applicationSupport, ignored);
    return std::make_shared<Database>(folders.databaseFile());
}

}  // namespace nalvo::store
