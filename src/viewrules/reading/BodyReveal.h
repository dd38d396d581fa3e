#pragma once

#include "base/Scheduler.h"

#include <chrono>
#include <functional>
#include <optional>

namespace nalvo::reading {

// When a message section's body area shows: hidden while loading, the spinner only
// for fetches that take longer than 0.15 s, plain bodies at once, HTML bodies 0.15 s
// after their height last changed or at the latest 1 s after loading ended. Timers
// run on the scheduler; main thread only.
class BodyReveal {
public:
    static constexpr std::chrono::milliseconds spinnerDelay{150};
    static constexpr std::chrono::milliseconds settleDelay{150};
    static constexpr std::chrono::milliseconds fallbackDelay{1000};

    // `changed` is called whenever isLoadingBody or isBodyRevealed changes.
    BodyReveal(Scheduler& scheduler, std::function<void()> changed);
    ~BodyReveal();
    BodyReveal(const BodyReveal&) = delete;
    BodyReveal& operator=(const BodyReveal&) = delete;

    // A load starts: hidden again.
    void beginLoad();
    // The body is not cached and a fetch starts: the spinner after its delay.
    void startSpinner();
    // The fetch ended (with or without a body): no spinner, now or later.
    void fetchEnded();
    // The body (or its absence) is applied.
    void finishBodyLoad(bool hasHTML);
    // The HTML body reported a new height.
    void heightChanged(bool hasHTML);
    void reveal();

    bool isLoadingBody() const { return isLoadingBody_; }
    bool isBodyRevealed() const { return isBodyRevealed_; }
    // Shown at full opacity: revealed or showing the spinner.
    bool isVisible() const { return isLoadingBody_ || isBodyRevealed_; }

private:
    void cancel(std::optional<TimerId>& timer);
    void setLoading(bool loading);

    Scheduler& scheduler_;
    std::function<void()> changed_;
    bool isLoadingBody_ = false;
    bool isBodyRevealed_ = false;
    std::optional<TimerId> spinnerTimer_;
    std::optional<TimerId> settleTimer_;
    std::optional<TimerId> fallbackTimer_;
};

}  // namespace nalvo::reading
