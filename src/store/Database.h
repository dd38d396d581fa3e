#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <type_traits>

#include "store/Connection.h"
#include "store/Transaction.h"

namespace nalvo {
struct Folders;
}

namespace nalvo::store {

// The one connection to the mail database, behind one mutex: every store call runs
// synchronously, one at a time, from whichever thread makes it. Opening configures
// the connection (foreign keys on, WAL) and applies every pending migration.
class Database {
public:
    // Opens or creates the file and migrates it. Throws DatabaseError: cannotOpen for a
    // file SQLite cannot use (a folder, garbage bytes, no permission), cannotMigrate
    // when an upgrade fails (the file then stays at its last good migration).
    explicit Database(const std::filesystem::path& file);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Runs body(Connection&) in one write transaction: committed when body returns,
    // rolled back when it throws (the exception goes on to the caller).
    template <typename Body>
    auto write(Body&& body) {
        return run(Transaction::Mode::write, std::forward<Body>(body));
    }
    // The same for a read; statements that would change the database are refused.
    template <typename Body>
    auto read(Body&& body) {
        return run(Transaction::Mode::read, std::forward<Body>(body));
    }

private:
    template <typename Body>
    auto run(Transaction::Mode mode, Body&& body) {
        std::lock_guard lock(mutex_);
        Transaction transaction(connection_, mode);
        if constexpr (std::is_void_v<std::invoke_result_t<Body, Connection&>>) {
            body(connection_);
            transaction.commit();
        } else {
            auto result = body(connection_);
            transaction.commit();
            return result;
        }
    }

    std::filesystem::path file_;
    std::mutex mutex_;
    Connection connection_;
};

// Opens the mail database of the program: "nalvo.sqlite" in the Application Support
// folder, which is created first (a failure there shows up as the open error). Its
// owner keeps the one instance and hands it to both stores.
std::shared_ptr<Database> sharedDatabase(const Folders& folders);

}  // namespace nalvo::store
