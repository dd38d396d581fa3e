/*
 * Drives coroutine tasks on a ManualScheduler, whose clock moves only when a test advances it or
 * runBlocking jumps it, so sleeps of hours end without real waiting. A test spawns or blocks on
 * one of the small coroutines below, steps the scheduler, then reads what the coroutine left
 * behind in shared_ptr state or handed to its completion callback. Cancellation takes two steps:
 * cancel() only requests it, and the scheduler must run afterwards before the task sees
 * CancelledError. Background jobs use real threads, so those tests wait for an atomic flag before
 * acting. The pool test needs no scheduler and counts threads through /proc.
 */
#include "base/Tasks.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nalvo {
namespace {

using namespace std::chrono_literals;

class TaskRuntimeTest : public ::testing::Test {
protected:
    // Declared before scope, which refers to it: members are destroyed in reverse order, so the
    // scope ends while the scheduler still exists.
    ManualScheduler scheduler;
    ScopedScheduler scope{scheduler};
};

Task<int> answer() { co_return 42; }

Task<int> failing(std::string message) {
    throw std::runtime_error(message);
    // Never reached, but the co_return makes this function a coroutine. Without it the throw would
    // leave the call to failing() itself instead of reaching whoever awaits the task.
    co_return 0;
}

// The child is taken by value, so this coroutine's frame owns it until the result is in. co_await
// binds tighter than +, so the 1 is added to the awaited value.
Task<int> addOne(Task<int> inner) { co_return co_await std::move(inner) + 1; }

// Parameters are by value because the caller's arguments may be gone when the sleep ends; the
// frame keeps its own reference to the log. If the sleep is cancelled it throws, and the "end"
// entry is never written.
Task<void> record(std::shared_ptr<std::vector<std::string>> log, std::string step, Duration delay) {
    log->push_back(step + " start");
    co_await sleepFor(delay);
    log->push_back(step + " end");
}

Task<int> countTo(int n) {
    int total = 0;
    // Each awaited answer is 42, so every round adds 42 - 41 = 1 and the total equals n. A lost or
    // repeated round would show in the result.
    for (int i = 0; i < n; ++i) total += co_await answer() - 41;
    co_return total;
}

TEST_F(TaskRuntimeTest, AwaitingRunsLazyChildAndPropagatesValueOrException) {
    auto started = std::make_shared<bool>(false);
    // The flag is a parameter and not a capture: the closure is a temporary that dies at the end
    // of this statement, while parameters are copied into the coroutine frame.
    auto lazy = [](std::shared_ptr<bool> flag) -> Task<int> {
        *flag = true;
        co_return 1;
    }(started);
    EXPECT_FALSE(*started) << "a Task must not run before it is awaited";

    EXPECT_EQ(runBlocking(scheduler, addOne(std::move(lazy))), 2);
    EXPECT_TRUE(*started);
    EXPECT_EQ(runBlocking(scheduler, addOne(answer())), 43);
    // The inner catch checks the message, then rethrows so that EXPECT_THROW can check the type as
    // well.
    EXPECT_THROW(
        {
            try {
                runBlocking(scheduler, addOne(failing("boom")));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "boom");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(TaskRuntimeTest, SynchronousChildrenDoNotGrowTheStack) {
    // Symmetric transfer: a long loop of children that finish at once must not recurse.
    EXPECT_EQ(runBlocking(scheduler, countTo(100'000)), 100'000);
}

TEST_F(TaskRuntimeTest, SpawnRunsUntilFirstSuspensionAndReportsOutcome) {
    auto log = std::make_shared<std::vector<std::string>>();
    std::optional<TaskOutcome<void>> outcome;
    // spawn() runs the coroutine up to its sleep before returning, which is why "a start" is
    // already logged on the next line.
    TaskHandle handle = spawn(record(log, "a", 5s), [&](TaskOutcome<void> o) { outcome = std::move(o); });
    EXPECT_EQ(*log, std::vector<std::string>{"a start"});
    EXPECT_FALSE(handle.isDone());

    // One millisecond short of the 5 s delay, so the next step of 1 ms lands exactly on the
    // deadline and must be enough to wake the task.
    scheduler.advance(4999ms);
    EXPECT_FALSE(handle.isDone());
    scheduler.advance(1ms);
    EXPECT_TRUE(handle.isDone());
    ASSERT_TRUE(outcome.has_value());
    // Index 0 of the outcome means success; index 1 holds the exception_ptr, as the failed task
    // below shows.
    EXPECT_EQ(outcome->index(), 0u);
    EXPECT_EQ(log->back(), "a end");

    std::optional<TaskOutcome<int>> failed;
    // This task never suspends, so its callback has run by the time spawn() returns and no
    // scheduler step is needed before the check.
    spawn(failing("bad"), [&](TaskOutcome<int> o) { failed = std::move(o); });
    ASSERT_TRUE(failed && failed->index() == 1);
    EXPECT_THROW(std::rethrow_exception(std::get<1>(*failed)), std::runtime_error);
}

TEST_F(TaskRuntimeTest, UncaughtErrorsAreLoggedButCancellationIsNot) {
    test::LogCapture capture;
    // With no completion callback nobody receives the exception, so it has to turn up in the log,
    // once.
    spawn(failing("disk on fire"));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].category, "tasks");
    EXPECT_TRUE(capture.contains("disk on fire"));

    // Cleared so that the final emptiness check speaks only about the cancelled task.
    capture.clear();
    auto log = std::make_shared<std::vector<std::string>>();
    TaskHandle handle = spawn(record(log, "x", 1h));
    handle.cancel();
    ASSERT_TRUE(scheduler.runUntil([&] { return handle.isDone(); }));
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(TaskRuntimeTest, HandleIdentityAndEmptyHandle) {
    TaskHandle empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.isDone());
    EXPECT_FALSE(empty.isCancelled());
    empty.cancel();  // no-op

    auto log = std::make_shared<std::vector<std::string>>();
    TaskHandle first = spawn(record(log, "1", 1s));
    TaskHandle second = spawn(record(log, "2", 1s));
    // Copies refer to the same task: they compare equal, and cancelling through the copy below is
    // visible through the original.
    TaskHandle copy = first;
    EXPECT_EQ(copy, first);
    EXPECT_NE(first, second);
    EXPECT_NE(first, empty);
    EXPECT_EQ(TaskHandle(), empty);

    copy.cancel();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    // Ends the second task's sleep at its deadline, while the first wakes through its
    // cancellation. That is why the log has "2 end" but no "1 end".
    scheduler.advance(1s);
    EXPECT_TRUE(first.isDone());
    EXPECT_TRUE(second.isDone());
    EXPECT_EQ(*log, (std::vector<std::string>{"1 start", "2 start", "2 end"}));
}

Task<void> sleeper(std::shared_ptr<std::string> result, Duration delay) {
    try {
        // A cancelled sleep throws here. The result stays empty while the task is suspended, which
        // lets tests tell "not resumed yet" from both endings.
        co_await sleepFor(delay);
        *result = "woke";
    } catch (const CancelledError& e) {
        *result = e.what();
    }
}

// The child inherits the parent's cancellation.
Task<void> parentOfSleeper(std::shared_ptr<std::string> result) { co_await sleeper(result, 1h); }

TEST_F(TaskRuntimeTest, CancellingWakesSleepEarlyWithoutMovingTime) {
    auto result = std::make_shared<std::string>();
    TaskHandle handle = spawn(parentOfSleeper(result));
    // The one timer belongs to the sleeper two levels down; awaiting a child starts it within the
    // same spawn() call.
    EXPECT_EQ(scheduler.pendingTimerCount(), 1u);
    const auto before = scheduler.clock().now();

    handle.cancel();
    EXPECT_TRUE(result->empty()) << "cancel() must not resume the task inside the caller";
    ASSERT_TRUE(scheduler.runUntil([&] { return handle.isDone(); }));
    EXPECT_EQ(*result, "cancelled");
    // The clock has not moved, so the task was woken by the cancellation and not by a jump of one
    // hour to its timer.
    EXPECT_EQ(scheduler.clock().now(), before);
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u) << "the timer of a cancelled sleep is removed";
    EXPECT_TRUE(handle.isCancelled());
}

Task<void> catchesCancellationThenChecks(std::shared_ptr<std::vector<std::string>> seen) {
    try {
        co_await sleepFor(1h);
    } catch (const CancelledError&) {
        seen->push_back("sleep cancelled");
    }
    // Asking for the token does not throw, even in a cancelled task, so code that caught the
    // cancellation can still look at its state.
    seen->push_back((co_await currentStopToken()).stop_requested() ? "token stopped" : "token live");
    try {
        // The stop request outlasts the first catch, so this sleep throws straight away instead of
        // waiting its second.
        co_await sleepFor(1s);
    } catch (const CancelledError&) {
        seen->push_back("second sleep cancelled at once");
    }
    // Throws outside any try block, so the task ends with the cancellation error as its outcome
    // and the last entry is never added.
    co_await checkCancellation();
    seen->push_back("not reached");
}

TEST_F(TaskRuntimeTest, CancellationStaysVisibleAfterBeingCaught) {
    auto seen = std::make_shared<std::vector<std::string>>();
    std::optional<TaskOutcome<void>> outcome;
    TaskHandle handle = spawn(catchesCancellationThenChecks(seen), [&](TaskOutcome<void> o) { outcome = o; });
    handle.cancel();
    ASSERT_TRUE(scheduler.runUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*seen, (std::vector<std::string>{"sleep cancelled", "token stopped", "second sleep cancelled at once"}));
    EXPECT_TRUE(isCancellationError(std::get<1>(*outcome)));
    EXPECT_FALSE(isCancellationError(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_FALSE(isCancellationError(nullptr));
}

Task<std::thread::id> workerThreadId() {
    co_return co_await background([] { return std::this_thread::get_id(); });
}

Task<std::string> workerFails() {
    // An exception thrown on the worker is carried back and rethrown from this co_await, so the
    // caller of runBlocking sees the original type.
    co_await background([](std::stop_token) -> int { throw std::invalid_argument("bad input"); });
    co_return "not reached";
}

Task<std::thread::id> resumesOnScheduler() {
    co_await background([] {});
    // Read after the co_await, so this is the thread that resumed the coroutine. The test expects
    // its own thread, since runBlocking drives the scheduler there.
    co_return std::this_thread::get_id();
}

TEST_F(TaskRuntimeTest, BackgroundRunsOnWorkerAndResumesOnScheduler) {
    EXPECT_NE(runBlocking(scheduler, workerThreadId()), std::this_thread::get_id());
    EXPECT_EQ(runBlocking(scheduler, resumesOnScheduler()), std::this_thread::get_id());
    EXPECT_THROW(runBlocking(scheduler, workerFails()), std::invalid_argument);
    EXPECT_EQ(scheduler.backgroundInFlight(), 0);
}

// Blocks on the worker until its stop token is requested, like a transfer that aborts.
Task<int> blockingTransfer(std::shared_ptr<std::atomic<bool>> sawStop, std::shared_ptr<std::atomic<bool>> started) {
    std::vector<int> frameLocal(1000, 7);  // captured by reference: must outlive the call
    // The captures refer to this coroutine's frame, so the frame has to stay alive until the
    // worker has returned, even when the task is cancelled meanwhile.
    int result = co_await background([&](std::stop_token stop) {
        started->store(true);
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is always false, so a spurious wakeup just waits again and only a stop
        // request ends the wait.
        wake.wait(lock, stop, [] { return false; });
        sawStop->store(stop.stop_requested());
        // Touches the frame after the stop request, so ASan would notice a frame destroyed too
        // early. The value, 7, is dropped on cancellation: the test expects the awaiting task to
        // end with CancelledError.
        return frameLocal[999];
    });
    co_return result;
}

TEST_F(TaskRuntimeTest, CancellingDuringBackgroundStopsTokenAndEndsWithCancelledError) {
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    std::optional<TaskOutcome<int>> outcome;
    TaskHandle handle = spawn(blockingTransfer(sawStop, started), [&](TaskOutcome<int> o) { outcome = o; });
    while (!started->load()) std::this_thread::yield();

    // The loop above has seen the job start. Cancelling earlier could keep the job from running at
    // all, and sawStop would stay false.
    handle.cancel();
    ASSERT_TRUE(scheduler.runUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(sawStop->load());
    ASSERT_EQ(outcome->index(), 1u);
    EXPECT_TRUE(isCancellationError(std::get<1>(*outcome)));
    EXPECT_EQ(scheduler.backgroundInFlight(), 0);
}

TEST(TaskRuntimeTeardownTest, DestroyingSchedulerCancelsAndDrainsTasksInFlight) {
    // Leaves a task blocked in background work and a sleeping one; the scheduler's
    // destruction must end both without leaks or use after free (ASan).
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<std::string>();
    {
        ManualScheduler scheduler;
        ScopedScheduler scope(scheduler);
        // The handles are discarded, yet both tasks live on, as the count of 2 below shows; the
        // scheduler keeps track of them.
        spawn(blockingTransfer(sawStop, started));
        spawn(sleeper(result, 1h));
        while (!started->load()) std::this_thread::yield();
        EXPECT_EQ(scheduler.liveTaskCount(), 2u);
    }
    // Read only after the inner block: leaving it must both request the stop and wait for the
    // worker, or the store might not have happened yet. The shared_ptrs keep the flags alive
    // beyond the task frames.
    EXPECT_TRUE(sawStop->load());
    EXPECT_EQ(*result, "cancelled");
}

Task<int> cancelledBeforeBackground(std::shared_ptr<bool> ran) {
    // The test cancels during this sleep, whose exception ends the coroutine before the background
    // job is handed over.
    co_await sleepFor(1s);
    co_return co_await background([ran] {
        *ran = true;
        return 1;
    });
}

Task<int> awaitOwnResult(std::shared_ptr<SharedTask<int>> self) {
    // Comes before *self is read, because awaiting it before the test's assignment to *cycle is
    // complete would find the default-constructed SharedTask.
    co_await sleepFor(0s);
    co_return co_await *self;
}

Task<int> awaitShared(std::shared_ptr<SharedTask<int>> shared) { co_return co_await *shared; }

TEST_F(TaskRuntimeTest, RunBlockingJumpsFakeTimeAndReportsStuckTasks) {
    const auto start = scheduler.clock().now();
    auto log = std::make_shared<std::vector<std::string>>();
    runBlocking(scheduler, record(log, "long", 2h));
    // runBlocking moved the clock to the timer by itself; the wall clock below must move by the
    // same two hours.
    EXPECT_EQ(scheduler.clock().now() - start, 2h);
    EXPECT_EQ(scheduler.clock().wallNow(), ManualClock::kStartWallTime + 2h);

    // A result that waits on itself can never come: reported, not a hang.
    auto cycle = std::make_shared<SharedTask<int>>();
    *cycle = SharedTask<int>(awaitOwnResult(cycle));
    EXPECT_THROW(runBlocking(scheduler, awaitShared(cycle)), std::runtime_error);
    EXPECT_FALSE(cycle->isDone());
    // runBlocking has given up, but the shared task still waits on itself. Cancelling breaks that
    // wait, and the loop below lets it end while the scheduler is alive.
    cycle->cancel();
    ASSERT_TRUE(scheduler.runUntil([&] { return cycle->isDone(); }));
}

// The process's threads, as the kernel counts them.
std::size_t processThreads() {
    std::size_t count = 0;
    // Linux lists one directory entry per thread of the process here.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// A pool starts a thread only for a job that finds every started thread busy, up to its
// bound; jobs beyond the bound wait for a free thread.
TEST(WorkerPoolTest, StartsThreadsOnlyForJobsThatFindNoIdleOne) {
    // Taken as a baseline, since the process may already have other threads; later checks compare
    // against it.
    const std::size_t before = processThreads();
    detail::WorkerPool pool(3);
    EXPECT_EQ(processThreads(), before);
    EXPECT_EQ(pool.size(), 0u);

    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int finished = 0;
    bool release = false;
    const auto job = [&] {
        std::unique_lock lock(mutex);
        ++running;
        changed.notify_all();
        // Waiting gives up the mutex, so several jobs can be inside at once, each holding its pool
        // thread until release is set.
        changed.wait(lock, [&] { return release; });
        ++finished;
        changed.notify_all();
    };
    const auto waitFor = [&](auto condition) {
        std::unique_lock lock(mutex);
        // The condition is evaluated under the mutex that guards the counters. After 30 s the
        // result is false, so a lost job fails the test instead of hanging it.
        return changed.wait_for(lock, 30s, condition);
    };

    // One job, then a second while the first holds its thread: two threads.
    pool.submit(job);
    ASSERT_TRUE(waitFor([&] { return running == 1; }));
    EXPECT_EQ(pool.size(), 1u);
    pool.submit(job);
    ASSERT_TRUE(waitFor([&] { return running == 2; }));
    EXPECT_EQ(pool.size(), 2u);
    // Five more: one more thread (the bound), the rest queue.
    for (int i = 0; i < 5; ++i) pool.submit(job);
    // Seven jobs are submitted by now but only three can run; the other four stay queued until a
    // thread is released.
    ASSERT_TRUE(waitFor([&] { return running == 3; }));
    EXPECT_EQ(pool.size(), 3u);
    EXPECT_EQ(processThreads(), before + 3);
    {
        // Set under the mutex so that a job that has just checked the flag but is not yet asleep
        // cannot miss the notification.
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // The four queued jobs find release already set and pass straight through, so 3 + 4 = 7 finish
    // without a further thread.
    ASSERT_TRUE(waitFor([&] { return finished == 7; }));
    EXPECT_EQ(pool.size(), 3u);
}

TEST_F(TaskRuntimeTest, BackgroundOfCancelledTaskNeverStarts) {
    auto ran = std::make_shared<bool>(false);
    TaskHandle handle = spawn(cancelledBeforeBackground(ran));
    handle.cancel();
    ASSERT_TRUE(scheduler.runUntilIdle());
    EXPECT_TRUE(handle.isDone());
    EXPECT_FALSE(*ran);
}

}  // namespace
}  // namespace nalvo
