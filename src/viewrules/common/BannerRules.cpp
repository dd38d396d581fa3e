/*
 * Picks the one banner to show and computes the send countdown from instants passed in, so nothing
 * here reads a clock.
 */
#include "viewrules/common/BannerRules.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace nalvo::ui {

namespace {
// Keeps fractions of a second and turns negative when `to` is the earlier instant.
double secondsBetween(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}
}  // namespace

BannerKind chooseBanner(const BannerInputs& inputs) {
    // A pending send whose banner is not wanted falls through, so an undoable change or status can
    // still show.
    if (inputs.hasPendingSend && inputs.showsPendingSendBanner) return BannerKind::undoSend;
    if (inputs.hasPendingUndo) return BannerKind::undoChange;
    if (inputs.hasStatusMessage) return BannerKind::status;
    return BannerKind::none;
}

std::int64_t undoSendSecondsLeft(Instant sendAt, Instant now) {
    // With 4.2 seconds left this gives 5, with 0.3 it gives 1.
    const double left = std::ceil(secondsBetween(now, sendAt));
    return left >= 1 ? static_cast<std::int64_t>(left) : 0;
}

std::string undoSendCountdownText(std::int64_t secondsLeft) {
    return "Sending in " + std::to_string(secondsLeft) + " s";
}

double undoSendRemainingFraction(Instant queuedAt, Instant sendAt, Instant now) {
    // The lower bound keeps the division defined when both instants are equal. Queued at 0, sent
    // at 10 and now at 4 gives 6 / 10 = 0.6.
    const double total = std::max(secondsBetween(queuedAt, sendAt), 0.1);
    const double fraction = secondsBetween(now, sendAt) / total;
    if (!(fraction > 0)) return 0;
    // A `now` before `queuedAt` would give more than a full bar.
    return std::min(fraction, 1.0);
}

}  // namespace nalvo::ui
