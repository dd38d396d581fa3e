#pragma once

// Runtime internals shared by Task, spawn, background, sleepFor, SharedTask and TaskGroup.

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace nalvo {

class Scheduler;

namespace detail {

class SchedulerAnchor;

// One spawned task; every Task it awaits shares it, and with it its cancellation.
// Lives on its scheduler's thread, except `stop`, whose token workers may read.
struct TaskState : std::enable_shared_from_this<TaskState> {
    explicit TaskState(Scheduler& scheduler);
    ~TaskState();
    TaskState(const TaskState&) = delete;
    TaskState& operator=(const TaskState&) = delete;

    // Cancels this task whenever `parent` is stopped (task group children).
    void linkTo(std::stop_token parent);
    void finish();

    Scheduler& scheduler;
    std::shared_ptr<SchedulerAnchor> anchor;
    std::stop_source stop;
    std::atomic<bool> done{false};
    std::optional<std::stop_callback<std::function<void()>>> parentLink;
};

// The task running on this thread right now, or null.
TaskState* currentTask() noexcept;

// Resumes `handle` with `task` as the current task (scheduler thread only).
void resumeIn(TaskState& task, std::coroutine_handle<> handle);

enum class WakeReason { None, Woken, Cancelled };

// One suspension of a task that is resumed exactly once: by wake() from whoever it waits
// for, or by the task's cancellation. The resumption is posted to the task's scheduler, so
// a cancel() never runs the cancelled task inside the caller's stack.
class Suspension : public std::enable_shared_from_this<Suspension> {
public:
    Suspension(std::shared_ptr<TaskState> task, std::coroutine_handle<> handle);

    // Arms early wake-up on cancellation. Scheduler thread only; call after the wake-up
    // source is registered.
    void wakeOnCancel();
    // First caller wins; returns whether this call woke the task. Thread-safe.
    bool wake(WakeReason reason);
    WakeReason reason() const { return reason_.load(); }
    // Drops the cancellation registration; call on resumption.
    void disarm() { onCancel_.reset(); }

private:
    std::shared_ptr<TaskState> task_;
    std::coroutine_handle<> handle_;
    std::atomic<WakeReason> reason_{WakeReason::None};
    std::optional<std::stop_callback<std::function<void()>>> onCancel_;
};

}  // namespace detail
}  // namespace nalvo
