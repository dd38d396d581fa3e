#pragma once

#include "base/Task.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

namespace nalvo {

namespace detail {

// Worker threads for blocking calls (HTTP, heavy parsing), up to `maxThreads`. A thread
// starts only when a job finds every started one busy: a program start that runs a job
// or two pays for one or two threads, not the whole pool.
class WorkerPool {
public:
    static WorkerPool& shared();

    explicit WorkerPool(std::size_t maxThreads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> job);
    // Threads started so far.
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    void run(std::stop_token stop);

    std::size_t maxThreads_;
    std::size_t idle_ = 0;
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::jthread> threads_;
};

template <class Fn>
using BackgroundResult = typename std::conditional_t<std::is_invocable_v<Fn&, std::stop_token>,
                                                     std::invoke_result<Fn&, std::stop_token>,
                                                     std::invoke_result<Fn&>>::type;

template <class Fn>
class BackgroundAwaiter : CancelledBeforeStart {
public:
    using Result = BackgroundResult<Fn>;

    explicit BackgroundAwaiter(Fn fn) : job_(std::make_shared<Job>(std::move(fn))) {}

    bool await_ready() const noexcept { return false; }

    template <TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        TaskState* task = h.promise().task;
        if (cancelledBeforeStart(*task)) return false;
        job_->task = task->shared_from_this();
        job_->handle = h;
        job_->stop = task->stop.get_token();
        task->scheduler.beginBackground();
        WorkerPool::shared().submit([job = job_]() mutable {
            job->run();
            auto anchor = job->task->anchor;
            // The job (and fn's captures) is released on the scheduler thread.
            anchor->post([job = std::move(job)] {
                job->task->scheduler.endBackground();
                resumeIn(*job->task, job->handle);
            });
        });
        return true;
    }

    Result await_resume() {
        if (cancelledBeforeStart_ || job_->stop.stop_requested()) throw CancelledError();
        if (job_->error) std::rethrow_exception(job_->error);
        if constexpr (!std::is_void_v<Result>) return std::move(*job_->value);
    }

private:
    struct Job {
        explicit Job(Fn f) : fn(std::move(f)) {}

        void run() noexcept {
            try {
                if constexpr (std::is_invocable_v<Fn&, std::stop_token>) {
                    if constexpr (std::is_void_v<Result>) fn(stop);
                    else value.emplace(fn(stop));
                } else {
                    if constexpr (std::is_void_v<Result>) fn();
                    else value.emplace(fn());
                }
            } catch (...) {
                error = std::current_exception();
            }
        }

        Fn fn;
        std::optional<typename ValueOf<Result>::type> value;
        std::exception_ptr error;
        std::shared_ptr<TaskState> task;
        std::coroutine_handle<> handle;
        std::stop_token stop;
    };

    std::shared_ptr<Job> job_;
};

}  // namespace detail

// `co_await background(fn)` runs fn on the worker pool and resumes the awaiting task on its
// scheduler with fn's result, or rethrows fn's exception. fn takes a std::stop_token (the
// task's: it is requested the moment the task is cancelled, so blocking calls can abort) or
// nothing. A cancelled task still waits for fn to return, then throws CancelledError: fn may
// safely capture the task's locals by reference. Only from inside a Task.
template <class Fn>
detail::BackgroundAwaiter<std::decay_t<Fn>> background(Fn&& fn) {
    return detail::BackgroundAwaiter<std::decay_t<Fn>>(std::forward<Fn>(fn));
}

}  // namespace nalvo
