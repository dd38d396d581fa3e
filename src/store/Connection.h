#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/Statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace nalvo::store {

// An open SQLite connection (RAII) with a cache of prepared statements. Not
// thread-safe by itself: Database serialises every use behind its mutex.
class Connection {
public:
    // Opens or creates the file. Throws DatabaseError (cannotOpen) when SQLite refuses
    // it. Nothing is read yet: a file of garbage bytes fails on the first statement.
    explicit Connection(const std::filesystem::path& file);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one or more statements that take no parameters (schema, pragmas, BEGIN).
    void execute(std::string_view sql);
    // A prepared statement for the text; repeated texts reuse the compiled statement.
    Statement prepare(std::string_view sql);

    // While set, only statements that leave the database unchanged may be prepared.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool inTransaction() const;

    // While alive, a running statement fails (SQLITE_INTERRUPT) soon after `stop` is
    // requested; with no token it does nothing.
    class InterruptScope {
    public:
        InterruptScope(Connection& connection, const std::stop_token* stop);
        ~InterruptScope();
        InterruptScope(const InterruptScope&) = delete;
        InterruptScope& operator=(const InterruptScope&) = delete;

    private:
        Connection& connection_;
        const std::stop_token* stop_;
    };

    sqlite3* handle() const { return db_; }
    std::string lastErrorMessage() const;

private:
    friend class Statement;
    void giveBack(sqlite3_stmt* statement, std::string sql);

    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace nalvo::store
