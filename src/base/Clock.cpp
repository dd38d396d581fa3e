/*
 * Supplies time from the system or from a manual clock moved by hand. The manual clock keeps
 * monotonic time, wall time and the total time asleep under one mutex, so a reader on another
 * thread sees no half-made move. Boot time is not stored but derived from two of these.
 */
#include "base/Clock.h"

#include <ctime>

namespace nalvo {

std::chrono::steady_clock::time_point SystemClock::now() const { return std::chrono::steady_clock::now(); }

std::chrono::system_clock::time_point SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

std::chrono::nanoseconds SystemClock::sinceBoot() const {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::chrono::steady_clock::time_point ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::chrono::system_clock::time_point ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return wallNow_;
}

std::chrono::nanoseconds ManualClock::sinceBoot() const {
    std::lock_guard lock(mutex_);
    // Starting at 1 h, advance(5 s) and suspend(10 s) leave now() at 1 h 5 s and give 1 h 15 s
    // here.
    return now_.time_since_epoch() + asleep_;
}

void ManualClock::advance(Duration by) {
    // Zero and negative steps are ignored, which keeps monotonic time from running backwards.
    if (by <= Duration::zero()) return;
    std::lock_guard lock(mutex_);
    now_ += by;
    wallNow_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
}

void ManualClock::advanceTo(std::chrono::steady_clock::time_point when) {
    std::lock_guard lock(mutex_);
    if (when <= now_) return;
    // Must come before now_ changes, since the step is measured from the old value.
    wallNow_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(when - now_);
    now_ = when;
}

void ManualClock::setWallNow(std::chrono::system_clock::time_point when) {
    std::lock_guard lock(mutex_);
    wallNow_ = when;
}

void ManualClock::suspend(Duration asleep) {
    if (asleep <= Duration::zero()) return;
    std::lock_guard lock(mutex_);
    asleep_ += asleep;
    wallNow_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(asleep);
}

}  // namespace nalvo
