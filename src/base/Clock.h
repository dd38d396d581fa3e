#pragma once

#include <chrono>
#include <mutex>

namespace nalvo {

// Every delay in the task runtime; calls accept any std::chrono duration.
using Duration = std::chrono::nanoseconds;

// Time as the scheduler sees it. now() is monotonic (timers, back-off) and stands still
// while the computer is suspended; sinceBoot() keeps counting then; wallNow() is the
// calendar time shown to the user and stored in records. Thread-safe.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
    virtual std::chrono::nanoseconds sinceBoot() const = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override;
    std::chrono::system_clock::time_point wallNow() const override;
    // CLOCK_BOOTTIME.
    std::chrono::nanoseconds sinceBoot() const override;
};

// A clock that moves only when told to (tests). Starts at 2026-01-01T00:00:00Z;
// advance() moves monotonic, boot and wall time together; suspend() plays a computer
// asleep: boot and wall time move, monotonic time does not.
class ManualClock final : public Clock {
public:
    static constexpr std::chrono::sys_seconds kStartWallTime{std::chrono::seconds{1767225600}};

    std::chrono::steady_clock::time_point now() const override;
    std::chrono::system_clock::time_point wallNow() const override;
    std::chrono::nanoseconds sinceBoot() const override;

    void advance(Duration by);
    template <class Rep, class Period>
    void advance(std::chrono::duration<Rep, Period> by) {
        advance(std::chrono::ceil<Duration>(by));
    }
    // Moves the monotonic time forward to `when` (never backwards), wall time alongside.
    void advanceTo(std::chrono::steady_clock::time_point when);
    // Sets the wall time alone (a user changing the system clock).
    void setWallNow(std::chrono::system_clock::time_point when);
    void suspend(Duration asleep);

private:
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point now_{std::chrono::hours{1}};
    std::chrono::system_clock::time_point wallNow_{kStartWallTime};
    Duration asleep_{0};
};

}  // namespace nalvo
