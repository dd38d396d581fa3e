#pragma once

#include "base/Instant.h"

#include <cstdint>
#include <string>

namespace nalvo::ui {

// Which of the three bottom banners the main window shows; at most one.
enum class BannerKind {
    none,
    undoSend,
    undoChange,
    status,
};

struct BannerInputs {
    bool hasPendingSend = false;
    bool showsPendingSendBanner = false;  // false while the draft's own compose window counts down
    bool hasPendingUndo = false;
    bool hasStatusMessage = false;
};

// A pending send (when its banner is wanted) beats an undoable change, which beats
// the status line.
BannerKind chooseBanner(const BannerInputs& inputs);

// Whole seconds left before `sendAt`, rounded up; 0 at or after it.
std::int64_t undoSendSecondsLeft(Instant sendAt, Instant now);
// "Sending in N s".
std::string undoSendCountdownText(std::int64_t secondsLeft);
// Share of the countdown still to run, 0...1: full when queued, empty at `sendAt`.
// A span under 0.1 seconds counts as 0.1 seconds.
double undoSendRemainingFraction(Instant queuedAt, Instant sendAt, Instant now);

}  // namespace nalvo::ui
