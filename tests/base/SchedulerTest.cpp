/*
 * These tests pin down the order in which schedulers run work. ManualScheduler runs on a fake
 * clock that a test moves with advance, so due times can be checked to the millisecond.
 * GLibScheduler runs on a private GMainContext in real time, which the tests turn with
 * iterateUntil or by single iterations. Between them sit the tests for the current scheduler,
 * which ScopedScheduler sets for a scope and a scheduler sets for itself while it runs work.
 */
#include "base/SuspendAwareSleep.h"
#include "base/Tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nalvo {
namespace {

using namespace std::chrono_literals;

TEST(ManualSchedulerTest, PostedWorkRunsFirstThenTimersByDueTimeAndCreationOrder) {
    ManualScheduler scheduler;
    const auto start = scheduler.clock().now();
    std::vector<std::string> ran;
    // Each entry carries the fake time at which it ran, so the expected list checks order and
    // clock together.
    auto note = [&](std::string what) {
        return [&ran, &scheduler, start, what] {
            ran.push_back(what + "@" + std::to_string((scheduler.clock().now() - start) / 1ms));
        };
    };
    scheduler.postAfter(20ms, note("t20"));
    // At 10 ms this timer posts work and adds a timer that is due at once. The posted work runs
    // before the next timer, t10b. The zero timer is also due at 10 ms but was created after t10b,
    // so it comes last of the three.
    scheduler.postAfter(10ms, [&, note] {
        note("t10a")();
        scheduler.post(note("posted by t10a"));
        scheduler.postAfter(0ms, note("zero timer by t10a"));
    });
    scheduler.postAfter(10ms, note("t10b"));
    const TimerId cancelled = scheduler.postAfter(5ms, note("cancelled"));
    scheduler.post(note("a"));
    scheduler.post(note("b"));
    scheduler.cancelTimer(cancelled);
    scheduler.cancelTimer(cancelled);  // twice is harmless

    // Two, for "a" and "b": no timer is due at time 0.
    EXPECT_EQ(scheduler.runPending(), 2u);
    // The timers due at 10 ms see 10 ms on the clock, although the advance goes on to 15.
    scheduler.advance(15ms);
    EXPECT_EQ(scheduler.clock().now() - start, 15ms);
    // 0.005 s given as a floating-point duration is 5 ms, which brings the clock to exactly 20 ms
    // and makes t20 due.
    scheduler.advance(std::chrono::duration<double>(0.005));
    EXPECT_EQ(ran, (std::vector<std::string>{"a@0", "b@0", "t10a@10", "posted by t10a@10", "t10b@10",
                                             "zero timer by t10a@10", "t20@20"}));
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
}

TEST(ManualSchedulerTest, ClockStartsAtFixedWallTimeAndMovesBothTimesTogether) {
    ManualClock clock;
    EXPECT_EQ(clock.wallNow(), std::chrono::sys_days{std::chrono::year{2026} / 1 / 1});
    const auto monotonic = clock.now();
    clock.advance(90s);
    EXPECT_EQ(clock.now() - monotonic, 90s);
    EXPECT_EQ(clock.wallNow() - ManualClock::kStartWallTime, 90s);

    // Wall time can jump (user changed the system clock); monotonic time does not.
    clock.setWallNow(ManualClock::kStartWallTime - 24h);
    EXPECT_EQ(clock.now() - monotonic, 90s);
    EXPECT_EQ(clock.wallNow(), ManualClock::kStartWallTime - 24h);
    // A target that already lies in the past leaves the clock where it is, 90 s after the start.
    clock.advanceTo(monotonic);  // never backwards
    EXPECT_EQ(clock.now() - monotonic, 90s);
}

TEST(ManualSchedulerTest, RunUntilWaitsForWorkPostedByOtherThreads) {
    ManualScheduler scheduler;
    // No lock is needed: the worker only posts, and the posted functions change the vector on the
    // thread that calls runUntil.
    std::vector<int> received;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) scheduler.post([&received, i] { received.push_back(i); });
    });
    EXPECT_TRUE(scheduler.runUntil([&] { return received.size() == 100; }));
    worker.join();
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[i] = i;
    EXPECT_EQ(received, expected);

    scheduler.postAfter(1s, [] { FAIL() << "fake time must not move in runUntil"; });
    // The 20 ms limit is real time. The timer above would need a second of fake time, so it stays
    // pending and the wait gives up with false.
    EXPECT_FALSE(scheduler.runUntil([] { return false; }, 20ms));
}

TEST(CurrentSchedulerTest, ScopesNestAndSchedulersInstallThemselvesWhileRunning) {
    EXPECT_EQ(currentSchedulerOrNull(), nullptr);
    EXPECT_THROW(currentScheduler(), std::logic_error);
    ManualScheduler outer;
    ManualScheduler inner;
    {
        ScopedScheduler a(outer);
        {
            ScopedScheduler b(inner);
            EXPECT_EQ(&currentScheduler(), &inner);
        }
        EXPECT_EQ(&currentScheduler(), &outer);
    }
    EXPECT_EQ(currentSchedulerOrNull(), nullptr);

    Scheduler* seen = nullptr;
    // No scope is active here, so the scheduler seen inside the work can only have been set by
    // `inner` itself.
    inner.post([&] { seen = currentSchedulerOrNull(); });
    inner.runPending();
    EXPECT_EQ(seen, &inner);
}

class GLibSchedulerTest : public ::testing::Test {
protected:
    GLibSchedulerTest() : context(g_main_context_new()), scheduler(std::make_unique<GLibScheduler>(context)) {}
    ~GLibSchedulerTest() override {
        // Members are destroyed after this body has run, so without the explicit reset the
        // scheduler would outlive the test's reference to its context.
        scheduler.reset();
        g_main_context_unref(context);
    }

    GMainContext* context;
    std::unique_ptr<GLibScheduler> scheduler;
};

TEST_F(GLibSchedulerTest, RunsPostsInOrderAndTimersOnTheContext) {
    std::vector<std::string> ran;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) scheduler->post([&ran, i] { ran.push_back("w" + std::to_string(i)); });
    });
    // After the join all 50 posts are queued, ahead of the timers created below.
    worker.join();
    const TimerId cancelled = scheduler->postAfter(1ms, [&] { ran.push_back("cancelled timer"); });
    scheduler->postAfter(2ms, [&] { ran.push_back("timer"); });
    scheduler->cancelTimer(cancelled);
    Scheduler* current = nullptr;
    scheduler->post([&] { current = currentSchedulerOrNull(); });

    ASSERT_TRUE(scheduler->iterateUntil([&] { return !ran.empty() && ran.back() == "timer"; }));
    // 50 posts and one timer. A cancelled timer that still ran would make it 52, and the post that
    // notes the current scheduler adds no entry.
    ASSERT_EQ(ran.size(), 51u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], "w" + std::to_string(i));
    EXPECT_EQ(current, scheduler.get());
}

Task<std::string> sleepThenWork() {
    co_await sleepFor(1ms);
    // The work returns the id of the thread it ran on, and the next line compares it with the
    // thread on which the task resumed.
    auto worker = co_await background([](std::stop_token) { return std::this_thread::get_id(); });
    co_return worker != std::this_thread::get_id() ? "worked elsewhere" : "worked here";
}

Task<void> sleepLong() { co_await sleepFor(1h); }

TEST_F(GLibSchedulerTest, TasksSleepWorkAndCancelOnTheMainContext) {
    std::optional<TaskOutcome<std::string>> outcome;
    spawn(*scheduler, sleepThenWork(), [&](TaskOutcome<std::string> o) { outcome = o; });
    ASSERT_TRUE(scheduler->iterateUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(std::get<0>(*outcome), "worked elsewhere");

    TaskHandle sleeping = spawn(*scheduler, sleepLong());
    sleeping.cancel();
    // The sleep lasts an hour, so only the cancellation can end it in time.
    EXPECT_TRUE(scheduler->iterateUntil([&] { return sleeping.isDone(); }));

    // Left running: destroying the scheduler cancels and drains it (checked by ASan).
    spawn(*scheduler, sleepLong());
    // One, because the two earlier tasks have ended and no longer count.
    EXPECT_EQ(scheduler->liveTaskCount(), 1u);
}

Task<void> sleepThroughSuspend(Duration delay) { co_await sleepCountingSuspend(delay); }

// A long sleep that counts suspend wakes the main context when it ends, not every second
// on the way: an idle program's background refresh costs nothing while it waits.
TEST_F(GLibSchedulerTest, ASleepCountingSuspendWakesTheContextOnceAtItsEnd) {
    // The steady clock limits how long the test may run, while the delay itself is checked on the
    // boot clock, the one that counts suspended time.
    const auto started = std::chrono::steady_clock::now();
    const auto bootStarted = bootTime();
    TaskHandle sleeping = spawn(*scheduler, sleepThroughSuspend(2500ms));
    int wakes = 0;
    while (!sleeping.isDone() && std::chrono::steady_clock::now() - started < 60s) {
        // TRUE lets the call block until something is ready, so `wakes` counts real wake-ups and
        // not turns of a busy loop.
        g_main_context_iteration(context, TRUE);
        ++wakes;
    }
    ASSERT_TRUE(sleeping.isDone());
    EXPECT_GE(bootTime() - bootStarted, 2500ms);
    // The timer's end and the task's resumption; slices of a second would take six.
    EXPECT_LE(wakes, 3);

    // Cancelled, it ends at once.
    TaskHandle cancelled = spawn(*scheduler, sleepThroughSuspend(1h));
    cancelled.cancel();
    EXPECT_TRUE(scheduler->iterateUntil([&] { return cancelled.isDone(); }));
}

}  // namespace
}  // namespace nalvo
