/*
 * Checks how a caught error becomes the one sentence shown to the user, and how cancellations are
 * told apart from failures. Errors are packed into exception pointers by small helpers and run
 * through a table that pairs each with its expected text. Rows carrying two hints at once pin down
 * which hint wins, so changing the order of tests inside the mapping shows up here. Two further
 * tests cover the cancellation checks: one reads plain text, the other takes an exception pointer.
 */
#include "gmail/UserFacingError.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/CancelledError.h"
#include "gmail/AuthError.h"
#include "gmail/DecodingError.h"
#include "gmail/GmailAPIError.h"
#include "gmail/GoogleAuthServiceError.h"
#include "gmail/HTTPClient.h"
#include "gmail/SignInError.h"
#include "gmail/TokenStoreError.h"

namespace nalvo::gmail {
namespace {

// Each of these five sentences is expected by at least two rows of the table below, so a change of
// wording is made here once.
const std::string kRateLimit = "Gmail rate limit reached. Wait a moment and try again.";
const std::string kDenied = "Gmail access was denied. Try signing in again or check account permissions.";
const std::string kUnavailable = "Gmail is temporarily unavailable. Try again shortly.";
const std::string kSessionExpired = "Your Google session expired. Reconnect this account in Settings.";
const std::string kSignInCancelled = "Sign-in was cancelled.";

// The argument is taken by value and stored under its static type. Pass the concrete error: one
// handed over through a base reference would be sliced to that base, and the mapping would no
// longer see its real type.
template <class Error>
std::exception_ptr thrown(Error error) {
    return std::make_exception_ptr(std::move(error));
}

// Provokes a real parse failure, so the table holds exactly the exception type the JSON library
// throws and not an imitation of it.
std::exception_ptr jsonError() {
    try {
        // The text stops after the colon, where a value has to follow, so parse throws.
        const auto parsed = nlohmann::json::parse("{\"id\":");
        // Reached only if the parser accepts the text; the table loop then stops on the null
        // pointer.
        return nullptr;
    } catch (...) {
        // Keeps the exception alive past the end of the handler, which is why it can be returned.
        return std::current_exception();
    }
}

// An error type written after the table, slotting in through the extension point.
class ProfileImportError : public std::runtime_error, public UserFacingError {
public:
    // The what() text names "refresh" on purpose: in other rows that word leads to the
    // session-expired sentence. If errorDescription() were not preferred, the row using this type
    // could not get its own sentence.
    explicit ProfileImportError(std::string sentence) : std::runtime_error("import failed: refresh"), sentence_(std::move(sentence)) {}
    std::string errorDescription() const override { return sentence_; }

private:
    // Held apart from the what() text so that the two differ and the test can tell which one was
    // used.
    std::string sentence_;
};

// The rows cover the choice by type, by HTTP status, by curl code and by words in the text,
// together with the order among them.
TEST(UserFacingError, TurnsEveryKindOfErrorIntoItsSentence) {
    struct ErrorCase {
        // Shown by SCOPED_TRACE when a row fails; it plays no part in the check.
        const char* name;
        std::exception_ptr error;
        std::string expected;
    };
    // Several rows exist for precedence. A 403 alone means denied, but with ADMIN_POLICY_ENFORCED
    // in its body it gives the admin sentence, and with userRateLimitExceeded the rate limit one.
    // The status ranges are tested at their edges: 500 and 599 are unavailable, while 499 and 600
    // fall to the numbered sentence. A host that can't be resolved keeps its text unless that text
    // mentions the token refresh.
    const ErrorCase cases[] = {
        {"admin policy in any error", thrown(SignInError::failed("admin_policy_enforced")),
         "This Google Workspace account blocked the requested Gmail permission. The Workspace admin may need to "
         "trust this OAuth app in Google Admin Console > Security > API controls."},
        {"admin policy beats the Gmail status", thrown(GmailAPIError::httpError(403, "ADMIN_POLICY_ENFORCED")),
         "This Google Workspace account blocked the requested Gmail permission. The Workspace admin may need to "
         "trust this OAuth app in Google Admin Console > Security > API controls."},
        {"cancelled sign-in", thrown(SignInError::cancelled()), kSignInCancelled},
        {"canceled Sign-In in other letter case", thrown(std::runtime_error("The user CANCELED the SIGN-IN flow")),
         kSignInCancelled},
        {"cancelled without sign-in words", thrown(std::runtime_error("Operation cancelled")), "Operation cancelled"},
        {"429 with an empty body", thrown(GmailAPIError::httpError(429, "")), kRateLimit},
        {"403 naming userRateLimitExceeded",
         thrown(GmailAPIError::httpError(403, R"({"error":{"errors":[{"reason":"userRateLimitExceeded"}]}})")),
         kRateLimit},
        {"403 with another body", thrown(GmailAPIError::httpError(403, "insufficientPermissions")), kDenied},
        {"401", thrown(GmailAPIError::httpError(401, "")), kDenied},
        {"invalid response", thrown(GmailAPIError::invalidResponse()),
         "Gmail returned an unexpected response. Check your network connection and try again."},
        {"404", thrown(GmailAPIError::httpError(404, "Not Found")), "That message no longer exists in Gmail."},
        {"500", thrown(GmailAPIError::httpError(500, "")), kUnavailable},
        {"599", thrown(GmailAPIError::httpError(599, "")), kUnavailable},
        {"400", thrown(GmailAPIError::httpError(400, "")), "Gmail API error (400). Try again."},
        {"499", thrown(GmailAPIError::httpError(499, "")), "Gmail API error (499). Try again."},
        {"600", thrown(GmailAPIError::httpError(600, "")), "Gmail API error (600). Try again."},
        {"Gmail body mentioning refresh keeps the status sentence",
         thrown(GmailAPIError::httpError(400, "refresh")), "Gmail API error (400). Try again."},
        {"aborted transfer keeps its text", thrown(NetworkError(CURLE_ABORTED_BY_CALLBACK, "Callback aborted")),
         "Callback aborted"},
        {"could not connect", thrown(NetworkError(CURLE_COULDNT_CONNECT, "Failed to connect")),
         "Network unavailable. Check your connection and try again."},
        {"connection lost", thrown(NetworkError(CURLE_RECV_ERROR, "Connection reset by peer")),
         "Network unavailable. Check your connection and try again."},
        {"cannot find host keeps its text",
         thrown(NetworkError(CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: gmail.googleapis.com")),
         "Could not resolve host: gmail.googleapis.com"},
        {"cannot find host mentioning refresh",
         thrown(NetworkError(CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host during the token refresh")),
         kSessionExpired},
        {"timed out", thrown(NetworkError(CURLE_OPERATION_TIMEDOUT, "Operation timed out")),
         "The request timed out. Try again."},
        {"other transfer failure keeps its text",
         thrown(NetworkError(CURLE_PEER_FAILED_VERIFICATION, "SSL peer certificate was not OK")),
         "SSL peer certificate was not OK"},
        {"other transfer failure mentioning refresh",
         thrown(NetworkError(CURLE_SSL_CONNECT_ERROR, "TLS failed during token refresh")), kSessionExpired},
        {"JSON error", jsonError(), "Gmail returned an unexpected response. Try again or check account permissions."},
        {"wire record decoding error", thrown(DecodingError("GmailMessageDTO.id: missing")),
         "Gmail returned an unexpected response. Try again or check account permissions."},
        {"session expired keeps its text", thrown(AuthError::sessionExpired()), kSessionExpired},
        {"missing tokens keeps its text", thrown(AuthError::missingTokens()),
         "This account needs to sign in again. Use Reconnect Google Account in Settings > Accounts."},
        {"auth error naming refresh keeps its text", thrown(AuthError::missingRefreshToken()),
         "Refresh token was missing for this account"},
        {"failed token refresh", thrown(GoogleAuthServiceError(GoogleAuthServiceError::refreshFailed, "Token refresh failed")),
         kSessionExpired},
        {"invalid_grant from the server",
         thrown(GoogleAuthServiceError(GoogleAuthServiceError::refreshFailed, R"({"error":"invalid_grant"})")),
         kSessionExpired},
        {"token expired or revoked", thrown(std::runtime_error("Token has been expired or revoked.")), kSessionExpired},
        {"keyring error keeps its text", thrown(TokenStoreError::invalidData()), "Keyring data could not be decoded"},
        {"extension type uses its own sentence", thrown(ProfileImportError("That file is no profile export.")),
         "That file is no profile export."},
        {"anything else keeps its text", thrown(std::runtime_error("The database file could not be opened.")),
         "The database file could not be opened."},
        {"something that is no std::exception", std::make_exception_ptr(42), "The operation couldn't be completed."},
    };
    for (const auto& c : cases) {
        // Without the row name a failure would point at the same source line for every row.
        SCOPED_TRACE(c.name);
        // ASSERT leaves the whole test, so a null pointer here also ends the check of the rows
        // after it.
        ASSERT_TRUE(c.error);
        EXPECT_EQ(userFacingErrorMessage(c.error), c.expected);
    }

    // The reference form gives the same sentence.
    EXPECT_EQ(userFacingErrorMessage(GmailAPIError::httpError(429, "")), kRateLimit);
}

// Two things are needed together: "canceled" or "cancelled" in either letter case, and a hint of
// sign-in such as "Sign-in", "OAuth" or "google". The two false cases each have just one of them.
TEST(UserFacingError, RecognisesCancelledSignIn) {
    EXPECT_TRUE(isCancelledSignIn("Sign-in was canceled"));
    EXPECT_TRUE(isCancelledSignIn("OAuth flow CANCELLED"));
    EXPECT_TRUE(isCancelledSignIn("google: cancelled"));
    EXPECT_FALSE(isCancelledSignIn("Operation cancelled"));
    EXPECT_FALSE(isCancelledSignIn("Sign-in failed"));
}

// Decides what callers may skip silently, so a wrong true would hide an error from the user.
TEST(UserFacingError, RecognisesCancellation) {
    EXPECT_TRUE(isCancellationError(std::make_exception_ptr(CancelledError())));
    EXPECT_TRUE(isCancellationError(std::make_exception_ptr(NetworkError(CURLE_ABORTED_BY_CALLBACK, "aborted"))));
    // Also a NetworkError, so the curl code must decide and not the type alone.
    EXPECT_FALSE(isCancellationError(std::make_exception_ptr(NetworkError(CURLE_OPERATION_TIMEDOUT, "timed out"))));
    EXPECT_FALSE(isCancellationError(std::make_exception_ptr(SignInError::cancelled())))
        << "a cancelled sign-in is shown, not skipped";
    // An int is not a std::exception; it must be answered with false and not escape as a throw.
    EXPECT_FALSE(isCancellationError(std::make_exception_ptr(42)));
    // Rethrowing a null exception_ptr is undefined, so the empty pointer has to be ruled out
    // before its content is looked at.
    EXPECT_FALSE(isCancellationError(std::exception_ptr()));
}

}  // namespace
}  // namespace nalvo::gmail
