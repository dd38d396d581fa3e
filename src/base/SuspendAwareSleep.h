#pragma once

#include "base/Clock.h"
#include "base/Task.h"

#include <chrono>
#include <functional>

namespace nalvo {

// Time since boot including time spent suspended (CLOCK_BOOTTIME).
std::chrono::nanoseconds bootTime() noexcept;

// Sleeps `delay` on a clock that keeps counting while the computer is suspended. The
// scheduler's timers stand still during suspend, so the sleep goes in slices of at most
// `slice` and ends as soon as the boot clock says the delay has passed: after a long
// suspend it ends within one slice of resuming. On a scheduler without the system clock
// (tests) only the scheduler's clock counts. Cancellation wakes it with CancelledError.
Task<void> sleepCountingSuspend(Duration delay, Duration slice = std::chrono::seconds(1));

// Tests: a boot clock of their own, which the sleeps above then count on any
// scheduler, so that a suspend can be played; empty: the system's again.
void setBootClockForTesting(std::function<std::chrono::nanoseconds()> clock);

}  // namespace nalvo
