#pragma once

#include <stdexcept>
#include <string>

namespace nalvo::store {

// The one error type of the store area. what() is the sentence shown to the user;
// detail() keeps SQLite's own message for the log (a full disk is logged where it
// happens).
class DatabaseError : public std::runtime_error {
public:
    enum class Kind {
        cannotOpen,     // the file is missing, unreadable or not a database
        cannotMigrate,  // a schema upgrade failed; the file stays at its last good version
        failed,         // a statement of a store operation failed; the operation was rolled back
    };

    DatabaseError(Kind kind, std::string detail, int sqliteCode = 0);

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    // SQLite's extended result code, or 0 when the failure did not come from SQLite.
    int sqliteCode() const { return sqliteCode_; }
    // True when a UNIQUE, PRIMARY KEY, FOREIGN KEY or NOT NULL constraint refused the write.
    bool isConstraintViolation() const;
    // True when SQLite found the disk (or the database's size limit) full.
    bool isDiskFull() const;

    static constexpr const char* kDiskFullSentence =
        "The disk is full, so the local mail database could not be changed. Free some space, then try again.";
    // The sentence the user sees: the disk-full one for SQLITE_FULL, else the kind's.
    static std::string sentence(Kind kind, int sqliteCode);
    static std::string sentence(Kind kind);

private:
    Kind kind_;
    std::string detail_;
    int sqliteCode_;
};

}  // namespace nalvo::store
