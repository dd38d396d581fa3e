/*
 * These tests check how TaskGroup and whenAll run child tasks, hand out their results and clean up
 * after an error or a cancellation. Most children are made by child(), which sleeps on the fake
 * clock and writes how it ended into a shared journal, so a test can check both the results and
 * the fate of the siblings. A group that goes out of scope cancels the children it still has, and
 * these end on later scheduler turns. That is why several tests wait for liveTaskCount to reach 0
 * before they look at the journal.
 */
#include "base/Tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nalvo {
namespace {

using namespace std::chrono_literals;

class TaskGroupTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    ScopedScheduler scope{scheduler};
};

// What the children did, in order: "<name> done" or "<name> cancelled".
using Journal = std::shared_ptr<std::vector<std::string>>;

// The parameters are taken by value because the coroutine goes on after the call that created it
// has returned.
Task<int> child(Journal journal, int value, Duration delay) {
    try {
        co_await sleepFor(delay);
    } catch (const CancelledError&) {
        journal->push_back(std::to_string(value) + " cancelled");
        // Rethrown so that the task itself ends as cancelled; swallowing the exception would let
        // it go on and report "done".
        throw;
    }
    journal->push_back(std::to_string(value) + " done");
    // A negative value means failure, and it comes after the journal entry: child -2 leaves "-2
    // done" and then throws.
    if (value < 0) throw std::runtime_error("child " + std::to_string(value) + " failed");
    co_return value;
}

Task<std::vector<int>> collectAll(Journal journal, std::vector<std::pair<int, Duration>> children) {
    // The group lives in this coroutine's frame, so an error thrown by next() destroys it on the
    // way out and cancels the children that are left.
    TaskGroup<int> group;
    for (auto [value, delay] : children) group.add(child(journal, value, delay));
    std::vector<int> order;
    while (auto value = co_await group.next()) order.push_back(*value);
    co_return order;
}

TEST_F(TaskGroupTest, NextYieldsResultsInCompletionOrder) {
    auto journal = std::make_shared<Journal::element_type>();
    // The child with value 0 finishes first. The loop in collectAll tests whether there is a
    // result and not the number, so a 0 must not end it.
    auto order = runBlocking(scheduler, collectAll(journal, {{30, 30s}, {10, 10s}, {20, 20s}, {0, 0s}}));
    EXPECT_EQ(order, (std::vector<int>{0, 10, 20, 30}));
}

TEST_F(TaskGroupTest, ChildErrorSurfacesAndLeavingTheScopeCancelsTheRest) {
    auto journal = std::make_shared<Journal::element_type>();
    // Child 1 ends at 1 s and child -2 throws at 2 s, which leaves 3 and 4 asleep to be cancelled.
    EXPECT_THROW(runBlocking(scheduler, collectAll(journal, {{1, 1s}, {-2, 2s}, {3, 3s}, {4, 4s}})),
                 std::runtime_error);
    // The destroyed group's remaining children end on the next turn, without time passing.
    ASSERT_TRUE(scheduler.runUntil([&] { return scheduler.liveTaskCount() == 0; }));
    ASSERT_EQ(journal->size(), 4u);
    // Only the last two entries are sorted; the first two must already be in order.
    std::sort(journal->begin() + 2, journal->end());  // siblings are cancelled in no set order
    EXPECT_EQ(*journal, (std::vector<std::string>{"1 done", "-2 done", "3 cancelled", "4 cancelled"}));
}

// Keeps at most `limit` children in flight, like the request limit of a sync.
Task<int> boundedFetch(std::shared_ptr<std::atomic<int>> inFlight, std::shared_ptr<int> peak, int count,
                       std::size_t limit) {
    TaskGroup<void> group;
    int finished = 0;
    for (int i = 0; i < count; ++i) {
        // With a limit of 8 the first eight children are added without waiting. After that, a full
        // group has to give up one finished child before the next is added.
        if (group.pending() >= limit && co_await group.next()) ++finished;
        group.add([](std::shared_ptr<std::atomic<int>> flight, std::shared_ptr<int> top, int n) -> Task<void> {
            *top = std::max(*top, ++*flight);
            co_await background([n] { return n * 2; });
            // The sleep is 0, 10 or 20 ms depending on n, so children do not simply finish in the
            // order they were added.
            co_await sleepFor(std::chrono::milliseconds(10 * (n % 3)));
            --*flight;
        }(inFlight, peak, i));
    }
    while (co_await group.next()) ++finished;
    co_return finished;
}

TEST_F(TaskGroupTest, VoidGroupBoundsRequestsInFlight) {
    auto inFlight = std::make_shared<std::atomic<int>>(0);
    auto peak = std::make_shared<int>(0);
    EXPECT_EQ(runBlocking(scheduler, boundedFetch(inFlight, peak, 20, 8)), 20);
    // Exactly 8 shows that the limit is reached as well as kept.
    EXPECT_EQ(*peak, 8);
    EXPECT_EQ(inFlight->load(), 0);
}

Task<void> ownerOfGroup(Journal journal) {
    TaskGroup<int> group;
    group.add(child(journal, 1, 1h));
    group.add(child(journal, 2, 2h));
    // The owner waits here for children that need hours, so its cancellation arrives at this point
    // and unwinds the group.
    co_await group.next();
}

TEST_F(TaskGroupTest, CancellingTheOwnerCancelsChildren) {
    auto journal = std::make_shared<Journal::element_type>();
    std::optional<TaskOutcome<void>> outcome;
    TaskHandle owner = spawn(ownerOfGroup(journal), [&](TaskOutcome<void> o) { outcome = o; });
    owner.cancel();
    // Both conditions are needed, since the owner's outcome alone does not say that its children
    // have ended.
    ASSERT_TRUE(scheduler.runUntil([&] { return outcome && scheduler.liveTaskCount() == 0; }));
    EXPECT_TRUE(isCancellationError(std::get<1>(*outcome)));
    std::sort(journal->begin(), journal->end());
    EXPECT_EQ(*journal, (std::vector<std::string>{"1 cancelled", "2 cancelled"}));
}

// A child blocked in background work with state borrowed from its own frame.
Task<void> blockedChild(std::shared_ptr<std::atomic<int>> started, std::shared_ptr<std::atomic<int>> stopped) {
    // The background work uses this string by reference, so the frame has to stay alive until the
    // work has returned, even when the group is already destroyed.
    std::string borrowed(64, 'x');
    co_await background([&](std::stop_token stop) {
        ++*started;
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is always false, so only a stop request ends the wait. The string is read
        // after that, at the moment when a frame freed too early would matter.
        wake.wait(lock, stop, [] { return false; });
        if (borrowed.size() == 64) ++*stopped;
    });
}

TEST_F(TaskGroupTest, DestroyingTheGroupMidFlightIsSafe) {
    auto started = std::make_shared<std::atomic<int>>(0);
    auto stopped = std::make_shared<std::atomic<int>>(0);
    {
        TaskGroup<void> group;
        // The loop below yields without running the scheduler, so the children must get to their
        // background work from add alone. The group is then destroyed while all three are blocked.
        for (int i = 0; i < 3; ++i) group.add(blockedChild(started, stopped));
        while (started->load() < 3) std::this_thread::yield();
    }
    ASSERT_TRUE(scheduler.runUntil([&] { return scheduler.liveTaskCount() == 0; }));
    // Three means that each child was told to stop and could still read its string.
    EXPECT_EQ(stopped->load(), 3);
}

Task<std::vector<int>> allOf(Journal journal, std::vector<std::pair<int, Duration>> children) {
    std::vector<Task<int>> tasks;
    for (auto [value, delay] : children) tasks.push_back(child(journal, value, delay));
    co_return co_await whenAll(std::move(tasks));
}

TEST_F(TaskGroupTest, WhenAllKeepsInputOrderAndFailsAfterSiblingsEnd) {
    auto journal = std::make_shared<Journal::element_type>();
    // The children finish as 1, 2, 3, but the results follow the input: 3, 1, 2.
    EXPECT_EQ(runBlocking(scheduler, allOf(journal, {{3, 3s}, {1, 1s}, {2, 2s}})), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(runBlocking(scheduler, allOf(journal, {})), std::vector<int>{});

    // The successful run above left its own entries in the journal.
    journal->clear();
    std::optional<TaskOutcome<std::vector<int>>> outcome;
    spawn(allOf(journal, {{5, 5s}, {-1, 1s}, {6, 6s}}), [&](auto o) {
        journal->push_back("whenAll ended");
        outcome = std::move(o);
    });
    // One second is enough for child -1 to fail; the siblings would need 5 s and 6 s, so they can
    // end only by cancellation.
    scheduler.advance(1s);
    ASSERT_TRUE(scheduler.runUntil([&] { return outcome.has_value(); }));
    ASSERT_EQ(journal->size(), 4u);
    // Sorts only the two cancelled siblings. "-1 done" must come first by itself, and "whenAll
    // ended" last, which shows that whenAll waited for both.
    std::sort(journal->begin() + 1, journal->begin() + 3);
    EXPECT_EQ(*journal, (std::vector<std::string>{"-1 done", "5 cancelled", "6 cancelled", "whenAll ended"}));
    // The caller gets the child's own error and not the cancellation that followed from it.
    EXPECT_THROW(std::rethrow_exception(std::get<1>(*outcome)), std::runtime_error);
}

}  // namespace
}  // namespace nalvo
