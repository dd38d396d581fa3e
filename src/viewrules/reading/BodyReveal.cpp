/*
 * Decides when a message body becomes visible, using three timers that feed two flags. A load
 * hides the body, a slow fetch raises the spinner, and the settle and fallback timers race to
 * reveal HTML. Observers hear only of real changes, because both setters ignore a value already
 * held.
 */
#include "viewrules/reading/BodyReveal.h"

namespace nalvo::reading {

BodyReveal::BodyReveal(Scheduler& scheduler, std::function<void()> changed)
    : scheduler_(scheduler), changed_(std::move(changed)) {}

// The pending callbacks capture `this`, so none may outlive the object; the scheduler must still
// exist here.
BodyReveal::~BodyReveal() {
    cancel(spinnerTimer_);
    cancel(settleTimer_);
    cancel(fallbackTimer_);
}

void BodyReveal::cancel(std::optional<TimerId>& timer) {
    if (timer) scheduler_.cancelTimer(*timer);
    timer.reset();
}

void BodyReveal::setLoading(bool loading) {
    if (isLoadingBody_ == loading) return;
    isLoadingBody_ = loading;
    if (changed_) changed_();
}

void BodyReveal::beginLoad() {
    // A timer left from the previous load would otherwise reveal the new body too early.
    cancel(settleTimer_);
    cancel(fallbackTimer_);
    if (isBodyRevealed_) {
        isBodyRevealed_ = false;
        if (changed_) changed_();
    }
}

void BodyReveal::startSpinner() {
    cancel(spinnerTimer_);
    spinnerTimer_ = scheduler_.postAfter(spinnerDelay, [this] {
        spinnerTimer_.reset();
        setLoading(true);
    });
}

void BodyReveal::fetchEnded() {
    // Cancelling and clearing together: the spinner cannot come back after the fetch.
    cancel(spinnerTimer_);
    setLoading(false);
}

void BodyReveal::finishBodyLoad(bool hasHTML) {
    if (!hasHTML) {
        reveal();
        return;
    }
    cancel(fallbackTimer_);
    fallbackTimer_ = scheduler_.postAfter(fallbackDelay, [this] {
        fallbackTimer_.reset();
        reveal();
    });
}

void BodyReveal::heightChanged(bool hasHTML) {
    if (!hasHTML || isBodyRevealed_) return;
    // Each change restarts the wait: heights at 0, 100 and 200 ms reveal at 350 ms.
    cancel(settleTimer_);
    settleTimer_ = scheduler_.postAfter(settleDelay, [this] {
        settleTimer_.reset();
        reveal();
    });
}

void BodyReveal::reveal() {
    if (isBodyRevealed_) return;
    isBodyRevealed_ = true;
    if (changed_) changed_();
}

}  // namespace nalvo::reading
