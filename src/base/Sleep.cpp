#include "base/Sleep.h"

namespace nalvo::detail {

void SleepAwaiter::await_resume() {
    if (cancelledBeforeStart_) throw CancelledError();
    suspension_->disarm();
    if (suspension_->reason() == WakeReason::Cancelled) {
        scheduler_->cancelTimer(timer_);
        throw CancelledError();
    }
}

}  // namespace nalvo::detail
