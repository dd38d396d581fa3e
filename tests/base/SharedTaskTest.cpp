/*
 * These tests check that a SharedTask runs its work once, however many tasks await it, and that
 * cancellation travels in one direction: from the work to its awaiters, not from one awaiter to
 * the work. syncWork is the shared work and counts its starts in `runs`, while Awaiters spawns
 * several tasks that each store the outcome they got as text. Time is fake, so the work ends only
 * when a test advances the clock or cancels it.
 */
#include "base/Tasks.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace nalvo {
namespace {

using namespace std::chrono_literals;

class SharedTaskTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    // Declared after the scheduler, so it is destroyed first and the scheduler is still alive when
    // the scope ends. The spawn calls without a scheduler argument need this scope.
    ScopedScheduler scope{scheduler};
    std::shared_ptr<int> runs = std::make_shared<int>(0);
};

// Stands for one account sync: counts how often the work really ran.
Task<std::string> syncWork(std::shared_ptr<int> runs, Duration delay, bool fail) {
    // Counted before the first suspension, so even a run that is cancelled or fails is included.
    ++*runs;
    co_await sleepFor(delay);
    if (fail) throw std::runtime_error("sync failed");
    co_return "synced";
}

// Collects what one awaiter got: the value, the error text, or "cancelled".
Task<void> awaitInto(SharedTask<std::string> shared, std::shared_ptr<std::string> out) {
    // Cancellation arrives as an exception as well, so a cancelled awaiter stores "error:
    // cancelled".
    try {
        *out = co_await shared;
    } catch (const std::exception& e) {
        *out = std::string("error: ") + e.what();
    }
}

// results[i] belongs to handles[i]. The strings are shared pointers, so a task that is still
// running has somewhere to write even when this object is gone.
struct Awaiters {
    std::vector<std::shared_ptr<std::string>> results;
    std::vector<TaskHandle> handles;

    Awaiters(const SharedTask<std::string>& shared, int count) {
        for (int i = 0; i < count; ++i) {
            results.push_back(std::make_shared<std::string>());
            handles.push_back(spawn(awaitInto(shared, results.back())));
        }
    }
    std::vector<std::string> values() const {
        std::vector<std::string> out;
        for (const auto& r : results) out.push_back(*r);
        return out;
    }
};

TEST_F(SharedTaskTest, AwaitersShareOneResultOrOneError) {
    struct Case {
        const char* name;
        bool fail;
        std::string expected;
    };
    const Case cases[] = {
        {"value", false, "synced"},
        {"error", true, "error: sync failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *runs = 0;
        // A new task for each case, with its counter set back to 0 first, so the final count of 1
        // covers both the early and the late awaiters.
        SharedTask<std::string> shared(syncWork(runs, 10s, c.fail));
        Awaiters awaiters(shared, 3);
        scheduler.advance(10s);
        EXPECT_TRUE(shared.isDone());
        EXPECT_EQ(awaiters.values(), std::vector<std::string>(3, c.expected));

        // Late awaiters get the same outcome without running the work again.
        Awaiters late(shared, 1);
        // No time passes here: the outcome is already stored, so running what is pending is
        // enough.
        scheduler.runPending();
        EXPECT_EQ(late.values(), std::vector<std::string>{c.expected});
        EXPECT_EQ(*runs, 1);
    }
}

TEST_F(SharedTaskTest, CancellingAnAwaiterLeavesTheWorkRunning) {
    SharedTask<std::string> shared(syncWork(runs, 10s, false));
    Awaiters awaiters(shared, 2);
    awaiters.handles[0].cancel();
    // runUntil does not move the fake clock, so the awaiter must end through its cancellation and
    // not because the work finished.
    ASSERT_TRUE(scheduler.runUntil([&] { return awaiters.handles[0].isDone(); }));
    EXPECT_EQ(*awaiters.results[0], "error: cancelled");
    EXPECT_FALSE(shared.isDone());
    EXPECT_FALSE(shared.handle().isCancelled());

    scheduler.advance(10s);
    // The other awaiter still gets the value once the 10 s are over.
    EXPECT_EQ(*awaiters.results[1], "synced");
    EXPECT_EQ(*runs, 1);
}

TEST_F(SharedTaskTest, CancellingTheWorkCancelsEveryAwaiter) {
    SharedTask<std::string> shared(syncWork(runs, 10s, false));
    Awaiters awaiters(shared, 2);
    // Kept to show that the awaiters end without the 10 s timer having fired.
    const auto before = scheduler.clock().now();
    shared.cancel();
    ASSERT_TRUE(scheduler.runUntil([&] { return awaiters.handles[0].isDone() && awaiters.handles[1].isDone(); }));
    EXPECT_TRUE(shared.isDone());
    EXPECT_EQ(awaiters.values(), std::vector<std::string>(2, "error: cancelled"));
    EXPECT_EQ(scheduler.clock().now(), before) << "cancellation must not wait for the timer";
}

TEST_F(SharedTaskTest, CopiesShareTheWorkAndCompareEqual) {
    SharedTask<std::string> shared(syncWork(runs, 1s, false));
    SharedTask<std::string> copy = shared;
    // Equality is about sharing the same work: a copy equals its source, and an empty SharedTask
    // differs from both.
    EXPECT_EQ(copy, shared);
    EXPECT_NE(copy, SharedTask<std::string>());
    EXPECT_EQ(copy.handle(), shared.handle());
    EXPECT_TRUE(SharedTask<std::string>().isEmpty());
    // Nothing here advances the clock, so runBlocking itself has to bring the work through its 1 s
    // sleep.
    EXPECT_EQ(runBlocking(scheduler, [](SharedTask<std::string> s) -> Task<std::string> { co_return co_await s; }(copy)),
              "synced");
    EXPECT_EQ(*runs, 1);
}

}  // namespace
}  // namespace nalvo
