#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace nalvo {
class Instant;
class UUID;
}  // namespace nalvo

namespace nalvo::store {

class Connection;

// One prepared statement, borrowed from its connection's cache and handed back
// (reset, bindings cleared) when this object goes away. Parameters are the "?" of the
// text, bound by 1-based position. Failures throw DatabaseError.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    // Stored forms: UUID text, stored date text.
    Statement& bind(int index, const UUID& id);
    Statement& bind(int index, const Instant& date);
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    // Binds the arguments to parameters 1, 2, ... in order.
    template <typename... Args>
    Statement& bindAll(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row; false when there is none.
    bool step();
    // Back to before the first row, keeping the bindings (to run it again with one changed).
    void reset();
    // Runs a statement that returns no rows to its end.
    void run();

    int columnCount() const;
    // Position of a result column by name; throws when the result has no such column.
    int column(std::string_view name) const;
    bool isNull(int column) const;
    std::string text(int column) const;
    // The same text without a copy: valid until the statement steps or resets.
    std::string_view view(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    std::optional<double> optionalReal(int column) const;

    const std::string& sql() const { return sql_; }

private:
    friend class Connection;
    Statement(Connection& connection, sqlite3_stmt* statement, std::string sql);
    [[noreturn]] void fail(int code) const;
    void checkBind(int code) const;

    Connection* connection_;
    sqlite3_stmt* statement_;
    std::string sql_;
};

}  // namespace nalvo::store
