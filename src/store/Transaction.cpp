#include "store/Transaction.h"

#include "store/Connection.h"

namespace nalvo::store {

Transaction::Transaction(Connection& connection, Mode mode) : connection_(connection), mode_(mode) {
    // IMMEDIATE takes the write lock at once, so a write never fails half-way on a
    // lock upgrade.
    connection_.execute(mode_ == Mode::write ? "BEGIN IMMEDIATE" : "BEGIN");
    connection_.setReadOnly(mode_ == Mode::read);
}

Transaction::~Transaction() {
    if (!open_) return;
    connection_.setReadOnly(false);
    // SQLite may already have rolled back on its own (for example on a full disk).
    if (connection_.inTransaction()) {
        try {
            connection_.execute("ROLLBACK");
        } catch (...) {
            // Nothing more can be done here; the failure that brought us here goes on.
        }
    }
}

void Transaction::commit() {
    connection_.setReadOnly(false);
    open_ = false;
    try {
        connection_.execute("COMMIT");
    } catch (...) {
        if (connection_.inTransaction()) {
            try {
                connection_.execute("ROLLBACK");
            } catch (...) {
            }
        }
        throw;
    }
}

}  // namespace nalvo::store
