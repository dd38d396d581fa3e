/*
 * Builds the sign-in failures through named factories, one for each kind, so that a kind and its
 * user-facing sentence are paired in one place. The constructor is private, so a new kind needs a
 * factory here as well as an enum value.
 */
#include "gmail/AuthError.h"

namespace nalvo::gmail {

// The sentence names the actual address first, but the constructor takes expected before actual.
// Both are strings, so swapping them would still compile and give expected() and actual() the
// wrong addresses.
AuthError AuthError::accountEmailMismatch(const std::string& expected, const std::string& actual) {
    return AuthError(Kind::accountEmailMismatch,
                     "Signed in as " + actual + ", but this account is " + expected +
                         ". Try again with the correct Google account.",
                     expected, actual);
}

AuthError AuthError::noWindow() { return AuthError(Kind::noWindow, "No window available for sign-in"); }

AuthError AuthError::missingResult() {
    return AuthError(Kind::missingResult, "Google sign-in did not return a result");
}

AuthError AuthError::missingEmail() { return AuthError(Kind::missingEmail, "Google account email was missing"); }

AuthError AuthError::missingTokens() {
    return AuthError(Kind::missingTokens,
                     "This account needs to sign in again. Use Reconnect Google Account in Settings > Accounts.");
}

AuthError AuthError::accountAlreadyConnected() {
    return AuthError(Kind::accountAlreadyConnected, "That Google account is already connected");
}

AuthError AuthError::missingRefreshToken() {
    return AuthError(Kind::missingRefreshToken, "Refresh token was missing for this account");
}

AuthError AuthError::sessionExpired() {
    return AuthError(Kind::sessionExpired, "Your Google session expired. Reconnect this account in Settings.");
}

AuthError AuthError::signInUnavailable() {
    return AuthError(Kind::signInUnavailable, "Google sign-in is temporarily unavailable. Try again shortly.");
}

}  // namespace nalvo::gmail
