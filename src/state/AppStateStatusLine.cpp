// The status line: errors stay until replaced, informational texts clear themselves.

#include "state/AppState.h"

#include "base/Log.h"
#include "base/SuspendAwareSleep.h"
#include "gmail/UserFacingError.h"

#include <chrono>

namespace nalvo::state {

namespace {
constexpr auto kStatusDismissDelay = std::chrono::seconds(5);
}

void AppState::showError(std::exception_ptr error, const std::optional<std::string>& context) {
    if (!error || gmail::isCancellationError(error)) return;
    replaceTask(statusDismissTask, std::nullopt);
    std::string text = gmail::userFacingErrorMessage(error);
    if (context) text = *context + ": " + text;
    log::notice(logCategory, "error banner " + text + " from: " + context.value_or("sync"));
    statusMessage.set(text);
    statusIsError.set(true);
}

void AppState::showStatus(std::string text) {
    replaceTask(statusDismissTask, std::nullopt);
    statusMessage.set(text);
    statusIsError.set(false);
    replaceTask(statusDismissTask, spawn(*scheduler_, scheduleStatusDismiss(std::move(text))));
}

Task<void> AppState::scheduleStatusDismiss(std::string text) {
    const std::weak_ptr<int> alive = lifetime_;
    co_await sleepCountingSuspend(kStatusDismissDelay);  // a cancelled task ends here
    if (alive.expired()) co_return;
    // A newer status or an error shown meanwhile stays.
    if (statusMessage.get() == text && !statusIsError.get()) statusMessage.set(std::nullopt);
}

}  // namespace nalvo::state
