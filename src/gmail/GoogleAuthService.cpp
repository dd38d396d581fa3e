/*
 * Runs Google sign-in for mail accounts and supplies access tokens that have not run out. signIn
 * and reconnect both get a user from signInClient_, check its email address, turn it into
 * AuthTokens and save those under an account id. validAccessToken later loads them by that id and,
 * when they are near expiry, gets new ones from refreshTokens and saves them. Token store and
 * network work is handed to background and awaited; failures leave as exceptions.
 */
#include "gmail/GoogleAuthService.h"

#include <glib.h>

#include "base/Background.h"
#include "base/Log.h"
#include "gmail/AuthError.h"
#include "gmail/GoogleAuthServiceError.h"
#include "gmail/UTF8Text.h"

namespace nalvo::gmail {

namespace {

constexpr auto refreshMargin = std::chrono::seconds(60);
constexpr auto assumedLifetime = std::chrono::seconds(3600);

std::string lowercased(const std::string& text) {
    gchar* lower = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
    std::string result = lower != nullptr ? lower : text;
    g_free(lower);
    return result;
}

}  // namespace

// signInClient_ gets the members because the parameters are already moved from; settings_ and
// credentials_ must therefore be declared before it.
GoogleAuthService::GoogleAuthService(Scheduler& scheduler, const HTTPClient& http, TokenStore& tokenStore,
                                     OAuthSettings settings, OAuthCredentialsProvider credentials)
    : scheduler_(scheduler),
      http_(http),
      tokenStore_(tokenStore),
      settings_(std::move(settings)),
      credentials_(std::move(credentials)),
      signInClient_(scheduler, http, settings_, credentials_) {}

Instant GoogleAuthService::now() const {
    return Instant(std::chrono::time_point_cast<Instant::Duration>(scheduler_.clock().wallNow()));
}

Task<SignInResult> GoogleAuthService::signIn(BrowserOpener presenting, std::set<std::string> existingEmails) {
    if (!presenting) {
        throw AuthError::noWindow();
    }
    const SignedInUser user = co_await signInClient_.signIn(std::move(presenting), std::nullopt);
    if (!user.profile || !user.profile->email) {
        throw AuthError::missingEmail();
    }
    // Only the new address is lowercased, so existingEmails must already hold lowercase addresses
    // to match.
    if (existingEmails.contains(lowercased(*user.profile->email))) {
        throw AuthError::accountAlreadyConnected();
    }
    // Throws when there is no refresh token, before an account is built or anything is saved.
    const AuthTokens newTokens = tokens(user);

    model::MailAccount account;
    account.id = UUID::random();
    account.email = *user.profile->email;
    account.displayName = user.profile->name;
    account.colorName = "blue";
    account.provider = "gmail";
    account.createdAt = now();
    account.sortOrder = 0;
    account.includeInUnifiedInbox = true;
    account.googleContactsEnabled = false;
    account.signatureOnReplies = false;

    const UUID id = account.id;
    // newTokens stays in this coroutine's frame while the save is awaited, so the lambda can take
    // it by reference. The account itself is not stored here; the caller gets it with the id its
    // tokens are under.
    co_await background([this, &newTokens, id] { tokenStore_.saveTokens(newTokens, id); });
    co_return SignInResult{std::move(account), newTokens};
}

Task<AuthTokens> GoogleAuthService::reconnect(BrowserOpener presenting, UUID accountID, std::string expectedEmail) {
    if (!presenting) {
        throw AuthError::noWindow();
    }
    // Our sign-in client keeps no user between calls, so there is nothing to sign out.
    const SignedInUser user = co_await signInClient_.signIn(std::move(presenting), expectedEmail);
    if (!user.profile || !user.profile->email) {
        throw AuthError::missingEmail();
    }
    // Compared even though expectedEmail was passed to the sign-in: saving another mailbox's
    // tokens under accountID would tie the account to the wrong mail.
    if (lowercased(*user.profile->email) != lowercased(expectedEmail)) {
        throw AuthError::accountEmailMismatch(expectedEmail, *user.profile->email);
    }
    const AuthTokens newTokens = tokens(user);
    co_await background([this, &newTokens, accountID] { tokenStore_.saveTokens(newTokens, accountID); });
    co_return newTokens;
}

AuthTokens GoogleAuthService::tokens(const SignedInUser& user) const {
    if (user.refreshToken.empty()) {
        throw AuthError::missingRefreshToken();
    }
    // Without a reported expiry the token is taken to last 3600 seconds from now.
    return AuthTokens{user.accessToken, user.refreshToken, user.accessTokenExpiry.value_or(now() + assumedLifetime)};
}

Task<std::string> GoogleAuthService::validAccessToken(UUID accountID) {
    const std::optional<AuthTokens> stored =
        co_await background([this, accountID] { return tokenStore_.loadTokens(accountID); });
    if (!stored) {
        throw AuthError::missingTokens();
    }
    // The remaining time must exceed 60 seconds: with 61 left the stored token is returned, with
    // exactly 60 it is refreshed.
    if (stored->expiration > now() + refreshMargin) {
        co_return stored->accessToken;
    }
    const AuthTokens fresh = co_await refreshTokens(*stored);
    // Saved before returning, since the refresh token may have changed and the next call loads it
    // from the store.
    co_await background([this, &fresh, accountID] { tokenStore_.saveTokens(fresh, accountID); });
    co_return fresh.accessToken;
}

Task<AuthTokens> GoogleAuthService::refreshTokens(AuthTokens stored) {
    const OAuthClientCredentials client = credentials_();
    QueryItems fields = {
        {"client_id", client.clientID},
        {"grant_type", "refresh_token"},
        {"refresh_token", stored.refreshToken},
    };
    // Google's desktop clients must send their (public) secret with every token request.
    if (!client.clientSecret.empty()) {
        fields.emplace_back("client_secret", client.clientSecret);
    }
    const HTTPRequest request = tokenEndpointRequest(settings_.tokenURL(), fields);
    // A server error or no answer at all passes: the session is not at fault, and the
    // next sync asks again.
    std::optional<HTTPResponse> answered;
    try {
        answered = co_await background([this, &request](std::stop_token stop) { return http_.perform(request, stop); });
    } catch (const NetworkError& error) {
        // These two are passed on unchanged; other network errors leave answered empty and become
        // signInUnavailable below.
        if (error.isTooLarge() || error.isRefusedAddress()) throw;
        log::notice("gmail", std::string("The token endpoint did not answer: ") + error.what());
    }
    // Tested before the body is read, so a 5xx answer does not end the session, whatever error
    // code it carries.
    if (!answered || (answered->status >= 500 && answered->status <= 599)) {
        if (answered) log::notice("gmail", "The token endpoint answered HTTP " + std::to_string(answered->status));
        throw AuthError::signInUnavailable();
    }
    const HTTPResponse& answer = *answered;

    if (answer.status >= 200 && answer.status <= 299) {
        const RefreshTokenResponse response = decodeRefreshTokenResponse(answer.body);
        AuthTokens fresh;
        fresh.accessToken = response.accessToken;
        // Google may rotate the refresh token; the old one then stops working.
        fresh.refreshToken =
            response.refreshToken && !response.refreshToken->empty() ? *response.refreshToken : stored.refreshToken;
        // Counted from when the answer is handled. With expiresIn 3600, validAccessToken hands the
        // token out for just under 3540 seconds.
        fresh.expiration = now() + std::chrono::seconds(response.expiresIn);
        co_return fresh;
    }
    // Among the refusals this code alone becomes sessionExpired; the others become refreshFailed
    // with a reason.
    if (decodeOAuthErrorCode(answer.body) == "invalid_grant") {
        log::notice("gmail", "Token refresh refused: the refresh token expired or was revoked");
        throw AuthError::sessionExpired();
    }
    // The answer's body never becomes the error text: that text is shown and logged.
    const std::string reason = tokenRefusalReason(answer.status, answer.body);
    log::notice("gmail", "Token refresh failed: " + reason);
    throw GoogleAuthServiceError(GoogleAuthServiceError::refreshFailed, "Token refresh failed (" + reason + ")");
}

// Uses the token as given, without checking expiry or refreshing. Both strings belong to this
// coroutine's frame, which lasts through the await, so the lambda can refer to them.
Task<GoogleUserProfile> GoogleAuthService::fetchUserProfile(std::string accessToken) {
    const std::string url = settings_.userInfoURL();
    co_return co_await background([this, &url, &accessToken](std::stop_token stop) {
        return requestUserProfile(http_, url, accessToken, stop);
    });
}

}  // namespace nalvo::gmail
