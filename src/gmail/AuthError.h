#pragma once

#include <stdexcept>
#include <string>

#include "gmail/UserFacingError.h"

namespace nalvo::gmail {

// A sign-in or token failure. what() is the sentence shown to the user.
class AuthError : public std::runtime_error, public UserFacingError {
public:
    enum class Kind {
        accountEmailMismatch,
        noWindow,
        missingResult,
        missingEmail,
        missingTokens,
        accountAlreadyConnected,
        missingRefreshToken,
        sessionExpired,
        // Google's sign-in answered with a server error, or not at all: passing.
        signInUnavailable,
    };

    static AuthError accountEmailMismatch(const std::string& expected, const std::string& actual);
    static AuthError noWindow();
    static AuthError missingResult();
    static AuthError missingEmail();
    static AuthError missingTokens();
    static AuthError accountAlreadyConnected();
    static AuthError missingRefreshToken();
    static AuthError sessionExpired();
    static AuthError signInUnavailable();

    Kind kind() const noexcept { return kind_; }
    std::string errorDescription() const override { return what(); }
    // The addresses of accountEmailMismatch; empty for the other kinds.
    const std::string& expected() const noexcept { return expected_; }
    const std::string& actual() const noexcept { return actual_; }

private:
    AuthError(Kind kind, const std::string& description, std::string expected = {}, std::string actual = {})
        : std::runtime_error(description), kind_(kind), expected_(std::move(expected)), actual_(std::move(actual)) {}

    Kind kind_;
    std::string expected_;
    std::string actual_;
};

}  // namespace nalvo::gmail
