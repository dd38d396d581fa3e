#pragma once

#include "base/Clock.h"
#include "base/Scheduler.h"

#include <glib.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace nalvo {

// The program's scheduler: work and timers run on a GMainContext, by whichever thread
// iterates it (the main loop). Timers use the monotonic clock at millisecond precision.
class GLibScheduler final : public Scheduler {
public:
    // `context` null means the default main context.
    explicit GLibScheduler(GMainContext* context = nullptr);
    // Cancels tasks still running and iterates the context until they have ended
    // (bounded), then removes its sources. Call on the thread that iterates the context.
    ~GLibScheduler() override;

    // Cancels the live tasks, and those started while they end (work they queue may start
    // more), iterating the context until none remain (bounded). The scheduler stays usable.
    void endTasks();

    void post(std::function<void()> work) override;
    void cancelTimer(TimerId id) override;
    SystemClock& clock() override { return clock_; }

    GMainContext* context() const { return context_; }

    // Iterates the context (blocking when idle) until done() is true; false after `timeout`.
    bool iterateUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds{10'000});

protected:
    TimerId addTimer(Duration delay, std::function<void()> work) override;

private:
    struct Timer;
    static gboolean dispatchPosted(gpointer self);
    static gboolean dispatchTimer(gpointer timer);
    void runPosted();

    GMainContext* context_;
    SystemClock clock_;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    GSource* postSource_ = nullptr;  // attached while work is queued
    std::unordered_map<TimerId, std::unique_ptr<Timer>> timers_;
    TimerId nextTimerId_ = 1;
};

}  // namespace nalvo
