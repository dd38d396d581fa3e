#pragma once

#include "base/TaskState.h"

#include <memory>

namespace nalvo {

// Refers to one spawned task. Copies refer to the same task; == compares that identity, so
// an owner can tell whether the handle kept in a property is still the same task. A default
// handle is empty: cancel() does nothing, isDone() is true. Scheduler thread only.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

    // Requests cancellation: the task's suspension point wakes with CancelledError (on a
    // later turn of the scheduler), and its stop token, which background work sees, is
    // requested. Does nothing on a finished or empty handle.
    void cancel() const;
    bool isDone() const;
    // Whether cancellation was requested (directly or through a task group's owner).
    bool isCancelled() const;
    bool isEmpty() const { return !state_; }

    friend bool operator==(const TaskHandle&, const TaskHandle&) = default;

private:
    std::shared_ptr<detail::TaskState> state_;
};

}  // namespace nalvo
