/*
 * Checks when a message body becomes visible, using a scheduler whose time moves only when a test
 * advances it. A load starts with beginLoad and ends with finishBodyLoad, whose argument says
 * whether the body has to wait for its height. A waiting body is shown 150 ms after the last
 * height report, or one second after loading at the latest. The spinner has its own 150 ms delay.
 */
#include "viewrules/reading/BodyReveal.h"

#include "base/ManualScheduler.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace nalvo;
using namespace nalvo::reading;
using namespace std::chrono_literals;

namespace {

class BodyRevealTest : public ::testing::Test {
protected:
    // Declared before reveal, as is the counter: members are destroyed in reverse order, so both
    // outlive the object that uses them.
    ManualScheduler scheduler;
    int changes = 0;
    BodyReveal reveal{scheduler, [this] { ++changes; }};
};

TEST_F(BodyRevealTest, CachedPlainBodyShowsAtOnceWithoutSpinner) {
    reveal.beginLoad();
    EXPECT_FALSE(reveal.isVisible());
    // False means there is no height to wait for, so the body shows at once and no timer is left.
    reveal.finishBodyLoad(false);
    EXPECT_TRUE(reveal.isBodyRevealed());
    EXPECT_FALSE(reveal.isLoadingBody());
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
}

TEST_F(BodyRevealTest, SpinnerOnlyForFetchesLongerThanItsDelay) {
    reveal.beginLoad();
    reveal.startSpinner();
    scheduler.advance(140ms);
    reveal.fetchEnded();
    scheduler.advance(1s);
    EXPECT_FALSE(reveal.isLoadingBody());  // a fast fetch never shows it

    reveal.beginLoad();
    reveal.startSpinner();
    scheduler.advance(149ms);
    EXPECT_FALSE(reveal.isLoadingBody());
    scheduler.advance(1ms);
    EXPECT_TRUE(reveal.isLoadingBody());
    EXPECT_TRUE(reveal.isVisible());
    reveal.fetchEnded();
    EXPECT_FALSE(reveal.isLoadingBody());
    reveal.finishBodyLoad(false);
    EXPECT_TRUE(reveal.isBodyRevealed());
}

TEST_F(BodyRevealTest, HTMLRevealsAfterHeightSettlesOrByTheFallback) {
    // A height that never changes: the fallback after one second.
    reveal.beginLoad();
    reveal.finishBodyLoad(true);
    scheduler.advance(999ms);
    EXPECT_FALSE(reveal.isBodyRevealed());
    scheduler.advance(1ms);
    EXPECT_TRUE(reveal.isBodyRevealed());
}

TEST_F(BodyRevealTest, ThreeReportsRevealTheBodySettleDelayAfterTheLast) {
    reveal.beginLoad();
    reveal.finishBodyLoad(true);
    for (int i = 0; i < 3; ++i) {
        scheduler.advance(100ms);
        reveal.heightChanged(true);
    }
    scheduler.advance(149ms);  // 449 ms after loading
    EXPECT_FALSE(reveal.isBodyRevealed());
    scheduler.advance(1ms);
    EXPECT_TRUE(reveal.isBodyRevealed());
    const int seen = changes;
    reveal.heightChanged(true);  // later heights only resize
    scheduler.advance(1s);
    EXPECT_EQ(changes, seen);
}

TEST_F(BodyRevealTest, ReportsThatKeepComingLeaveTheRevealToTheFallback) {
    reveal.beginLoad();
    reveal.finishBodyLoad(true);
    // Reports every 100 ms keep restarting the 150 ms wait. After the last one at 900 ms it would
    // end at 1050 ms, so the fallback at 1000 ms comes first.
    for (int i = 0; i < 9; ++i) {
        scheduler.advance(100ms);
        reveal.heightChanged(true);
        EXPECT_FALSE(reveal.isBodyRevealed());
    }
    scheduler.advance(100ms);
    EXPECT_TRUE(reveal.isBodyRevealed());
}

TEST_F(BodyRevealTest, DestroyedBeforeItsTimersFireLeavesNoneBehind) {
    {
        // The callback fails the test if it is ever called, by the three calls below or by a timer
        // that outlives the object.
        BodyReveal shortLived(scheduler, [] { FAIL(); });
        shortLived.startSpinner();
        shortLived.finishBodyLoad(true);
        shortLived.heightChanged(true);
    }
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
    scheduler.advance(2s);
}

}  // namespace
