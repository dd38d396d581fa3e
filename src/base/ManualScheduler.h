#pragma once

#include "base/Clock.h"
#include "base/Scheduler.h"
#include "base/Task.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace nalvo {

// A scheduler driven by hand (tests), on a ManualClock: nothing runs until the test calls
// one of the run or advance functions on the thread that owns it. Fake time moves only in
// advance() (and runUntilAdvancing()); the waiting functions wait in real time only for
// work that worker threads post, bounded by a safety timeout.
class ManualScheduler final : public Scheduler {
public:
    static constexpr std::chrono::milliseconds kSafetyTimeout{10'000};
    // How much longer than at rest a wait may take now: the load per core (about 4x at
    // load 25 on 8 cores), or NALVO_TEST_BOUND_SCALE when set. Bounds of waits scale with
    // it; what a test waits for never does.
    static double boundScale();

    ManualScheduler();
    // Cancels tasks still running and runs them to their end (bounded by the safety timeout).
    ~ManualScheduler() override;
    // The same while the objects those tasks use still exist: a test tears down in
    // this order so no task resumes into a destroyed object. False on time-out.
    bool cancelAndDrain();

    void post(std::function<void()> work) override;
    void cancelTimer(TimerId id) override;
    ManualClock& clock() override { return clock_; }

    // Runs posted work and due timers until none is ready, including work posted meanwhile.
    // Returns how many ran.
    std::size_t runPending();

    // Moves the fake clock forward, firing due timers in time order, each at its own time
    // (with runPending() after each).
    void advance(Duration by);
    template <class Rep, class Period>
    void advance(std::chrono::duration<Rep, Period> by) {
        advance(std::chrono::ceil<Duration>(by));
    }

    // Runs pending work, waiting for posts from workers, until done() is true. Fake time
    // does not move. False if done() is still false after `timeout` of real time.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kSafetyTimeout);
    // As runUntil, but when nothing is ready and no background call is in flight, jumps the
    // fake clock to the next timer. False on timeout or when nothing is left that could run.
    bool runUntilAdvancing(const std::function<bool()>& done, std::chrono::milliseconds timeout = kSafetyTimeout);
    // Runs until nothing is posted and no background call is in flight (timers not yet due
    // are left alone).
    bool runUntilIdle(std::chrono::milliseconds timeout = kSafetyTimeout);

    std::size_t pendingTimerCount() const;
    std::optional<std::chrono::steady_clock::time_point> nextTimerDue() const;

protected:
    TimerId addTimer(Duration delay, std::function<void()> work) override;

private:
    using TimerKey = std::pair<std::chrono::steady_clock::time_point, TimerId>;

    bool runOne();
    bool runUntilImpl(const std::function<bool()>& done, std::chrono::milliseconds timeout, bool advanceTime);

    ManualClock clock_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
    std::map<TimerKey, std::function<void()>> timers_;
    std::unordered_map<TimerId, TimerKey> timerKeys_;
    TimerId nextTimerId_ = 1;
};

// Spawns `task` on `scheduler`, runs the scheduler (waiting for workers and jumping the
// fake clock to the next timer when nothing else can run) until the task ends, and returns
// its value or rethrows its exception. Throws std::runtime_error if the task cannot finish;
// it is then cancelled and drained first.
template <class T>
T runBlocking(ManualScheduler& scheduler, Task<T> task,
              std::chrono::milliseconds timeout = ManualScheduler::kSafetyTimeout) {
    ScopedScheduler scope(scheduler);
    auto outcome = std::make_shared<std::optional<TaskOutcome<T>>>();
    TaskHandle handle = spawn<T>(scheduler, std::move(task), [outcome](TaskOutcome<T> result) {
        outcome->emplace(std::move(result));
    });
    if (!scheduler.runUntilAdvancing([&] { return outcome->has_value(); }, timeout)) {
        handle.cancel();
        scheduler.runUntil([&] { return handle.isDone(); }, timeout);
        throw std::runtime_error("runBlocking: the task did not finish");
    }
    if ((*outcome)->index() == 1) std::rethrow_exception(std::get<1>(**outcome));
    if constexpr (!std::is_void_v<T>) return std::move(std::get<0>(**outcome));
}

}  // namespace nalvo
