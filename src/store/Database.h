#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <type_traits>

#include "base/CancelledError.h"

#include "store/Connection.h"
#include "store/DatabaseError.h"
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

    // How many write transactions have begun: a copy read while it stayed the same is
    // still what the database holds. Any thread.
    std::uint64_t writeCount() const { return writes_.load(std::memory_order_acquire); }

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

    // A read that gives way to newer work: when `stop` is requested it ends soon, also in
    // the middle of a long statement, by throwing CancelledError. A read whose stop was
    // requested while it waited for the connection does not start.
    template <typename Body>
    auto read(const std::stop_token& stop, Body&& body) {
        std::lock_guard lock(mutex_);
        if (stop.stop_requested()) throw CancelledError();
        try {
            return runLocked(Transaction::Mode::read, &stop, std::forward<Body>(body));
        } catch (const DatabaseError&) {
            if (stop.stop_requested()) throw CancelledError();
            throw;
        }
    }

private:
    template <typename Body>
    auto run(Transaction::Mode mode, Body&& body) {
        std::lock_guard lock(mutex_);
        return runLocked(mode, nullptr, std::forward<Body>(body));
    }

    template <typename Body>
    auto runLocked(Transaction::Mode mode, const std::stop_token* stop, Body&& body) {
        // Counted before the body runs: a write that fails still counts, which only
        // makes a reader read once more.
        if (mode == Transaction::Mode::write) writes_.fetch_add(1, std::memory_order_acq_rel);
        Transaction transaction(connection_, mode);
        if constexpr (std::is_void_v<std::invoke_result_t<Body, Connection&>>) {
            {
                Connection::InterruptScope interrupt(connection_, stop);
                body(connection_);
            }
            transaction.commit();
        } else {
            auto result = [&] {
                Connection::InterruptScope interrupt(connection_, stop);
                return body(connection_);
            }();
            transaction.commit();
            return result;
        }
    }

    std::filesystem::path file_;
    std::mutex mutex_;
    std::atomic<std::uint64_t> writes_{0};
    Connection connection_;
};

// Opens the mail database of the program: "nalvo.sqlite" in the Application Support
// folder, which is created first (a failure there shows up as the open error). Its
// owner keeps the one instance and hands it to both stores.
std::shared_ptr<Database> sharedDatabase(const Folders& folders);

}  // namespace nalvo::store
