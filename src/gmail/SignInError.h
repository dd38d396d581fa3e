#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

#include "gmail/UserFacingError.h"

namespace nalvo::gmail {

// A failure of the browser sign-in itself (before Nalvo has an account). what() is the
// sentence shown to the user; the cancelled kinds say "sign-in ... cancelled", which the
// error display shows as a cancelled sign-in.
class SignInError : public std::runtime_error, public UserFacingError {
public:
    enum class Kind {
        cancelled,           // the user declined in the browser
        timedOut,            // the browser did not come back in time
        failed,              // Google answered the redirect or the code exchange with an error
        browserUnavailable,  // no browser could be opened
        listenerFailed,      // no loopback port for the redirect
    };

    static SignInError cancelled();
    // Names the time the sign-in waited ("5 minutes", "90 seconds").
    static SignInError timedOut(std::chrono::seconds waited);
    // `reason` is Google's OAuth error code (or "HTTP <status>"); never a token.
    static SignInError failed(const std::string& reason);
    static SignInError browserUnavailable(const std::string& reason);
    static SignInError listenerFailed();

    Kind kind() const noexcept { return kind_; }
    std::string errorDescription() const override { return what(); }

private:
    SignInError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

    Kind kind_;
};

}  // namespace nalvo::gmail
