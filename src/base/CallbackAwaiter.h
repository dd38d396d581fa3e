#pragma once

#include "base/CancelledError.h"
#include "base/Task.h"
#include "base/TaskState.h"

#include <functional>
#include <memory>
#include <optional>

namespace nalvo {

namespace detail {

template <class T>
class CallbackAwaiter : CancelledBeforeStart {
public:
    using Start = std::function<void(std::function<void(T)> done)>;
    explicit CallbackAwaiter(Start start) : start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }

    template <TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        TaskState* task = h.promise().task;
        if (cancelledBeforeStart(*task)) return false;
        shared_->suspension = std::make_shared<Suspension>(task->shared_from_this(), h);
        start_([shared = shared_](T value) {
            if (shared->value) return;  // only the first answer counts
            shared->value.emplace(std::move(value));
            shared->suspension->wake(WakeReason::Woken);
        });
        shared_->suspension->wakeOnCancel();
        return true;
    }

    T await_resume() {
        throwIfCancelledBeforeStart();
        shared_->suspension->disarm();
        if (shared_->suspension->reason() == WakeReason::Cancelled) throw CancelledError();
        return std::move(*shared_->value);
    }

private:
    struct Shared {
        std::shared_ptr<Suspension> suspension;
        std::optional<T> value;
    };
    Start start_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace detail

// `co_await answerOf<T>(start)` runs `start` with a `done` callback and suspends
// until `done` is called with the answer (a dialog's response, say). Cancelling the
// task wakes it with CancelledError; a later answer is then dropped. `done` must be
// called on the task's scheduler thread.
template <class T>
detail::CallbackAwaiter<T> answerOf(typename detail::CallbackAwaiter<T>::Start start) {
    return detail::CallbackAwaiter<T>(std::move(start));
}

}  // namespace nalvo
