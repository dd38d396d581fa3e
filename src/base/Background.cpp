#include "base/Background.h"

#include <algorithm>

namespace nalvo::detail {

WorkerPool& WorkerPool::shared() {
    // Workers mostly wait on the network: size the pool for the requests that may be in
    // flight together (8 metadata requests for each of several accounts), not for the cores.
    static WorkerPool pool(std::max<std::size_t>(32, std::thread::hardware_concurrency()));
    return pool;
}

WorkerPool::WorkerPool(std::size_t maxThreads) : maxThreads_(std::max<std::size_t>(1, maxThreads)) {
    threads_.reserve(maxThreads_);
}

WorkerPool::~WorkerPool() {
    for (auto& thread : threads_) thread.request_stop();
    ready_.notify_all();
    threads_.clear();  // joins
}

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Each idle thread takes one waiting job; a job beyond them gets a thread of its own.
        if (jobs_.size() > idle_ && threads_.size() < maxThreads_)
            threads_.emplace_back([this](std::stop_token stop) { run(stop); });
    }
    ready_.notify_one();
}

void WorkerPool::run(std::stop_token stop) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            const bool woken = ready_.wait(lock, stop, [this] { return !jobs_.empty(); });
            --idle_;
            if (!woken) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace nalvo::detail
