/*
 * Runs spawned tasks on their scheduler and tracks which one is current on each thread. A state
 * registers with its scheduler when built and leaves it in finish(), or in the destructor if it
 * never finished. Wake-ups and cancellation meet in Suspension::wake(), which posts one call to
 * resumeIn(); that sets the current task and scheduler around the coroutine's resumption.
 */
#include "base/TaskState.h"

#include "base/CancelledError.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "base/Task.h"
#include "base/TaskHandle.h"

#include <string>

namespace nalvo {

namespace detail {

namespace {
thread_local TaskState* currentTaskOfThread = nullptr;
}

TaskState::TaskState(Scheduler& owner) : scheduler(owner), anchor(owner.anchor()) { scheduler.registerTask(*this); }

TaskState::~TaskState() {
    if (!done.load()) scheduler.unregisterTask(*this);
}

void TaskState::linkTo(std::stop_token parent) {
    // If the parent is already stopped, the callback runs inside emplace(), so the child starts
    // out cancelled.
    parentLink.emplace(std::move(parent), [this] { stop.request_stop(); });
}

void TaskState::finish() {
    // The destructor reads this flag and then skips a second unregisterTask().
    done.store(true);
    parentLink.reset();
    scheduler.unregisterTask(*this);
}

TaskState* currentTask() noexcept { return currentTaskOfThread; }

void resumeIn(TaskState& task, std::coroutine_handle<> handle) {
    // Keeps the state alive while the task may finish inside this call.
    auto keep = task.shared_from_this();
    // Calls nest: a task that spawns another runs it through here until it first suspends, so the
    // outer task must be put back afterwards.
    TaskState* previous = std::exchange(currentTaskOfThread, &task);
    ScopedScheduler scope(task.scheduler);
    handle.resume();
    currentTaskOfThread = previous;
}

Suspension::Suspension(std::shared_ptr<TaskState> task, std::coroutine_handle<> handle)
    : task_(std::move(task)), handle_(handle) {}

void Suspension::wakeOnCancel() {
    onCancel_.emplace(task_->stop.get_token(), [this] { wake(WakeReason::Cancelled); });
}

bool Suspension::wake(WakeReason reason) {
    WakeReason expected = WakeReason::None;
    // Only the change from None succeeds: after Woken, a late Cancelled returns false and the
    // handle is not resumed twice.
    if (!reason_.compare_exchange_strong(expected, reason)) return false;
    task_->anchor->post([self = shared_from_this()] { resumeIn(*self->task_, self->handle_); });
    return true;
}

void reportUncaught(std::exception_ptr error) noexcept {
    if (!error || isCancellationError(error)) return;
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    log::error("tasks", "A task ended with an error: " + what);
}

void deliverOutcome(const std::function<void()>& deliver) noexcept {
    try {
        deliver();
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}

}  // namespace detail

void TaskHandle::cancel() const {
    if (state_ && !state_->done.load()) state_->stop.request_stop();
}

bool TaskHandle::isDone() const { return !state_ || state_->done.load(); }

bool TaskHandle::isCancelled() const { return state_ && state_->stop.stop_requested(); }

}  // namespace nalvo
