#pragma once

#include "base/Scheduler.h"
#include "base/Task.h"
#include "state/Property.h"
#include "state/TaskProperty.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace nalvo::state {

// The status line: the one place the state object's operations tell the user what
// happened. An informational text clears itself after 5 seconds unless replaced; an
// error stays until replaced or closed. Cancellations are silent. Main thread only.
class StatusLine {
public:
    // `scheduler`: the main thread's; must outlive the object.
    explicit StatusLine(Scheduler* scheduler) : scheduler_(scheduler) {}
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    Property<std::optional<std::string>> statusMessage;
    Property<bool> statusIsError{false};
    TaskProperty statusDismissTask;

    void showStatus(std::string text);
    void showError(std::exception_ptr error, const std::optional<std::string>& context = std::nullopt);
    void showErrorMessage(std::string text);
    // The user closed the status line.
    void dismissStatus();
    // The dismissal of an informational text: after 5 seconds it clears the line,
    // only while that same text is still shown as information.
    Task<void> scheduleStatusDismiss(std::string text);
    bool showsMessageSentStatus() const;

private:
    friend class AppState;  // shows the database's open error from the start

    Scheduler* scheduler_;
    // Work posted to the main loop checks this before touching the object.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace nalvo::state
