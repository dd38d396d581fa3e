#pragma once

#include "base/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace nalvo {

class Scheduler;
using TimerId = std::uint64_t;

namespace detail {
struct TaskState;

// Lets worker threads post to a scheduler that may be gone by the time they finish:
// a post after the scheduler is destroyed is dropped.
class SchedulerAnchor {
public:
    explicit SchedulerAnchor(Scheduler& scheduler) : scheduler_(&scheduler) {}
    bool post(std::function<void()> work);
    void detach();

private:
    std::mutex mutex_;
    Scheduler* scheduler_;
};
}  // namespace detail

// Runs work and timers on one thread (the main thread in the program). Tasks spawned on a
// scheduler always resume on it.
class Scheduler {
public:
    Scheduler();
    virtual ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Thread-safe. Work runs on the scheduler's thread, in posting order.
    virtual void post(std::function<void()> work) = 0;

    // Scheduler thread only. Runs `work` once `delay` has passed on clock().now(); timers due
    // at the same moment run in the order they were set.
    TimerId postAfter(Duration delay, std::function<void()> work) {
        return addTimer(delay, std::move(work));
    }
    template <class Rep, class Period>
    TimerId postAfter(std::chrono::duration<Rep, Period> delay, std::function<void()> work) {
        return addTimer(std::chrono::ceil<Duration>(delay), std::move(work));
    }
    // Scheduler thread only. Ids already fired or cancelled are ignored.
    virtual void cancelTimer(TimerId id) = 0;

    virtual Clock& clock() = 0;

    // Spawned tasks on this scheduler that have not finished yet.
    std::size_t liveTaskCount() const { return liveTasks_.size(); }
    // background() calls whose result has not come back to this scheduler yet.
    int backgroundInFlight() const { return backgroundInFlight_.load(); }

    // Runtime internals (Task, background()); not for application code.
    const std::shared_ptr<detail::SchedulerAnchor>& anchor() const { return anchor_; }
    void beginBackground() { ++backgroundInFlight_; }
    void endBackground() { --backgroundInFlight_; }
    void registerTask(detail::TaskState& task) { liveTasks_.insert(&task); }
    void unregisterTask(detail::TaskState& task) { liveTasks_.erase(&task); }

protected:
    virtual TimerId addTimer(Duration delay, std::function<void()> work) = 0;
    // Derived destructors call this first (after draining their tasks): later posts from
    // workers are dropped.
    void retire();
    // Requests cancellation of every live task (for an orderly shutdown).
    void cancelLiveTasks();

private:
    std::shared_ptr<detail::SchedulerAnchor> anchor_;
    std::atomic<int> backgroundInFlight_{0};
    std::unordered_set<detail::TaskState*> liveTasks_;
};

// The scheduler installed for the calling thread. Throws std::logic_error when none is.
Scheduler& currentScheduler();
Scheduler* currentSchedulerOrNull() noexcept;

// Installs a scheduler as the current one for this thread until destroyed (restores the
// previous one). The program installs its GLibScheduler, tests a ManualScheduler.
class ScopedScheduler {
public:
    explicit ScopedScheduler(Scheduler& scheduler);
    ~ScopedScheduler();
    ScopedScheduler(const ScopedScheduler&) = delete;
    ScopedScheduler& operator=(const ScopedScheduler&) = delete;

private:
    Scheduler* previous_;
};

}  // namespace nalvo
