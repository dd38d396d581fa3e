// The status line: the one place the state object's operations tell the user what
// happened.

#include "state/AppState.h"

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

std::string descriptionOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}

// Cut at a character boundary so the log never carries half a UTF-8 sequence.
std::string cutToLength(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace

void AppState::showStatus(std::string text) {
    if (const auto& pending = statusDismissTask.get()) pending->cancel();
    statusMessage.set(text);
    statusIsError.set(false);
    statusDismissTask.set(spawn(*scheduler_, scheduleStatusDismiss(std::move(text))));
}

Task<void> AppState::scheduleStatusDismiss(std::string text) {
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

void AppState::showError(std::exception_ptr error, const std::optional<std::string>& context) {
    if (!error || gmail::isCancellationError(error) || callingTaskIsCancelled()) return;
    if (const auto& pending = statusDismissTask.get()) pending->cancel();
    const std::string sentence = gmail::userFacingErrorMessage(error);
    log::notice(logCategory, "error banner " + sentence + " from: " +
                                 cutToLength(descriptionOf(error), kLoggedDescriptionLength));
    statusMessage.set(context ? *context + ": " + sentence : sentence);
    statusIsError.set(true);
}

void AppState::showErrorMessage(std::string text) {
    if (const auto& pending = statusDismissTask.get()) pending->cancel();
    statusMessage.set(std::move(text));
    statusIsError.set(true);
}

bool AppState::showsMessageSentStatus() const {
    return statusMessage.get() == "Message sent" && !statusIsError.get();
}

}  // namespace nalvo::state
