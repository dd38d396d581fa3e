#include "viewrules/common/BannerRules.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nalvo::ui {
namespace {

using namespace std::chrono_literals;

TEST(BannerRules, APendingSendBeatsAnUndoableChangeWhichBeatsTheStatusLine) {
    const struct {
        const char* name;
        BannerInputs inputs;
        BannerKind expected;
    } cases[] = {
        {"nothing", {}, BannerKind::none},
        {"all three", {true, true, true, true}, BannerKind::undoSend},
        {"send counted down in its compose window", {true, false, true, true}, BannerKind::undoChange},
        {"send in its compose window, status only", {true, false, false, true}, BannerKind::status},
        {"send in its compose window alone", {true, false, false, false}, BannerKind::none},
        {"undo and status", {false, false, true, true}, BannerKind::undoChange},
        {"status only", {false, false, false, true}, BannerKind::status},
        {"banner wanted but nothing pending", {false, true, false, false}, BannerKind::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseBanner(c.inputs), c.expected);
    }
}

TEST(BannerRules, CountdownRoundsUpAndStopsAtZero) {
    const Instant queued = Instant::fromUnixMicroseconds(1'700'000'000'000'000);
    const Instant sendAt = queued + 10s;
    const struct {
        std::chrono::microseconds afterQueue;
        std::int64_t seconds;
        double fraction;
    } cases[] = {
        {0s, 10, 1.0},
        {2500ms, 8, 0.75},
        {5800ms, 5, 0.42},   // 4.2 s left shows 5
        {9700ms, 1, 0.03},   // 0.3 s left shows 1
        {9999999us, 1, 0.0000001},
        {10s, 0, 0.0},
        {12s, 0, 0.0},
        {-3s, 13, 1.0},      // a clock behind the queue time never overfills the ring
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.afterQueue.count());
        const Instant now = queued + c.afterQueue;
        EXPECT_EQ(undoSendSecondsLeft(sendAt, now), c.seconds);
        EXPECT_NEAR(undoSendRemainingFraction(queued, sendAt, now), c.fraction, 1e-6);
    }
    EXPECT_EQ(undoSendCountdownText(8), "Sending in 8 s");
    EXPECT_EQ(undoSendCountdownText(0), "Sending in 0 s");
}

TEST(BannerRules, AnEmptyOrNegativeSpanCountsAsATenthOfASecond) {
    const Instant queued = Instant::fromUnixMicroseconds(1'700'000'000'000'000);
    // Send time equal to the queue time: empty ring, countdown 0.
    EXPECT_EQ(undoSendRemainingFraction(queued, queued, queued), 0.0);
    EXPECT_EQ(undoSendSecondsLeft(queued, queued), 0);
    // A send time before the queue time: still empty, no division by zero.
    EXPECT_EQ(undoSendRemainingFraction(queued, queued - 5s, queued), 0.0);
    // 50 ms before a zero-length send: half of the 0.1 s span.
    EXPECT_NEAR(undoSendRemainingFraction(queued, queued, queued - 50ms), 0.5, 1e-9);
}

}  // namespace
}  // namespace nalvo::ui
