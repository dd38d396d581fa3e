/*
 * Builds the sign-in errors, each pairing a Kind for code to branch on with a complete sentence
 * for what().
 */
#include "gmail/SignInError.h"

namespace nalvo::gmail {

SignInError SignInError::cancelled() { return SignInError(Kind::cancelled, "Google sign-in was cancelled."); }

SignInError SignInError::timedOut(std::chrono::seconds waited) {
    // Whole minutes are named as minutes, anything else as seconds: 300 gives "5 minutes", 60 "1
    // minute" and 90 "90 seconds". The check for seconds > 0 makes zero read "0 seconds", since 0
    // % 60 is also 0.
    const auto seconds = waited.count();
    const std::string span = seconds % 60 == 0 && seconds > 0
                                 ? std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes")
                                 : std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    return SignInError(Kind::timedOut,
                       "Google sign-in was cancelled because it was not finished in the browser within " + span + ".");
}

SignInError SignInError::failed(const std::string& reason) {
    return SignInError(Kind::failed, "Google sign-in failed: " + reason);
}

SignInError SignInError::browserUnavailable(const std::string& reason) {
    return SignInError(Kind::browserUnavailable, "Could not open a web browser for Google sign-in: " + reason);
}

SignInError SignInError::listenerFailed() {
    return SignInError(Kind::listenerFailed, "Could not prepare Google sign-in: no local port is available.");
}

}  // namespace nalvo::gmail
