/*
 * Runs a browser sign-in as one coroutine: it builds the authorization address with a fresh state
 * and PKCE challenge, opens it, waits for the redirect, trades the code for tokens and then
 * requests the profile. The listener must exist before the address is built, because the address
 * contains its redirect URI. The same URI and the verifier behind the challenge are sent again in
 * the exchange. Waiting and HTTP requests run through background(), and values of a single sign-in
 * live in the coroutine's locals.
 */
#include "gmail/SignInClient.h"

#include <gio/gio.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "base/Background.h"
#include "base/Log.h"
#include "gmail/AuthError.h"
#include "base/Base64.h"
#include "gmail/OAuthRedirectListener.h"
#include "gmail/SignInError.h"
#include "gmail/URLEncoding.h"

namespace nalvo::gmail {

namespace {

// Random bytes from the kernel's CSPRNG, as base64url text.
std::string randomToken(std::size_t byteCount) {
    std::string bytes(byteCount, '\0');
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // resumes at the first unfilled byte.
    while (filled < byteCount) {
        const auto got = getrandom(bytes.data() + filled, byteCount - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    return encodeBase64URL(bytes);
}

// Returns the 32 raw digest bytes, not hex text: the S256 challenge is the base64url form of the
// raw digest.
std::string sha256(std::string_view text) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    std::string digest(32, '\0');
    gsize length = digest.size();
    // length goes in as the buffer's capacity and comes back as the number of bytes written.
    g_checksum_get_digest(checksum, reinterpret_cast<guint8*>(digest.data()), &length);
    g_checksum_free(checksum);
    digest.resize(length);
    return digest;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) {
            text.push_back(' ');
        }
        text += word;
    }
    return text;
}

// Cancels a scheduler timer when the sign-in leaves its scope, whichever way.
class TimerGuard {
public:
    TimerGuard(Scheduler& scheduler, TimerId id) : scheduler_(scheduler), id_(id) {}
    // Also runs after the timer has fired, so cancelTimer can receive the id of a timer that is
    // already spent.
    ~TimerGuard() { scheduler_.cancelTimer(id_); }
    TimerGuard(const TimerGuard&) = delete;
    TimerGuard& operator=(const TimerGuard&) = delete;

private:
    Scheduler& scheduler_;
    TimerId id_;
};

}  // namespace

BrowserOpener systemBrowserOpener() {
    return [](const std::string& url) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            // The message is copied before g_error_free releases the memory it points to.
            const std::string reason = error != nullptr ? error->message : "unknown error";
            if (error != nullptr) {
                g_error_free(error);
            }
            throw SignInError::browserUnavailable(reason);
        }
    };
}

SignInClient::SignInClient(Scheduler& scheduler, const HTTPClient& http, OAuthSettings settings,
                           OAuthCredentialsProvider credentials)
    : scheduler_(scheduler), http_(http), settings_(std::move(settings)), credentials_(std::move(credentials)) {
    // Checks the member, since the parameter has been moved from by now.
    settings_.validate();
}

Task<SignedInUser> SignInClient::signIn(BrowserOpener presenting, std::optional<std::string> loginHint) {
    // Fetched anew for each sign-in, and first, so that a throwing provider ends the call before a
    // port or browser is opened.
    const OAuthClientCredentials client = credentials_();
    const std::string state = randomToken(32);
    const std::string verifier = randomToken(48);  // 64 characters, inside RFC 7636's 43..128
    // Hashes the verifier's base64url text, not the random bytes behind it, because that text is
    // what the exchange sends and the server hashes to compare.
    const std::string challenge = encodeBase64URL(sha256(verifier));

    // Shared because the timer callback and the background worker each hold a copy, so the
    // listener lives until the last of them is gone.
    auto listener = std::make_shared<OAuthRedirectListener>(state);
    const std::string redirectURI = listener->redirectURI();

    QueryItems query = {
        {"client_id", client.clientID},
        {"redirect_uri", redirectURI},
        {"response_type", "code"},
        {"scope", joined(settings_.scopes)},
        {"state", state},
        {"code_challenge", challenge},
        {"code_challenge_method", "S256"},
        {"access_type", "offline"},
        {"prompt", "consent"},
    };
    if (loginHint && !loginHint->empty()) {
        query.emplace_back("login_hint", *loginHint);
    }
    // An authorization address that already has a query, such as one ending in "?a=1", is
    // continued with '&'.
    const char separator = settings_.authorizationURL.find('?') == std::string::npos ? '?' : '&';
    presenting(settings_.authorizationURL + separator + encodeQuery(query));

    // Declared outside the block so the result survives it. The block ends the timer once the wait
    // is over, before the code exchange begins.
    OAuthRedirectListener::Outcome outcome;
    {
        TimerGuard timeout(scheduler_, scheduler_.postAfter(settings_.browserTimeout, [listener] { listener->expire(); }));
        // The worker also closes the port, so the main thread never waits on the server.
        // (A named function object: GCC 12 destroys a capturing lambda temporary inside a
        // co_await expression twice.)
        auto waitForBrowser = [listener](std::stop_token stop) {
            const auto result = listener->waitForRedirect(stop);
            listener->shutdown();
            return result;
        };
        outcome = co_await background(std::move(waitForBrowser));
    }
    if (outcome == OAuthRedirectListener::Outcome::expired) {
        log::notice("gmail", "Google sign-in timed out waiting for the browser");
        throw SignInError::timedOut(settings_.browserTimeout);
    }
    // If the wait ended with no redirect, the default value's state cannot match the random one,
    // so this too ends in missingResult.
    const OAuthRedirect redirect = listener->redirect().value_or(OAuthRedirect{});
    if (redirect.state != state) {
        // The listener accepts only this state; kept as a second check.
        throw AuthError::missingResult();
    }
    // The raw code is only compared. What reaches the log and the error text has passed through
    // printableOAuthErrorCode.
    if (redirect.error) {
        log::notice("gmail", "Google sign-in redirect carried an error: " + printableOAuthErrorCode(*redirect.error));
        if (*redirect.error == "access_denied") {
            throw SignInError::cancelled();
        }
        throw SignInError::failed(printableOAuthErrorCode(*redirect.error));
    }
    if (!redirect.code || redirect.code->empty()) {
        throw AuthError::missingResult();
    }

    // OAuth requires redirect_uri to equal the one in the authorization request. The verifier
    // leaves the process here for the first time; the browser saw only its hash.
    QueryItems fields = {
        {"grant_type", "authorization_code"},
        {"code", *redirect.code},
        {"redirect_uri", redirectURI},
        {"client_id", client.clientID},
        {"code_verifier", verifier},
    };
    // A client without a secret omits the field instead of sending it empty.
    if (!client.clientSecret.empty()) {
        fields.emplace_back("client_secret", client.clientSecret);
    }
    const HTTPRequest exchange = tokenEndpointRequest(settings_.tokenURL(), fields);
    // The lambda refers to exchange, which stays alive in the coroutine frame during the wait. Its
    // captures are a pointer and a reference with no destructor to run, unlike the shared_ptr held
    // by waitForBrowser.
    const HTTPResponse answer =
        co_await background([this, &exchange](std::stop_token stop) { return http_.perform(exchange, stop); });
    if (answer.status < 200 || answer.status > 299) {
        const auto code = decodeOAuthErrorCode(answer.body);
        // A body without a decodable OAuth error falls back to the status, for example "HTTP 503".
        const std::string reason = code ? printableOAuthErrorCode(*code) : "HTTP " + std::to_string(answer.status);
        log::notice("gmail", "Google sign-in code exchange failed: " + reason);
        throw SignInError::failed(reason);
    }
    const RefreshTokenResponse tokens = decodeRefreshTokenResponse(answer.body);

    SignedInUser user;
    user.accessToken = tokens.accessToken;
    user.refreshToken = tokens.refreshToken.value_or("");
    // Counted from the wall clock at this point: an expiresIn of 3600 gives an expiry one hour
    // from now.
    user.accessTokenExpiry =
        Instant(std::chrono::time_point_cast<Instant::Duration>(scheduler_.clock().wallNow())) +
        std::chrono::seconds(tokens.expiresIn);
    const std::string userInfoURL = settings_.userInfoURL();
    // The user is returned only after this request, so an exception here fails the whole sign-in
    // and the tokens just received are dropped.
    user.profile = co_await background([this, &userInfoURL, &tokens](std::stop_token stop) {
        return requestUserProfile(http_, userInfoURL, tokens.accessToken, stop);
    });
    co_return user;
}

}  // namespace nalvo::gmail
