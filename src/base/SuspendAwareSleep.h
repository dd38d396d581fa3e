#pragma once

#include "base/Clock.h"
#include "base/Task.h"

#include <chrono>

namespace nalvo {

// Time since boot including time spent suspended (CLOCK_BOOTTIME).
std::chrono::nanoseconds bootTime() noexcept;

// Sleeps `delay` on a clock that keeps counting while the computer is suspended. On the
// main context's scheduler one timer on the boot clock does it, waking the program once.
// Elsewhere the scheduler's timers stand still during suspend, so the sleep goes in slices
// of at most `slice` and ends as soon as the boot clock says the delay has passed: after a
// long suspend it ends within one slice of resuming. Both clocks are the scheduler's
// clock's, so a test's clock plays the suspend. Cancellation wakes it with CancelledError.
Task<void> sleepCountingSuspend(Duration delay, Duration slice = std::chrono::seconds(1));

}  // namespace nalvo
