#pragma once

#include "base/Task.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace nalvo {

// One running task whose result any number of awaiters share ("a second request waits for
// the running one and shares its result"). The work starts at construction (spawned on the
// scheduler) and runs until it ends or cancel() is called; dropping every SharedTask copy
// does not stop it. Copies share the same work. Scheduler thread only.
//
// `co_await shared.get()` (or `co_await shared`) returns a copy of the value or rethrows the
// exception. Cancelling an awaiting task ends only that await, with CancelledError; the work
// goes on for the others. cancel() cancels the work: every awaiter then gets CancelledError.
template <class T>
class SharedTask {
    struct State {
        std::optional<TaskOutcome<T>> outcome;
        std::vector<std::shared_ptr<detail::Suspension>> waiters;
        TaskHandle handle;
    };

public:
    class Awaiter : detail::CancelledBeforeStart {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}

        bool await_ready() const noexcept { return state_->outcome.has_value(); }

        template <detail::TaskPromise P>
        bool await_suspend(std::coroutine_handle<P> h) {
            detail::TaskState* task = h.promise().task;
            if (cancelledBeforeStart(*task)) return false;
            suspension_ = std::make_shared<detail::Suspension>(task->shared_from_this(), h);
            state_->waiters.push_back(suspension_);
            suspension_->wakeOnCancel();
            return true;
        }

        T await_resume() {
            if (suspension_) {
                suspension_->disarm();
                if (suspension_->reason() == detail::WakeReason::Cancelled) {
                    std::erase(state_->waiters, suspension_);
                    throw CancelledError();
                }
            }
            throwIfCancelledBeforeStart();
            const TaskOutcome<T>& outcome = *state_->outcome;
            if (outcome.index() == 1) std::rethrow_exception(std::get<1>(outcome));
            if constexpr (!std::is_void_v<T>) return std::get<0>(outcome);
        }

    private:
        std::shared_ptr<State> state_;
        std::shared_ptr<detail::Suspension> suspension_;
    };

    // An empty SharedTask; awaiting it is a logic error.
    SharedTask() = default;
    explicit SharedTask(Task<T> work) : SharedTask(currentScheduler(), std::move(work)) {}
    SharedTask(Scheduler& scheduler, Task<T> work) : state_(std::make_shared<State>()) {
        state_->handle = spawn<T>(scheduler, std::move(work), [state = state_](TaskOutcome<T> outcome) {
            state->outcome = std::move(outcome);
            auto waiters = std::move(state->waiters);
            state->waiters.clear();
            for (auto& waiter : waiters) waiter->wake(detail::WakeReason::Woken);
        });
    }

    Awaiter get() const {
        if (!state_) throw std::logic_error("awaited an empty SharedTask");
        return Awaiter(state_);
    }
    Awaiter operator co_await() const { return get(); }

    bool isEmpty() const { return !state_; }
    bool isDone() const { return state_ && state_->outcome.has_value(); }
    void cancel() const {
        if (state_) state_->handle.cancel();
    }
    const TaskHandle& handle() const {
        static const TaskHandle empty;
        return state_ ? state_->handle : empty;
    }

    friend bool operator==(const SharedTask&, const SharedTask&) = default;

private:
    std::shared_ptr<State> state_;
};

}  // namespace nalvo
