#pragma once

#include <exception>
#include <string>
#include <string_view>

// The one place where a failure becomes the sentence shown in the status line.
// Pure functions, callable from any thread.
namespace nalvo::gmail {

// Extension point for error types written after this table: an error that derives
// from UserFacingError (besides std::exception) is shown with its own
// errorDescription(), like a sign-in AuthError, once the admin-policy and
// cancelled-sign-in tests have not matched. Types that do not derive from it are
// judged by their what() (session expiry wording, else passed through as it stands).
class UserFacingError {
public:
    virtual ~UserFacingError() = default;
    virtual std::string errorDescription() const = 0;
};

// The sentence for any error. Never fails; an unrecognised error keeps its own
// description. Callers skip cancellations (isCancellationError) before calling.
std::string userFacingErrorMessage(const std::exception& error);
std::string userFacingErrorMessage(std::exception_ptr error);

// True when the text reports a sign-in the user cancelled: it names "cancelled" or
// "canceled" and also "sign", "oauth" or "google" (any letter case).
bool isCancelledSignIn(std::string_view description);

// True for a cancelled task (nalvo::CancelledError) or a transfer aborted by
// cancellation; such failures are never reported.
bool isCancellationError(const std::exception& error);
bool isCancellationError(std::exception_ptr error);

}  // namespace nalvo::gmail
