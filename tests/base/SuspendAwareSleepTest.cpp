#include "base/ManualScheduler.h"
#include "base/SuspendAwareSleep.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nalvo {
namespace {

using namespace std::chrono_literals;

Task<void> sleepThenMark(Duration delay, bool& woke, bool& cancelled) {
    try {
        co_await sleepCountingSuspend(delay);
        woke = true;
    } catch (const CancelledError&) {
        cancelled = true;
    }
}

// In slices, yet it ends exactly when the whole delay has passed on the scheduler's clock.
TEST(SuspendAwareSleep, EndsAfterTheWholeDelayAndWakesOnCancellation) {
    ManualScheduler scheduler;
    ScopedScheduler scope(scheduler);
    bool woke = false, cancelled = false;
    spawn(scheduler, sleepThenMark(60s, woke, cancelled));
    scheduler.advance(59999ms);
    EXPECT_FALSE(woke);
    EXPECT_EQ(scheduler.pendingTimerCount(), 1u);  // one slice at a time
    scheduler.advance(1ms);
    EXPECT_TRUE(woke);

    woke = false;
    TaskHandle sleeper = spawn(scheduler, sleepThenMark(60s, woke, cancelled));
    scheduler.advance(10s);
    sleeper.cancel();
    scheduler.runPending();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(woke);
}

// The computer asleep for most of the delay: the sleep ends at the first slice after waking.
TEST(SuspendAwareSleep, TimeAsleepCountsTowardsTheDelay) {
    ManualScheduler scheduler;
    ScopedScheduler scope(scheduler);
    bool woke = false, cancelled = false;
    spawn(scheduler, sleepThenMark(60s, woke, cancelled));
    scheduler.advance(10s);
    scheduler.clock().suspend(45s);
    scheduler.advance(1s);
    EXPECT_FALSE(woke);  // 56 s
    scheduler.clock().suspend(10s);
    scheduler.advance(1s);
    EXPECT_TRUE(woke);
    EXPECT_FALSE(cancelled);
}

TEST(SuspendAwareSleep, TheBootClockMovesForward) {
    const auto first = bootTime();
    EXPECT_GT(first.count(), 0);
    EXPECT_GE(bootTime(), first);
}

}  // namespace
}  // namespace nalvo
