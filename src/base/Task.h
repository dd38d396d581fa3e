#pragma once

#include "base/CancelledError.h"
#include "base/Scheduler.h"
#include "base/TaskHandle.h"
#include "base/TaskState.h"

#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

namespace nalvo {

namespace detail {

struct PromiseBase {
    TaskState* task = nullptr;
    std::coroutine_handle<> continuation;
    // Set while the awaiting coroutine runs this one from inside its await_suspend: a child
    // that finishes then returns there instead of resuming its parent, so loops over
    // children that finish at once do not grow the stack (compilers need not turn
    // symmetric transfer into a tail call in unoptimised builds).
    bool runningInline = false;
    bool finishedInline = false;
};

template <class P>
concept TaskPromise = std::derived_from<P, PromiseBase>;

// What every awaiter does first: a task cancelled before the await does not suspend,
// and the awaiter's await_resume throws CancelledError.
class CancelledBeforeStart {
protected:
    // True when the task is already cancelled: await_suspend returns false at once.
    bool cancelledBeforeStart(const TaskState& task) { return cancelledBeforeStart_ = task.stop.stop_requested(); }
    void throwIfCancelledBeforeStart() const {
        if (cancelledBeforeStart_) throw CancelledError();
    }

    bool cancelledBeforeStart_ = false;
};

template <class T>
struct ValueOf {
    using type = T;
};
template <>
struct ValueOf<void> {
    using type = std::monostate;
};

template <class T>
struct ResultHolder : PromiseBase {
    std::variant<std::monostate, T, std::exception_ptr> result;

    template <class U = T>
    void return_value(U&& value) {
        result.template emplace<1>(std::forward<U>(value));
    }
    void fail(std::exception_ptr error) noexcept { result.template emplace<2>(std::move(error)); }
    T take() {
        if (result.index() == 2) std::rethrow_exception(std::get<2>(result));
        return std::move(std::get<1>(result));
    }
};

template <>
struct ResultHolder<void> : PromiseBase {
    std::exception_ptr error;

    void return_void() noexcept {}
    void fail(std::exception_ptr e) noexcept { error = std::move(e); }
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

// What a finished task produced: its value (std::monostate for Task<void>) or its exception.
template <class T>
using TaskOutcome = std::variant<typename detail::ValueOf<T>::type, std::exception_ptr>;

// A lazy coroutine: nothing runs until it is awaited (co_await, which runs it with the
// awaiting task's cancellation and scheduler and hands back its value or exception) or
// spawned. Move-only; destroying a Task that never ran destroys its frame. Coroutine
// parameters should be values: a Task may outlive the caller's references.
template <class T = void>
class [[nodiscard]] Task {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept {
            auto& promise = h.promise();
            if (promise.runningInline) {
                promise.finishedInline = true;
                return std::noop_coroutine();
            }
            return promise.continuation ? promise.continuation : std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };

    struct promise_type : detail::ResultHolder<T> {
        Task get_return_object() noexcept { return Task(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        FinalAwaiter final_suspend() const noexcept { return {}; }
        void unhandled_exception() noexcept { this->fail(std::current_exception()); }
    };

    struct Awaiter {
        Handle handle;

        bool await_ready() const noexcept { return !handle || handle.done(); }
        template <detail::TaskPromise P>
        bool await_suspend(std::coroutine_handle<P> parent) noexcept {
            auto& promise = handle.promise();
            promise.task = parent.promise().task;
            promise.continuation = parent;
            promise.runningInline = true;
            handle.resume();
            promise.runningInline = false;
            // Finished at once: go on without suspending. Otherwise the child resumes us.
            return !promise.finishedInline;
        }
        T await_resume() {
            if (!handle) throw std::logic_error("awaited an empty Task");
            return handle.promise().take();
        }
    };

    Task() = default;
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~Task() { reset(); }

    bool isValid() const { return static_cast<bool>(handle_); }

    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }
    Awaiter operator co_await() & noexcept { return Awaiter{handle_}; }

private:
    explicit Task(Handle handle) : handle_(handle) {}
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }

    Handle handle_;
};

namespace detail {

// The frame that owns a spawned task: it starts suspended, runs the task to its end and
// destroys itself.
struct RootCoroutine {
    struct promise_type : PromiseBase {
        RootCoroutine get_return_object() noexcept {
            return RootCoroutine{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

// Logs an exception nobody asked for (category "tasks"); cancellation is not logged.
void reportUncaught(std::exception_ptr error) noexcept;
// Calls a completion callback, logging what it throws.
void deliverOutcome(const std::function<void()>& deliver) noexcept;

template <class T>
RootCoroutine runRoot(std::shared_ptr<TaskState> state, Task<T> task,
                      std::function<void(TaskOutcome<T>)> onDone) {
    std::optional<TaskOutcome<T>> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.emplace(std::in_place_index<0>);
        } else {
            T value = co_await std::move(task);
            outcome.emplace(std::in_place_index<0>, std::move(value));
        }
    } catch (...) {
        outcome.emplace(std::in_place_index<1>, std::current_exception());
    }
    state->finish();
    if (onDone) {
        deliverOutcome([&] { onDone(std::move(*outcome)); });
    } else if (outcome->index() == 1) {
        reportUncaught(std::get<1>(*outcome));
    }
}

template <class T>
TaskHandle spawnLinked(Scheduler& scheduler, Task<T> task, std::function<void(TaskOutcome<T>)> onDone,
                       const std::stop_token* parent) {
    auto state = std::make_shared<TaskState>(scheduler);
    if (parent) state->linkTo(*parent);
    TaskHandle handle(state);
    auto root = runRoot<T>(state, std::move(task), std::move(onDone));
    root.handle.promise().task = state.get();
    resumeIn(*state, root.handle);
    return handle;
}

}  // namespace detail

// Starts `task` now on `scheduler` (it runs synchronously until its first suspension) and
// returns its handle. Scheduler thread only. Without `onDone`, an exception that ends the
// task is logged (category "tasks") and swallowed, CancelledError silently; with `onDone`,
// it is called on the scheduler thread with the value or the exception (CancelledError
// included) once the task has finished.
template <class T>
TaskHandle spawn(Scheduler& scheduler, Task<T> task,
                 std::type_identity_t<std::function<void(TaskOutcome<T>)>> onDone = {}) {
    return detail::spawnLinked<T>(scheduler, std::move(task), std::move(onDone), nullptr);
}

// As above, on currentScheduler().
template <class T>
TaskHandle spawn(Task<T> task, std::type_identity_t<std::function<void(TaskOutcome<T>)>> onDone = {}) {
    return spawn<T>(currentScheduler(), std::move(task), std::move(onDone));
}

namespace detail {

struct CurrentTaskProbe {
    TaskState* task = nullptr;
    bool await_ready() const noexcept { return false; }
    template <TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        task = h.promise().task;
        return false;
    }
};

struct CheckCancellation : CurrentTaskProbe {
    void await_resume() const {
        if (task->stop.stop_requested()) throw CancelledError();
    }
};

struct CurrentStopToken : CurrentTaskProbe {
    std::stop_token await_resume() const { return task->stop.get_token(); }
};

}  // namespace detail

// `co_await checkCancellation();` throws CancelledError if the current task was cancelled.
inline detail::CheckCancellation checkCancellation() { return {}; }

// `co_await currentStopToken()` is the current task's stop token (stop_requested() tells
// whether it was cancelled; it also can be handed to blocking code).
inline detail::CurrentStopToken currentStopToken() { return {}; }

}  // namespace nalvo
