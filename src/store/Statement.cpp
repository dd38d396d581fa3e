/*
 * Wraps one prepared SQLite statement so that callers bind, step and read columns without handling
 * result codes. The bind overloads end in a sqlite3_bind call and return the object for chaining,
 * while checkBind and step turn bad codes into a DatabaseError through fail. Column reads concern
 * the current row, so they belong after a step that returned true. The destructor hands the
 * statement back through the connection, which therefore has to outlive this object.
 */
#include "store/Statement.h"

#include <sqlite3.h>

#include <cstring>

#include "base/Instant.h"
#include "base/Log.h"
#include "base/UUID.h"
#include "store/Connection.h"
#include "store/DatabaseError.h"

namespace nalvo::store {

Statement::Statement(Connection& connection, sqlite3_stmt* statement, std::string sql)
    : connection_(&connection), statement_(statement), sql_(std::move(sql)) {}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(other.statement_), sql_(std::move(other.sql_)) {
    // The moved-from object still gets destroyed; holding null keeps it from giving the same
    // statement back a second time.
    other.statement_ = nullptr;
}

Statement::~Statement() {
    if (statement_) connection_->giveBack(statement_, std::move(sql_));
}

void Statement::fail(int code) const {
    // The text is the connection's last error, so this has to run before another call on that
    // connection replaces it.
    DatabaseError error(DatabaseError::Kind::failed, connection_->lastErrorMessage(), code);
    if (error.isDiskFull()) {
        log::error("store", "write refused, disk full: " + error.detail());
    }
    throw error;
}

void Statement::checkBind(int code) const {
    if (code != SQLITE_OK) fail(code);
}

Statement& Statement::bind(int index, std::nullptr_t) {
    checkBind(sqlite3_bind_null(statement_, index));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // data() of an empty view may be null, which SQLite would bind as NULL.
    static constexpr char empty[] = "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so temporaries such as the
    // id.text() passed below may die right after it.
    checkBind(sqlite3_bind_text64(statement_, index, text.empty() ? empty : text.data(), text.size(),
                                  SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    checkBind(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    checkBind(sqlite3_bind_double(statement_, index, value));
    return *this;
}

Statement& Statement::bind(int index, const UUID& id) { return bind(index, id.text()); }

Statement& Statement::bind(int index, const Instant& date) { return bind(index, date.iso8601()); }

bool Statement::step() {
    int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    fail(code);
}

// The result is dropped because sqlite3_reset only repeats the error of the last step, which
// step() has already thrown.
void Statement::reset() { sqlite3_reset(statement_); }

void Statement::run() {
    while (step()) {
    }
}

int Statement::columnCount() const { return sqlite3_column_count(statement_); }

int Statement::column(std::string_view name) const {
    int count = sqlite3_column_count(statement_);
    for (int i = 0; i < count; ++i) {
        const char* columnName = sqlite3_column_name(statement_, i);
        // The match is exact, case included, and the first one wins: with two columns named "id"
        // at 0 and 2, this returns 0.
        if (columnName && name == columnName) return i;
    }
    throw DatabaseError(DatabaseError::Kind::failed, "no result column named " + std::string(name));
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
    // The text call comes before the byte count, since it may convert the value and the count must
    // describe the converted UTF-8.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!bytes) return {};
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::string_view Statement::view(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!bytes) return {};
    return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

std::optional<std::string> Statement::optionalText(int column) const {
    // The type is asked for first: after sqlite3_column_text has converted a value, its reported
    // type is no longer defined.
    if (isNull(column)) return std::nullopt;
    return text(column);
}

// NULL reads as 0 here; optionalInteger keeps the two apart.
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    if (isNull(column)) return std::nullopt;
    return integer(column);
}

std::optional<double> Statement::optionalReal(int column) const {
    if (isNull(column)) return std::nullopt;
    return sqlite3_column_double(statement_, column);
}

}  // namespace nalvo::store
