/*
 * Checks which text and error flag the status line holds after informational messages, errors,
 * cancellations and a closed banner. Each test calls showStatus, showErrorMessage or showError on
 * an AppState, moves the scheduler's time by hand and reads the observable properties back.
 * Dismissals are tasks on that scheduler, so a message can only expire when a test advances it.
 * The last two tests also capture the log, because an error banner writes a line there and a
 * cancellation must not.
 */
#include "base/CancelledError.h"
#include "base/Sleep.h"
#include "gmail/GmailAPIError.h"
#include "gmail/HTTPClient.h"
#include "support/LogCapture.h"

#include "AppStateFixture.h"
#include "support/PropertyWriter.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>

namespace nalvo::state {
namespace {

using namespace std::chrono_literals;
using testing::AppStateFixture;

class StatusLine : public AppStateFixture {
protected:
    void SetUp() override { make(); }

    std::optional<std::string> shown() const { return state->statusLine().statusMessage.get(); }
};

// An informational text stays exactly 5 seconds after the latest call, whatever
// came before; the earlier, cancelled dismissal does nothing.
TEST_F(StatusLine, InformationClearsFiveSecondsAfterTheLatestCall) {
    // Both cases run on the same state, one after the other. The second starts from an empty line
    // because the first ends by checking that its message is gone.
    struct Case {
        const char* name;
        const char* first;
        const char* second;
    };
    for (const Case& c : {Case{"another text", "Archived", "Moved to Trash"}, Case{"the same text", "Archived", "Archived"}}) {
        SCOPED_TRACE(c.name);
        state->statusLine().showStatus(c.first);
        scheduler.advance(3s);
        state->statusLine().showStatus(c.second);
        // The first call is at 0 s and the second at 3 s, so the text is due to go at 8 s. This
        // step stops at 7.999 s, well past the 5 s at which the first dismissal would have fired
        // had it stayed alive.
        scheduler.advance(4999ms);
        EXPECT_EQ(shown(), c.second);
        EXPECT_FALSE(state->statusLine().statusIsError.get());
        scheduler.advance(1ms);
        EXPECT_EQ(shown(), std::nullopt);
        EXPECT_FALSE(state->statusLine().statusIsError.get());
    }
}

TEST_F(StatusLine, AnErrorStaysAndIsNeverClearedByAnEarlierDismissal) {
    state->statusLine().showStatus("Archived");
    scheduler.advance(2s);
    state->statusLine().showErrorMessage("Failed to trash 2 message(s)");
    // Passes the 5 s mark at which the dismissal of "Archived" would have come due, and runs far
    // beyond any 5 seconds counted from the error itself.
    scheduler.advance(60s);
    EXPECT_EQ(shown(), "Failed to trash 2 message(s)");
    EXPECT_TRUE(state->statusLine().statusIsError.get());

    // "Message sent" as an error is no sent animation.
    state->statusLine().showErrorMessage("Message sent");
    // The text alone does not decide: the same words count as a sent message only once showStatus
    // has cleared the error flag.
    EXPECT_FALSE(state->statusLine().showsMessageSentStatus());
    state->statusLine().showStatus("Message sent");
    EXPECT_TRUE(state->statusLine().showsMessageSentStatus());
}

// The user closes the banner; the same text shown again a second later lives its
// own full 5 seconds, not the rest of the first one's.
TEST_F(StatusLine, AClosedBannerShownAgainGetsItsOwnFiveSeconds) {
    state->statusLine().showStatus("Archived");
    PropertyWriter::set(state->statusLine().statusMessage, std::nullopt);  // the banner's close button
    scheduler.advance(1s);
    state->statusLine().showStatus("Archived");
    // Now 5.5 s after the first message, so a leftover dismissal from it would already have
    // cleared the banner. The second one was shown at 1 s and is due at 6 s.
    scheduler.advance(4500ms);
    EXPECT_EQ(shown(), "Archived");
    scheduler.advance(500ms);
    EXPECT_EQ(shown(), std::nullopt);
}

// Swallowing the cancellation lets the coroutine go on inside a cancelled task. The error it then
// reports is a genuine HTTP 500, so only the state of the task can be the reason for staying
// silent. The AppState is held by reference and must outlive the task.
Task<void> reportFromCancelledTask(AppState& state) {
    // Waits to be cancelled, then reports a real failure as an operation would.
    try {
        co_await sleepFor(std::chrono::hours(1));
    } catch (const CancelledError&) {
    }
    state.statusLine().showError(std::make_exception_ptr(gmail::GmailAPIError::httpError(500, "boom")));
}

// Cancellations change nothing: not the banner, not its dismissal, not the log.
TEST_F(StatusLine, CancellationsAreSilent) {
    test::LogCapture logs;
    state->statusLine().showStatus("Archived");
    // Keeps the task handle so that the checks below can tell a dismissal left alone from one that
    // was cancelled or replaced.
    const auto dismissal = state->statusLine().statusDismissTask.get();

    state->statusLine().showError(std::make_exception_ptr(CancelledError()));
    // libcurl gives this code when a callback stops the transfer, so a network error carrying it
    // counts as a cancellation too.
    state->statusLine().showError(std::make_exception_ptr(gmail::NetworkError(CURLE_ABORTED_BY_CALLBACK, "aborted")));
    TaskHandle task = spawn(scheduler, reportFromCancelledTask(*state));
    task.cancel();
    scheduler.runPending();
    ASSERT_TRUE(task.isDone());

    EXPECT_EQ(shown(), "Archived");
    EXPECT_FALSE(state->statusLine().statusIsError.get());
    EXPECT_EQ(state->statusLine().statusDismissTask.get(), dismissal);
    EXPECT_FALSE(dismissal->isCancelled());
    EXPECT_FALSE(logs.contains("error banner"));
    // No time has passed since showStatus, so the untouched dismissal comes due exactly here.
    scheduler.advance(5s);
    EXPECT_EQ(shown(), std::nullopt);
}

TEST_F(StatusLine, AnErrorShowsItsSentenceAfterTheContextAndLogsWithoutIt) {
    test::LogCapture logs;
    state->statusLine().showStatus("Archived");
    // Longer than the 400 characters of the error's description that the log line keeps, so the
    // cut is really exercised.
    const std::string body(1000, 'x');
    state->statusLine().showError(std::make_exception_ptr(gmail::GmailAPIError::httpError(404, body)), "Failed to load body");

    EXPECT_EQ(shown(), "Failed to load body: That message no longer exists in Gmail.");
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    // The error cancels the dismissal of "Archived", but the property still holds that cancelled
    // task.
    EXPECT_TRUE(state->statusLine().statusDismissTask.get()->isCancelled());

    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, log::Level::Default);
    EXPECT_EQ(lines[0].category, "sync");
    const std::string description = gmail::GmailAPIError::httpError(404, body).what();
    EXPECT_EQ(lines[0].message,
              "error banner That message no longer exists in Gmail. from: " + description.substr(0, 400));

    // Without a context, the sentence alone.
    state->statusLine().showError(std::make_exception_ptr(gmail::GmailAPIError::httpError(404, "")));
    EXPECT_EQ(shown(), "That message no longer exists in Gmail.");
}

}  // namespace
}  // namespace nalvo::state
