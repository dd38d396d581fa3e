/*
 * Runs posted work and timers only when the caller asks, against clock_, which this code moves
 * only in advance and in runUntilAdvancing. runOne picks one piece of work, runPending repeats it,
 * and the waits loop over runPending in runUntilImpl. mutex_ guards the queue and the timers, so
 * another thread may post while a wait sleeps on posted_.
 */
#include "base/ManualScheduler.h"

#include "base/Log.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace nalvo {

ManualScheduler::ManualScheduler() = default;

ManualScheduler::~ManualScheduler() {
    if (!cancelAndDrain()) log::error("tasks", "Tasks still running when their scheduler was destroyed");
    retire();
}

bool ManualScheduler::cancelAndDrain() {
    cancelLiveTasks();
    return runUntil([this] { return liveTaskCount() == 0 && backgroundInFlight() == 0; });
}

void ManualScheduler::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    posted_.notify_all();
}

TimerId ManualScheduler::addTimer(Duration delay, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    const TimerId id = nextTimerId_++;
    // The id breaks ties, so timers due at the same moment run in the order they were added.
    const TimerKey key{clock_.now() + std::max(delay, Duration::zero()), id};
    timers_.emplace(key, std::move(work));
    timerKeys_.emplace(id, key);
    return id;
}

void ManualScheduler::cancelTimer(TimerId id) {
    std::function<void()> dropped;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    // Only the id is known here, so timerKeys_ leads to the timer's place in timers_; both maps
    // must change together. An id that has already run or been cancelled is ignored.
    auto key = timerKeys_.find(id);
    if (key == timerKeys_.end()) return;
    auto timer = timers_.find(key->second);
    dropped = std::move(timer->second);
    timers_.erase(timer);
    timerKeys_.erase(key);
}

bool ManualScheduler::runOne() {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
            work = std::move(queue_.front());
            queue_.pop_front();
        } else if (!timers_.empty() && timers_.begin()->first.first <= clock_.now()) {
            auto timer = timers_.begin();
            work = std::move(timer->second);
            timerKeys_.erase(timer->first.second);
            timers_.erase(timer);
        } else {
            return false;
        }
    }
    // Run without the lock, so the work may post or change timers. An exception passes on to the
    // caller.
    work();
    return true;
}

// Also runs what the work posts meanwhile, so work that posts itself again each time would keep
// this from returning.
std::size_t ManualScheduler::runPending() {
    ScopedScheduler scope(*this);
    std::size_t count = 0;
    while (runOne()) ++count;
    return count;
}

void ManualScheduler::advance(Duration by) {
    const auto target = clock_.now() + std::max(by, Duration::zero());
    for (;;) {
        runPending();
        std::optional<std::chrono::steady_clock::time_point> due = nextTimerDue();
        if (!due || *due > target) break;
        // Stepping from one due time to the next lets work see its due time as now. With timers at
        // 10 and 30 ms, advancing by 20 ms runs the first at 10 and ends at 20 with the second
        // still waiting.
        clock_.advanceTo(*due);
    }
    clock_.advanceTo(target);
    runPending();
}

bool ManualScheduler::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return runUntilImpl(done, timeout, false);
}

bool ManualScheduler::runUntilAdvancing(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return runUntilImpl(done, timeout, true);
}

bool ManualScheduler::runUntilIdle(std::chrono::milliseconds timeout) {
    return runUntil(
        [this] {
            std::lock_guard lock(mutex_);
            return queue_.empty() && backgroundInFlight() == 0;
        },
        timeout);
}

// A load of 12 on 4 cores gives 4, so a 10 s wait may take 40 s; an unreadable load stays 0 and
// gives 1. A positive value from the environment is used without the clamp.
double ManualScheduler::boundScale() {
    if (const char* fixed = std::getenv("NALVO_TEST_BOUND_SCALE")) {
        const double value = std::strtod(fixed, nullptr);
        if (value > 0) return value;
    }
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    // Read at each wait: a machine gets busy and quiet again while one program runs.
    return std::clamp(1.0 + load / cores, 1.0, 8.0);
}

bool ManualScheduler::runUntilImpl(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                                   bool advanceTime) {
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<long long>(static_cast<double>(timeout.count()) * boundScale()));
    for (;;) {
        runPending();
        // Called without the lock, since the condition in runUntilIdle takes mutex_ itself.
        if (done()) return true;
        std::unique_lock lock(mutex_);
        // Work may have arrived from another thread since runPending returned.
        if (!queue_.empty()) continue;
        // Time jumps only when no background work is in flight, because its result may have to run
        // before the next timer.
        if (advanceTime && backgroundInFlight() == 0) {
            if (timers_.empty()) return false;  // nothing left that could make progress
            const auto due = timers_.begin()->first.first;
            lock.unlock();
            clock_.advanceTo(due);
            continue;
        }
        if (!posted_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) {
            lock.unlock();
            runPending();
            return done();
        }
    }
}

std::size_t ManualScheduler::pendingTimerCount() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

std::optional<std::chrono::steady_clock::time_point> ManualScheduler::nextTimerDue() const {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first.first;
}

}  // namespace nalvo
