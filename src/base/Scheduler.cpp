/*
 * Holds the parts common to all schedulers: the anchor through which other threads post, shutdown
 * of live tasks, and a per-thread pointer to the current scheduler that ScopedScheduler sets and
 * restores.
 */
#include "base/Scheduler.h"

#include "base/TaskState.h"

#include <stdexcept>
#include <vector>

namespace nalvo {

namespace {
thread_local Scheduler* currentSchedulerOfThread = nullptr;
}

namespace detail {

// The lock is held through the scheduler's own post(), so detach() waits for a post under way and
// none reaches the scheduler afterwards.
bool SchedulerAnchor::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (!scheduler_) return false;
    scheduler_->post(std::move(work));
    return true;
}

void SchedulerAnchor::detach() {
    std::lock_guard lock(mutex_);
    scheduler_ = nullptr;
}

}  // namespace detail

Scheduler::Scheduler() : anchor_(std::make_shared<detail::SchedulerAnchor>(*this)) {}

Scheduler::~Scheduler() { retire(); }

void Scheduler::retire() { anchor_->detach(); }

void Scheduler::cancelLiveTasks() {
    // Cancelling may finish or start tasks and so change the set.
    std::vector<std::shared_ptr<detail::TaskState>> tasks;
    // Owning pointers keep each task alive while the second loop runs.
    for (detail::TaskState* task : liveTasks_) tasks.push_back(task->shared_from_this());
    for (auto& task : tasks) task->stop.request_stop();
}

Scheduler& currentScheduler() {
    if (!currentSchedulerOfThread) throw std::logic_error("no scheduler is installed on this thread");
    return *currentSchedulerOfThread;
}

Scheduler* currentSchedulerOrNull() noexcept { return currentSchedulerOfThread; }

// Scopes must end in reverse order, since each puts back the pointer it found.
ScopedScheduler::ScopedScheduler(Scheduler& scheduler) : previous_(currentSchedulerOfThread) {
    currentSchedulerOfThread = &scheduler;
}

ScopedScheduler::~ScopedScheduler() { currentSchedulerOfThread = previous_; }

}  // namespace nalvo
