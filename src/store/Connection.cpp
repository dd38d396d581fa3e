/*
 * Owns one SQLite handle and lends out compiled statements. prepare takes a statement from the
 * cache or compiles it and wraps it in a Statement; giveBack resets it and files it under its text
 * for the next use. A statement on loan is not in the cache, so it must be returned before the
 * connection goes away.
 */
#include "store/Connection.h"

#include <sqlite3.h>

#include "base/Log.h"
#include "store/DatabaseError.h"

namespace nalvo::store {

namespace {

// Dynamic listing texts vary with the number of labels and accounts; past this many
// cached texts the cache starts over rather than grow without bound.
constexpr std::size_t maxCachedStatements = 256;

// Virtual machine steps between two looks at the stop token: a few microseconds.
constexpr int interruptCheckSteps = 1000;

// A nonzero result makes SQLite interrupt the running statement.
int stopRequested(void* stop) { return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0; }

}  // namespace

Connection::InterruptScope::InterruptScope(Connection& connection, const std::stop_token* stop)
    : connection_(connection), stop_(stop) {
    // SQLite keeps the bare pointer, so the token must outlive this scope. A connection has only
    // one progress handler, and setting another replaces it.
    if (stop_)
        sqlite3_progress_handler(connection_.db_, interruptCheckSteps, stopRequested,
                                 const_cast<std::stop_token*>(stop_));
}

Connection::InterruptScope::~InterruptScope() {
    // Removes the handler so that later statements do not read a token that may be gone.
    if (stop_) sqlite3_progress_handler(connection_.db_, 0, nullptr, nullptr);
}

Connection::Connection(const std::filesystem::path& file) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    int code = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        // A failed open can still leave a handle. Its message must be copied before closing, and
        // it must be closed here because the destructor does not run when the constructor throws.
        std::string detail = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw DatabaseError(DatabaseError::Kind::cannotOpen, detail + ": " + file.string(), code);
    }
    sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection() {
    for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

std::string Connection::lastErrorMessage() const { return sqlite3_errmsg(db_); }

bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Connection::execute(std::string_view sql) {
    std::string text(sql);
    char* message = nullptr;
    int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        std::string detail = message ? message : sqlite3_errstr(code);
        // SQLite allocated the message, so it is freed once copied and before the throw.
        sqlite3_free(message);
        DatabaseError error(DatabaseError::Kind::failed, detail, sqlite3_extended_errcode(db_));
        if (error.isDiskFull()) {
            log::error("store", "write refused, disk full: " + error.detail());
        }
        throw error;
    }
}

Statement Connection::prepare(std::string_view sql) {
    std::string text(sql);
    sqlite3_stmt* statement = nullptr;
    // Taken out of the cache while in use, so a nested use of the same text gets its own.
    if (auto found = cache_.find(text); found != cache_.end()) {
        statement = found->second;
        cache_.erase(found);
    } else {
        int code = sqlite3_prepare_v3(db_, text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                                      &statement, nullptr);
        if (code != SQLITE_OK) {
            sqlite3_finalize(statement);
            throw DatabaseError(DatabaseError::Kind::failed, lastErrorMessage(), code);
        }
    }
    // Wrapped before the check, so the statement has an owner if the check throws. The check
    // covers cached statements too, which may have been compiled while writing was allowed.
    Statement result(*this, statement, std::move(text));
    if (readOnly_ && !sqlite3_stmt_readonly(statement))
        throw DatabaseError(DatabaseError::Kind::failed, "a read operation tried to write: " + result.sql());
    return result;
}

void Connection::giveBack(sqlite3_stmt* statement, std::string sql) {
    sqlite3_reset(statement);
    // A reset keeps the bound values, so they are cleared separately to keep them out of the next
    // use.
    sqlite3_clear_bindings(statement);
    if (cache_.size() >= maxCachedStatements) {
        for (auto& [text, cached] : cache_) sqlite3_finalize(cached);
        cache_.clear();
    }
    auto [place, inserted] = cache_.try_emplace(std::move(sql), statement);
    // After a nested use of one text, two statements come back: the first is cached, the second
    // finalized.
    if (!inserted) sqlite3_finalize(statement);
}

}  // namespace nalvo::store
