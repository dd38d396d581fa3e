#include "base/SuspendAwareSleep.h"

#include "base/Scheduler.h"
#include "base/Sleep.h"

#include <algorithm>
#include <ctime>

namespace nalvo {

std::chrono::nanoseconds bootTime() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

Task<void> sleepCountingSuspend(Duration delay, Duration slice) {
    // A running task's current scheduler is its own.
    const Clock& clock = currentScheduler().clock();
    const bool countsSuspend = dynamic_cast<const SystemClock*>(&clock) != nullptr;
    const auto clockStart = clock.now();
    const auto bootStart = bootTime();
    slice = std::max(slice, Duration(std::chrono::milliseconds(1)));
    for (;;) {
        Duration elapsed = clock.now() - clockStart;
        if (countsSuspend) elapsed = std::max(elapsed, Duration(bootTime() - bootStart));
        if (elapsed >= delay) co_return;
        co_await sleepFor(std::min(delay - elapsed, slice));
    }
}

}  // namespace nalvo
