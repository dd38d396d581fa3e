/*
 * Suspends a coroutine until a scheduler timer or a cancellation wakes it. The timer and the
 * awaiter share one Suspension, whose wake reason tells await_resume() how the sleep ended.
 */
#pragma once

#include "base/Task.h"

#include <chrono>
#include <memory>

namespace nalvo {

namespace detail {

class SleepAwaiter : CancelledBeforeStart {
public:
    explicit SleepAwaiter(Duration delay) : delay_(delay) {}

    // Even a zero delay goes through the scheduler's timer.
    bool await_ready() const noexcept { return false; }

    template <TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        TaskState* task = h.promise().task;
        // Returning false resumes at once, with suspension_ still null; await_resume() therefore
        // checks this case first.
        if (cancelledBeforeStart(*task)) return false;
        scheduler_ = &task->scheduler;
        suspension_ = std::make_shared<Suspension>(task->shared_from_this(), h);
        timer_ = scheduler_->postAfter(delay_, [s = suspension_] { s->wake(WakeReason::Woken); });
        // Set up after the timer, so timer_ is valid when a cancelled sleep resumes.
        suspension_->wakeOnCancel();
        return true;
    }

    void await_resume();

private:
    Duration delay_;
    Scheduler* scheduler_ = nullptr;
    std::shared_ptr<Suspension> suspension_;
    TimerId timer_ = 0;
};

}  // namespace detail

// `co_await sleepFor(d)` suspends the task for d on its scheduler's clock; cancelling the
// task wakes it at once with CancelledError.
inline detail::SleepAwaiter sleepFor(Duration delay) { return detail::SleepAwaiter(delay); }
template <class Rep, class Period>
detail::SleepAwaiter sleepFor(std::chrono::duration<Rep, Period> delay) {
    // Rounds up, so the sleep is never shorter than asked.
    return detail::SleepAwaiter(std::chrono::ceil<Duration>(delay));
}

}  // namespace nalvo
