#include "base/SuspendAwareSleep.h"

#include "base/GLibScheduler.h"
#include "base/Scheduler.h"
#include "base/Sleep.h"
#include "base/TaskState.h"

#include <glib-unix.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace nalvo {

std::chrono::nanoseconds bootTime() noexcept { return SystemClock().sinceBoot(); }

namespace {

// One timer on the boot clock, as a source of the scheduler's main context: the kernel
// fires it when the delay has passed counting suspend, at once on resuming if it passed
// then. So a long sleep wakes the program once, not once a slice.
class BootClockSleep : detail::CancelledBeforeStart {
public:
    BootClockSleep(Duration delay, GMainContext* context) : delay_(delay), context_(context) {}
    BootClockSleep(const BootClockSleep&) = delete;
    BootClockSleep& operator=(const BootClockSleep&) = delete;
    ~BootClockSleep() { release(); }

    // Whether the timer could be made (file descriptors can run out).
    bool arm() {
        fd_ = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
        if (fd_ < 0) return false;
        const auto nanoseconds = std::max<std::int64_t>(1, std::chrono::nanoseconds(delay_).count());
        // One shot, no repeat: the sleep ends once.
        itimerspec due{};
        due.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
        due.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
        if (timerfd_settime(fd_, 0, &due, nullptr) != 0) {
            release();
            return false;
        }
        return true;
    }

    bool await_ready() const noexcept { return false; }

    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        detail::TaskState* task = h.promise().task;
        if (cancelledBeforeStart(*task)) return false;
        suspension_ = std::make_shared<detail::Suspension>(task->shared_from_this(), h);
        source_ = g_unix_fd_source_new(fd_, G_IO_IN);
        g_source_set_callback(
            source_,
            reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(+[](gint, GIOCondition, gpointer data) -> gboolean {
                (*static_cast<std::shared_ptr<detail::Suspension>*>(data))->wake(detail::WakeReason::Woken);
                return G_SOURCE_REMOVE;
            })),
            new std::shared_ptr<detail::Suspension>(suspension_),
            [](gpointer data) { delete static_cast<std::shared_ptr<detail::Suspension>*>(data); });
        g_source_attach(source_, context_);
        suspension_->wakeOnCancel();
        return true;
    }

    void await_resume() {
        throwIfCancelledBeforeStart();
        suspension_->disarm();
        const bool cancelled = suspension_->reason() == detail::WakeReason::Cancelled;
        release();
        if (cancelled) throw CancelledError();
    }

private:
    void release() {
        if (source_) {
            g_source_destroy(source_);
            g_source_unref(source_);
            source_ = nullptr;
        }
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    Duration delay_;
    GMainContext* context_;
    int fd_ = -1;
    GSource* source_ = nullptr;
    std::shared_ptr<detail::Suspension> suspension_;
};

}  // namespace

Task<void> sleepCountingSuspend(Duration delay, Duration slice) {
    // A running task's current scheduler is its own.
    Scheduler& scheduler = currentScheduler();
    const Clock& clock = scheduler.clock();
    // The kernel's boot-clock timer is of use only where the clock is the system's.
    const bool systemClock = dynamic_cast<const SystemClock*>(&clock) != nullptr;
    auto* mainContext = dynamic_cast<GLibScheduler*>(&scheduler);
    const auto clockStart = clock.now();
    const auto bootStart = clock.sinceBoot();
    slice = std::max(slice, Duration(std::chrono::milliseconds(1)));
    for (;;) {
        const Duration elapsed = std::max(Duration(clock.now() - clockStart), Duration(clock.sinceBoot() - bootStart));
        if (elapsed >= delay) co_return;
        if (systemClock && mainContext) {
            BootClockSleep sleep(delay - elapsed, mainContext->context());
            if (sleep.arm()) {
                co_await sleep;
                continue;
            }
        }
        co_await sleepFor(std::min(delay - elapsed, slice));
    }
}

}  // namespace nalvo
