// The status line: the one place the state object's operations tell the user what
// happened.

#include "state/StatusLine.h"

#include "state/AppState.h"

#include "base/ErrorText.h"
#include "base/CancelledError.h"
#include "base/Log.h"
#include "base/SuspendAwareSleep.h"
#include "base/TaskState.h"
#include "gmail/UserFacingError.h"

#include <chrono>

namespace nalvo::state {

namespace {

constexpr auto kStatusLifetime = std::chrono::seconds(5);
constexpr std::size_t kLoggedDescriptionLength = 400;

// A real failure reported by an operation whose own task was cancelled is dropped,
// like the cancellation itself.
bool callingTaskIsCancelled() {
    detail::TaskState* task = detail::currentTask();
    return task && task->stop.stop_requested();
}

}  // namespace

void StatusLine::showStatus(std::string text) {
    if (const auto& pending = statusDismissTask.get()) pending->cancel();
    statusMessage.set(text);
    statusIsError.set(false);
    statusDismissTask.set(spawn(*scheduler_, scheduleStatusDismiss(std::move(text))));
}

Task<void> StatusLine::scheduleStatusDismiss(std::string text) {
    // Taken before the first suspension, while the object is certainly alive.
    std::weak_ptr<int> alive = lifetime_;
    // The 5 seconds go on while the computer sleeps.
    co_await sleepCountingSuspend(kStatusLifetime);
    if ((co_await currentStopToken()).stop_requested() || alive.expired()) co_return;
    if (statusMessage.get() == text && !statusIsError.get()) {
        statusMessage.set(std::nullopt);
        statusIsError.set(false);
    }
}

void StatusLine::showError(std::exception_ptr error, const std::optional<std::string>& context) {
    if (!error || gmail::isCancellationError(error) || callingTaskIsCancelled()) return;
    if (const auto& pending = statusDismissTask.get()) pending->cancel();
    const std::string sentence = gmail::userFacingErrorMessage(error);
    log::notice(AppState::logCategory, "error banner " + sentence + " from: " +
                                 cutAtCharacter(describeError(error), kLoggedDescriptionLength));
    statusMessage.set(context ? *context + ": " + sentence : sentence);
    statusIsError.set(true);
}

void StatusLine::showErrorMessage(std::string text) {
    if (const auto& pending = statusDismissTask.get()) pending->cancel();
    statusMessage.set(std::move(text));
    statusIsError.set(true);
}

bool StatusLine::showsMessageSentStatus() const {
    return statusMessage.get() == "Message sent" && !statusIsError.get();
}

void StatusLine::dismissStatus() {
    statusMessage.set(std::nullopt);
    statusIsError.set(false);
}

}  // namespace nalvo::state
