#pragma once

#include <optional>
#include <set>
#include <string>

#include "base/Instant.h"
#include "base/Scheduler.h"
#include "base/Task.h"
#include "base/UUID.h"
#include "gmail/HTTPClient.h"
#include "gmail/OAuthProtocol.h"
#include "gmail/OAuthSettings.h"
#include "gmail/SignInClient.h"
#include "gmail/TokenStore.h"
#include "model/MailAccount.h"

namespace nalvo::gmail {

// A new account from a sign-in, with the tokens already stored for it.
struct SignInResult {
    model::MailAccount account;
    AuthTokens tokens;
};

// Connects Google accounts and hands out valid access tokens. Holds nothing in memory:
// tokens live only in the token store, which every call reads again.
//
// Every operation runs on the scheduler thread; network and keyring calls run on the
// worker pool. Calls are not coalesced: two callers asking for an expiring account's
// token each refresh and each save (the later save wins). Must outlive its tasks.
class GoogleAuthService {
public:
    // `credentials` is asked for the OAuth client before every sign-in and refresh.
    // Throws std::invalid_argument when an address of `settings` is not https (plain
    // http is accepted for loopback only).
    GoogleAuthService(Scheduler& scheduler, const HTTPClient& http, TokenStore& tokenStore,
                      OAuthSettings settings, OAuthCredentialsProvider credentials);

    // Signs a new account in. `presenting` shows the authorization page (empty: no
    // window, AuthError::noWindow). `existingEmails` are the connected addresses,
    // lower-cased. Throws AuthError, SignInError, TokenStoreError, transport errors.
    Task<SignInResult> signIn(BrowserOpener presenting, std::set<std::string> existingEmails);

    // Signs an existing account in again and replaces its stored tokens. The address
    // must be the account's (ignoring case), else AuthError::accountEmailMismatch and
    // nothing is stored.
    Task<AuthTokens> reconnect(BrowserOpener presenting, UUID accountID, std::string expectedEmail);

    // Tokens of a signed-in user: AuthError::missingRefreshToken without a refresh
    // token; a user without an expiry date gets one hour from now.
    AuthTokens tokens(const SignedInUser& user) const;

    // The account's access token, refreshed first (and the new tokens stored) when it
    // expires within 60 seconds. Throws AuthError::missingTokens without stored
    // tokens, AuthError::sessionExpired when Google refuses the refresh token, and the
    // errors of the store, the refresh and the save; the stored tokens then stay as
    // they were.
    Task<std::string> validAccessToken(UUID accountID);

    // Posts the refresh token to the token endpoint. A new refresh token in the answer
    // replaces the old one. Throws AuthError::sessionExpired for "invalid_grant",
    // AuthError::signInUnavailable for a server error (5xx) or no answer,
    // GoogleAuthServiceError code 1 for any other refusal, DecodingError, NetworkError
    // (an answer too large, an address not allowed).
    Task<AuthTokens> refreshTokens(AuthTokens stored);

    // Throws GoogleAuthServiceError code 2 when the endpoint refuses.
    Task<GoogleUserProfile> fetchUserProfile(std::string accessToken);

private:
    Instant now() const;

    Scheduler& scheduler_;
    const HTTPClient& http_;
    TokenStore& tokenStore_;
    OAuthSettings settings_;
    OAuthCredentialsProvider credentials_;
    SignInClient signInClient_;
};

}  // namespace nalvo::gmail
