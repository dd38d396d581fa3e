#pragma once

#include "base/Task.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace nalvo {

// Structured concurrency for "at most N requests in flight". Each add() starts a child task
// at once on the scheduler; next() hands back finished children in completion order.
// Children are cancelled when the task that created the group is cancelled, by cancelAll(),
// and when the group is destroyed (they then finish on their own; give them their data by
// value, or `co_await cancelAndWait()` before leaving). After cancellation, added children
// start cancelled. Scheduler thread only; one next() at a time.
//
// `co_await next()`: Task<T> -> std::optional<T>, std::nullopt once no child is left;
// Task<void> -> bool, false once no child is left. A child's exception is rethrown by the
// next() that collects it.
template <class T>
class TaskGroup {
    struct State {
        std::deque<TaskOutcome<T>> finished;
        std::size_t running = 0;
        std::shared_ptr<detail::Suspension> waiter;
        bool waiterWantsAll = false;
        std::stop_source stop;

        void childFinished(TaskOutcome<T> outcome) {
            --running;
            finished.push_back(std::move(outcome));
            if (waiter && (!waiterWantsAll || running == 0)) {
                auto w = std::move(waiter);
                waiter.reset();
                w->wake(detail::WakeReason::Woken);
            }
        }
    };

public:
    using NextResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

    class NextAwaiter : detail::CancelledBeforeStart {
    public:
        explicit NextAwaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}

        bool await_ready() const noexcept { return !state_->finished.empty() || state_->running == 0; }

        template <detail::TaskPromise P>
        bool await_suspend(std::coroutine_handle<P> h) {
            detail::TaskState* task = h.promise().task;
            if (cancelledBeforeStart(*task)) return false;
            if (state_->waiter) throw std::logic_error("TaskGroup::next() awaited twice at once");
            suspension_ = std::make_shared<detail::Suspension>(task->shared_from_this(), h);
            state_->waiter = suspension_;
            state_->waiterWantsAll = false;
            suspension_->wakeOnCancel();
            return true;
        }

        NextResult await_resume() {
            if (suspension_) {
                suspension_->disarm();
                if (state_->waiter == suspension_) state_->waiter.reset();
                if (suspension_->reason() == detail::WakeReason::Cancelled) throw CancelledError();
            }
            throwIfCancelledBeforeStart();
            if (state_->finished.empty()) return NextResult{};
            TaskOutcome<T> outcome = std::move(state_->finished.front());
            state_->finished.pop_front();
            if (outcome.index() == 1) std::rethrow_exception(std::get<1>(outcome));
            if constexpr (std::is_void_v<T>) return true;
            else return NextResult(std::move(std::get<0>(outcome)));
        }

    private:
        std::shared_ptr<State> state_;
        std::shared_ptr<detail::Suspension> suspension_;
    };

    // Waits out every child whatever they produced, even if the awaiting task is cancelled.
    class DrainAwaiter {
    public:
        explicit DrainAwaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}

        bool await_ready() const noexcept { return state_->running == 0; }

        template <detail::TaskPromise P>
        void await_suspend(std::coroutine_handle<P> h) {
            if (state_->waiter) throw std::logic_error("TaskGroup awaited twice at once");
            suspension_ = std::make_shared<detail::Suspension>(h.promise().task->shared_from_this(), h);
            state_->waiter = suspension_;
            state_->waiterWantsAll = true;
        }

        void await_resume() {
            if (suspension_ && state_->waiter == suspension_) state_->waiter.reset();
            state_->finished.clear();
        }

    private:
        std::shared_ptr<State> state_;
        std::shared_ptr<detail::Suspension> suspension_;
    };

    // Links the group to the current task's cancellation, if there is one.
    TaskGroup() : TaskGroup(currentScheduler()) {}
    explicit TaskGroup(Scheduler& scheduler) : scheduler_(scheduler), state_(std::make_shared<State>()) {
        if (detail::TaskState* owner = detail::currentTask()) {
            ownerLink_.emplace(owner->stop.get_token(), [state = state_.get()] { state->stop.request_stop(); });
        }
    }
    ~TaskGroup() { cancelAll(); }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void add(Task<T> child) {
        ++state_->running;
        const std::stop_token groupToken = state_->stop.get_token();
        detail::spawnLinked<T>(
            scheduler_, std::move(child),
            [state = state_](TaskOutcome<T> outcome) { state->childFinished(std::move(outcome)); },
            &groupToken);
    }

    NextAwaiter next() { return NextAwaiter(state_); }

    // Cancels every child and waits until all have finished; their results are dropped.
    DrainAwaiter cancelAndWait() {
        cancelAll();
        return DrainAwaiter(state_);
    }

    void cancelAll() { state_->stop.request_stop(); }

    // Children added and not yet handed out by next().
    std::size_t pending() const { return state_->running + state_->finished.size(); }
    bool empty() const { return pending() == 0; }

private:
    Scheduler& scheduler_;
    std::shared_ptr<State> state_;
    std::optional<std::stop_callback<std::function<void()>>> ownerLink_;
};

namespace detail {

template <class T>
Task<void> storeAt(std::shared_ptr<std::vector<std::optional<T>>> results, std::size_t index, Task<T> task) {
    T value = co_await std::move(task);
    (*results)[index].emplace(std::move(value));
}

}  // namespace detail

// Runs all tasks at once. The first exception cancels the others and is rethrown once
// they have all finished.
inline Task<void> whenAll(std::vector<Task<void>> tasks) {
    TaskGroup<void> group;
    for (auto& task : tasks) group.add(std::move(task));
    std::exception_ptr error;
    try {
        while (co_await group.next()) {
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_await group.cancelAndWait();
        std::rethrow_exception(error);
    }
}

// As above, with the tasks' values in input order.
template <class T>
Task<std::vector<T>> whenAll(std::vector<Task<T>> tasks) {
    auto results = std::make_shared<std::vector<std::optional<T>>>(tasks.size());
    std::vector<Task<void>> stores;
    stores.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) stores.push_back(detail::storeAt<T>(results, i, std::move(tasks[i])));
    co_await whenAll(std::move(stores));
    std::vector<T> values;
    values.reserve(results->size());
    for (auto& result : *results) values.push_back(std::move(*result));
    co_return values;
}

}  // namespace nalvo
