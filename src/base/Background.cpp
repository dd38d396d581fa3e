#include "base/Background.h"

#include <algorithm>

namespace nalvo::detail {

WorkerPool& WorkerPool::shared() {
    // Workers mostly wait on the network: size the pool for the requests that may be in
    // flight together (8 metadata requests for each of several accounts), not for the cores.
    static WorkerPool pool(std::max<std::size_t>(32, std::thread::hardware_concurrency()));
    return pool;
}

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this](std::stop_token stop) { run(stop); });
    }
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
    }
    ready_.notify_one();
}

void WorkerPool::run(std::stop_token stop) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            if (!ready_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace nalvo::detail
