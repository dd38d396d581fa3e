/*
 * Runs posted work and timers as GLib sources on one GMainContext. Other threads may call post,
 * since mutex_ guards the queue and its source; the timer map has no lock, so timers must be added
 * and cancelled on the thread that iterates the context. On destruction tasks are ended first,
 * while the context can still run their work, and then the sources are removed.
 */
#include "base/GLibScheduler.h"

#include "base/Log.h"
#include "base/TaskState.h"

#include <exception>
#include <string>

namespace nalvo {

namespace {

void runLogged(const std::function<void()>& work) noexcept {
    // An exception must not unwind through GLib's C frames.
    try {
        work();
    } catch (const std::exception& e) {
        log::error("tasks", std::string("Scheduled work failed: ") + e.what());
    } catch (...) {
        log::error("tasks", "Scheduled work failed");
    }
}

}  // namespace

struct GLibScheduler::Timer {
    GLibScheduler* scheduler;
    TimerId id;
    GSource* source;
    std::function<void()> work;
};

GLibScheduler::GLibScheduler(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())) {}

GLibScheduler::~GLibScheduler() {
    endTasks();
    retire();
    // Destroying a source detaches it from the context, so no callback can reach the freed Timer;
    // the unref then gives up the reference held since its creation.
    for (auto& [id, timer] : timers_) {
        g_source_destroy(timer->source);
        g_source_unref(timer->source);
    }
    timers_.clear();
    {
        std::lock_guard lock(mutex_);
        if (postSource_) {
            g_source_destroy(postSource_);
            g_source_unref(postSource_);
            postSource_ = nullptr;
        }
        queue_.clear();
    }
    g_main_context_unref(context_);
}

void GLibScheduler::endTasks() {
    const bool ended = iterateUntil([this] {
        cancelLiveTasks();  // again each turn: tasks started meanwhile end too
        return liveTaskCount() == 0 && backgroundInFlight() == 0;
    });
    if (!ended) log::error("tasks", "Tasks still running after they were cancelled");
}

void GLibScheduler::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    if (postSource_) return;
    // One source drains the whole queue, so work runs in posting order.
    postSource_ = g_idle_source_new();
    // Idle sources start at a lower priority; this puts posted work level with the timers.
    g_source_set_priority(postSource_, G_PRIORITY_DEFAULT);
    g_source_set_callback(postSource_, &GLibScheduler::dispatchPosted, this, nullptr);
    g_source_attach(postSource_, context_);  // thread-safe; wakes the context
}

gboolean GLibScheduler::dispatchPosted(gpointer self) {
    static_cast<GLibScheduler*>(self)->runPosted();
    return G_SOURCE_REMOVE;
}

void GLibScheduler::runPosted() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // The queue is emptied and postSource_ cleared under one lock, so work posted from now on
        // attaches a new source. The batch then runs unlocked, so work may itself call post, and
        // what it posts waits for a later turn.
        batch.swap(queue_);
        if (postSource_) {
            g_source_unref(postSource_);  // the context drops its reference when we return
            postSource_ = nullptr;
        }
    }
    ScopedScheduler scope(*this);
    for (auto& work : batch) runLogged(work);
}

TimerId GLibScheduler::addTimer(Duration delay, std::function<void()> work) {
    // Rounded up so that a timer does not fire early: 1.5 ms becomes 2 ms, and a negative delay
    // becomes 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Duration::zero())).count();
    const TimerId id = nextTimerId_++;
    auto timer = std::make_unique<Timer>(Timer{this, id, g_timeout_source_new(static_cast<guint>(ms)), std::move(work)});
    g_source_set_callback(timer->source, &GLibScheduler::dispatchTimer, timer.get(), nullptr);
    g_source_attach(timer->source, context_);
    timers_.emplace(id, std::move(timer));
    return id;
}

gboolean GLibScheduler::dispatchTimer(gpointer data) {
    auto* timer = static_cast<Timer*>(data);
    GLibScheduler* self = timer->scheduler;
    auto found = self->timers_.find(timer->id);
    // The entry goes before the work runs, so work that cancels its own id finds nothing. The
    // context's own reference keeps the source alive until this returns.
    std::function<void()> work = std::move(found->second->work);
    g_source_unref(found->second->source);
    self->timers_.erase(found);  // `timer` is gone from here on
    ScopedScheduler scope(*self);
    runLogged(work);
    return G_SOURCE_REMOVE;
}

void GLibScheduler::cancelTimer(TimerId id) {
    auto found = timers_.find(id);
    if (found == timers_.end()) return;
    g_source_destroy(found->second->source);
    g_source_unref(found->second->source);
    timers_.erase(found);
}

bool GLibScheduler::iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done()) return true;
    bool timedOut = false;
    // Without this source a blocking iteration on an idle context would not wake up at the
    // timeout.
    GSource* guard = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(
        guard,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    g_source_attach(guard, context_);
    while (!done() && !timedOut) g_main_context_iteration(context_, TRUE);
    g_source_destroy(guard);
    g_source_unref(guard);
    // Asked again, so a condition met in the very last turn counts even when the timeout fired
    // too.
    return done();
}

}  // namespace nalvo
