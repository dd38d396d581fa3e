/*
 * Turns a failure kind and a SQLite result code into the exception's user sentence and its cause
 * tests; a full disk outranks the kind.
 */
#include "store/DatabaseError.h"

#include <sqlite3.h>

namespace nalvo::store {

DatabaseError::DatabaseError(Kind kind, std::string detail, int sqliteCode)
    : std::runtime_error(sentence(kind, sqliteCode)),
      kind_(kind),
      detail_(std::move(detail)),
      sqliteCode_(sqliteCode) {}

// SQLite keeps the primary code in the low byte of an extended one: SQLITE_CONSTRAINT_UNIQUE is
// 2067, and 2067 & 0xff gives 19, SQLITE_CONSTRAINT.
bool DatabaseError::isConstraintViolation() const { return (sqliteCode_ & 0xff) == SQLITE_CONSTRAINT; }

bool DatabaseError::isDiskFull() const { return (sqliteCode_ & 0xff) == SQLITE_FULL; }

std::string DatabaseError::sentence(Kind kind, int sqliteCode) {
    if ((sqliteCode & 0xff) == SQLITE_FULL) {
        return kDiskFullSentence;
    }
    return sentence(kind);
}

std::string DatabaseError::sentence(Kind kind) {
    switch (kind) {
    case Kind::cannotOpen:
        return "The local mail database could not be opened. Check that the Nalvo data folder is readable "
               "and writable, then start Nalvo again.";
    case Kind::cannotMigrate:
        return "The local mail database could not be upgraded to this version of Nalvo.";
    // Falls to the closing return, which also covers a value outside the enum.
    case Kind::failed:
        break;
    }
    return "The local mail database could not complete the operation.";
}

}  // namespace nalvo::store
