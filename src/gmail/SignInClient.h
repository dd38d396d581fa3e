#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/Instant.h"
#include "base/Scheduler.h"
#include "base/Task.h"
#include "gmail/HTTPClient.h"
#include "gmail/OAuthProtocol.h"
#include "gmail/OAuthSettings.h"

namespace nalvo::gmail {

// Shows the authorization address to the user, in a browser. Throws SignInError
// (browserUnavailable) when it cannot.
using BrowserOpener = std::function<void(const std::string& url)>;

// Opens the address in the desktop's default web browser.
BrowserOpener systemBrowserOpener();

// The user a browser sign-in produced.
struct SignedInUser {
    std::optional<GoogleUserProfile> profile;
    std::string accessToken;
    std::optional<Instant> accessTokenExpiry;
    std::string refreshToken;  // empty when Google gave none
};

// OAuth 2.0 sign-in for installed apps: the authorization request opens in the
// browser; Google redirects to a listener on 127.0.0.1 (a fresh port each time); the
// code is exchanged at the token endpoint with PKCE (S256) proof, and the profile is
// read from the user-information endpoint. Offline access with forced consent, so
// every sign-in brings a refresh token.
//
// Keeps no signed-in user between calls. Must outlive its tasks.
class SignInClient {
public:
    SignInClient(Scheduler& scheduler, const HTTPClient& http, OAuthSettings settings,
                 OAuthCredentialsProvider credentials);

    // Scheduler thread. Waits at most settings.browserTimeout (on the scheduler's
    // clock) for the browser; answers with another state are refused by the listener
    // and the wait goes on. Throws SignInError (declined, timed out, Google's error),
    // AuthError::missingResult (our redirect without a code), NetworkError,
    // DecodingError, CancelledError when the task is cancelled, and whatever the
    // credentials provider throws.
    Task<SignedInUser> signIn(BrowserOpener presenting, std::optional<std::string> loginHint);

    const OAuthSettings& settings() const { return settings_; }

private:
    Scheduler& scheduler_;
    const HTTPClient& http_;
    OAuthSettings settings_;
    OAuthCredentialsProvider credentials_;
};

}  // namespace nalvo::gmail
