/*
 * Finishes a sleep: returns normally after the timer's wake, or drops the timer and throws.
 */
#include "base/Sleep.h"

namespace nalvo::detail {

void SleepAwaiter::await_resume() {
    throwIfCancelledBeforeStart();
    suspension_->disarm();
    if (suspension_->reason() == WakeReason::Cancelled) {
        scheduler_->cancelTimer(timer_);
        throw CancelledError();
    }
}

}  // namespace nalvo::detail
