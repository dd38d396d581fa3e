#include "gmail/GoogleAuthService.h"

#include "base/ManualScheduler.h"
#include "gmail/AuthError.h"
#include "gmail/DecodingError.h"
#include "gmail/GoogleAuthServiceError.h"
#include "gmail/TokenStoreError.h"
#include "gmail/UserFacingError.h"
#include "support/LogCapture.h"
#include "support/StandInOAuth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace nalvo::gmail {
namespace {

using namespace std::chrono_literals;
using test::StandInOAuth;

class GoogleAuth : public ::testing::Test {
protected:
    // The wall clock may count in a finer or coarser unit than Instant, so the value is cast to
    // Instant's own unit; tests can then compare times with plain equality.
    Instant now() {
        return Instant(std::chrono::time_point_cast<Instant::Duration>(scheduler.clock().wallNow()));
    }

    template <class T>
    T run(Task<T> task) {
        return runBlocking(scheduler, std::move(task));
    }

    // Runs the task and returns the AuthError it must end with.
    template <class T>
    AuthError authErrorOf(Task<T> task) {
        try {
            run(std::move(task));
        } catch (const AuthError& error) {
            return error;
        }
        // Reached only when the task ends without throwing. Other exception types are not caught
        // here and fail the test by themselves. The returned error merely satisfies the return
        // type, as FAIL() cannot be used in a function that returns a value.
        ADD_FAILURE() << "no AuthError";
        return AuthError::missingResult();
    }

    // Tokens stored for an account the stand-in knows.
    UUID storedAccount(std::string refreshToken, Instant expiration) {
        const UUID id = UUID::random();
        google.registerRefreshToken(refreshToken, {"ada@example.com", "Ada"});
        store.saveTokens(AuthTokens{"ya29.stored", refreshToken, expiration}, id);
        return id;
    }

    ManualScheduler scheduler;
    StandInOAuth google;
    HTTPClient http;  // closes its kept-alive connections before the server stops
    InMemoryTokenStore store;
    GoogleAuthService auth{scheduler, http, store, google.settings(), google.credentials()};
};

TEST_F(GoogleAuth, FirstSignInBuildsTheAccountAndStoresItsTokens) {
    google.setUser({"Ada.Lovelace@Example.com", "Ada Lovelace"});
    const Instant started = now();

    // The list holds the addresses already connected. Bob's is there to show that a different
    // address does not stop the sign-in.
    const SignInResult result = run(auth.signIn(google.approvingBrowser(), {"bob@example.com"}));

    const auto& account = result.account;
    EXPECT_FALSE(account.id.isNil());
    EXPECT_EQ(account.email, "Ada.Lovelace@Example.com") << "kept as Google returned it";
    EXPECT_EQ(account.displayName, "Ada Lovelace");
    EXPECT_EQ(account.customName, std::nullopt);
    EXPECT_EQ(account.colorName, "blue");
    EXPECT_EQ(account.provider, "gmail");
    EXPECT_EQ(account.createdAt, started);
    EXPECT_EQ(account.lastSyncAt, std::nullopt);
    EXPECT_TRUE(account.includeInUnifiedInbox);
    EXPECT_FALSE(account.googleContactsEnabled);
    EXPECT_FALSE(account.signatureOnReplies);

    EXPECT_TRUE(result.tokens.accessToken.starts_with("ya29.access-"));
    EXPECT_TRUE(result.tokens.refreshToken.starts_with("1//refresh-"));
    EXPECT_EQ(result.tokens.expiration, started + 3599s);
    EXPECT_EQ(store.loadTokens(account.id), result.tokens);

    const auto authorization = google.lastAuthorization();
    EXPECT_EQ(authorization.count("login_hint"), 0u) << "a new account has no hint";
}

TEST_F(GoogleAuth, AnAddressAlreadyConnectedIsRefusedInAnyLetterCase) {
    google.setUser({"Ada@Example.COM", "Ada"});
    // Google reports the address in mixed case and the connected list has it in lower case, so the
    // comparison must ignore case. The refusal must also come before any token is stored.
    const auto error = authErrorOf(auth.signIn(google.approvingBrowser(), {"ada@example.com"}));
    EXPECT_EQ(error.kind(), AuthError::Kind::accountAlreadyConnected);
    EXPECT_STREQ(error.what(), "That Google account is already connected");
    EXPECT_EQ(store.itemCount(), 0u);
}

TEST_F(GoogleAuth, WithoutAWindowNothingIsShown) {
    // A default-constructed opener holds no function, which stands for having no window. Both
    // calls must fail before they try to open a URL.
    EXPECT_EQ(authErrorOf(auth.signIn(BrowserOpener{}, {})).kind(), AuthError::Kind::noWindow);
    EXPECT_EQ(authErrorOf(auth.reconnect(BrowserOpener{}, UUID::random(), "ada@example.com")).kind(),
              AuthError::Kind::noWindow);
    EXPECT_TRUE(google.openedURLs().empty());
}

TEST_F(GoogleAuth, SignInWithoutARefreshTokenStoresNothing) {
    google.setOmitRefreshToken(true);
    // Without a refresh token the account would stop working when its access token ran out, so the
    // sign-in fails as a whole and the access token is not kept.
    EXPECT_EQ(authErrorOf(auth.signIn(google.approvingBrowser(), {})).kind(), AuthError::Kind::missingRefreshToken);
    EXPECT_EQ(store.itemCount(), 0u);
}

TEST_F(GoogleAuth, TokensWithoutAnExpiryLastAnHour) {
    // The empty third value is the expiry Google did not give. The service then counts 3600 s from
    // now.
    const auto tokens = auth.tokens(SignedInUser{GoogleUserProfile{}, "ya29.x", std::nullopt, "1//r"});
    EXPECT_EQ(tokens.expiration, now() + 3600s);
}

TEST_F(GoogleAuth, ReconnectWithTheWrongAccountKeepsTheStoredTokens) {
    const UUID id = storedAccount("1//old", now() + 1h);
    const auto before = store.loadTokens(id);
    // The browser signs in as Carol although the account belongs to Ada. The address has to be
    // compared before saving, or Carol's tokens would replace Ada's.
    google.setUser({"carol@example.com", "Carol"});

    const auto error = authErrorOf(auth.reconnect(google.approvingBrowser(), id, "Ada@Example.com"));

    EXPECT_EQ(error.kind(), AuthError::Kind::accountEmailMismatch);
    EXPECT_STREQ(error.what(), "Signed in as carol@example.com, but this account is Ada@Example.com. "
                               "Try again with the correct Google account.");
    EXPECT_EQ(userFacingErrorMessage(error), error.what());
    EXPECT_EQ(store.loadTokens(id), before);
    // Reconnecting names the expected address to Google, spelled as the caller passed it; a first
    // sign-in sends no hint.
    EXPECT_EQ(google.lastAuthorization().at("login_hint"), "Ada@Example.com");
}

TEST_F(GoogleAuth, ReconnectInOtherLetterCaseReplacesTheTokens) {
    const UUID id = storedAccount("1//old", now() + 1h);
    google.setUser({"ADA@example.com", "Ada"});
    // Three spellings of one address meet here: the stored profile's, the one Google returns and
    // the one the caller passes. They count as the same account, so the new tokens overwrite the
    // old.
    const AuthTokens fresh = run(auth.reconnect(google.approvingBrowser(), id, "ada@EXAMPLE.com"));
    EXPECT_NE(fresh.refreshToken, "1//old");
    EXPECT_EQ(store.loadTokens(id), fresh);
}

TEST_F(GoogleAuth, RefreshesAtTheSixtySecondBoundary) {
    // The limit is inclusive: a token with 61 s left is returned as it is, one with exactly 60 s
    // left is refreshed, and so is one that ran out 10 s ago.
    const struct {
        const char* name;
        std::chrono::seconds left;
        bool refreshes;
    } cases[] = {
        {"61 s left", 61s, false},
        {"60 s left", 60s, true},
        {"already expired", -10s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the requests of the case before, so the count below belongs to this case alone.
        google.server().clearRequests();
        const UUID id = storedAccount("1//refresh-stored", now() + c.left);

        const std::string token = run(auth.validAccessToken(id));

        EXPECT_EQ(google.tokenRequests().size(), c.refreshes ? 1u : 0u);
        const auto stored = store.loadTokens(id);
        ASSERT_TRUE(stored);
        if (c.refreshes) {
            EXPECT_NE(token, "ya29.stored");
            EXPECT_EQ(stored->accessToken, token);
            // The answer brought no new refresh token, so the stored one must be carried over;
            // saving an empty one would end the session at the next refresh.
            EXPECT_EQ(stored->refreshToken, "1//refresh-stored");
            EXPECT_EQ(stored->expiration, now() + 3599s);
        } else {
            EXPECT_EQ(token, "ya29.stored");
        }
    }
}

TEST_F(GoogleAuth, TheRefreshIsAFormPostWithEveryByteEscaped) {
    // Holds characters with a meaning of their own in a form body. Left as it is, + would be read
    // as a space, & would end the field and % would start an escape.
    const std::string awkward = "1//r+a&b=c d/%";
    const UUID id = storedAccount(awkward, now());

    run(auth.validAccessToken(id));

    const auto requests = google.tokenRequests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // The client's id and secret travel as form fields in the body, not in an Authorization
    // header.
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    // The raw body is checked as well as the parsed fields: a space must be written as %20, while
    // a form parser would accept + just the same.
    EXPECT_NE(request.body.find("refresh_token=1%2F%2Fr%2Ba%26b%3Dc%20d%2F%25"), std::string::npos)
        << request.body;
    const auto fields = StandInOAuth::formFields(request);
    EXPECT_EQ(fields.at("refresh_token"), awkward);
    EXPECT_EQ(fields.at("grant_type"), "refresh_token");
    EXPECT_EQ(fields.at("client_id"), StandInOAuth::kClientID);
    EXPECT_EQ(fields.at("client_secret"), StandInOAuth::kClientSecret);
}

TEST_F(GoogleAuth, ARotatedRefreshTokenReplacesTheStoredOne) {
    google.setRotateRefreshTokens(true);
    // The + in the new token makes the second refresh below also depend on correct escaping.
    google.setNextRefreshToken("1//rotated+new");
    const UUID id = storedAccount("1//before", now());

    run(auth.validAccessToken(id));
    EXPECT_EQ(store.loadTokens(id)->refreshToken, "1//rotated+new");

    // The old token no longer works at the stand-in, so the next refresh proves the new one.
    scheduler.clock().advance(2h);
    // Two hours exceed the 3599 s lifetime, so this call has to refresh again, now with the
    // rotated token.
    EXPECT_NO_THROW(run(auth.validAccessToken(id)));
}

TEST_F(GoogleAuth, ARevokedRefreshTokenIsASessionExpiryEveryTime) {
    // 30 s is under the 60 s limit, so a refresh is tried although the access token has not run
    // out yet.
    const UUID id = storedAccount("1//revoked", now() + 30s);
    google.revoke("1//revoked");
    const auto before = store.loadTokens(id);

    // The second round shows that a refusal is not remembered: the service asks Google again and
    // ends with the same error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto error = authErrorOf(auth.validAccessToken(id));
        EXPECT_EQ(error.kind(), AuthError::Kind::sessionExpired);
        EXPECT_EQ(userFacingErrorMessage(error), "Your Google session expired. Reconnect this account in Settings.");
    }
    EXPECT_EQ(google.tokenRequests().size(), 2u) << "each call posts the refresh again";
    EXPECT_EQ(store.loadTokens(id), before);
}

// A refusal (4xx) is an expired session to the user; its text is shown and logged, so it
// names the status and Google's error code only, never the token endpoint's answer. A
// server error or no answer at all is passing: its text holds neither the answer nor the
// word "refresh", and the next call asks again and gets through.
TEST_F(GoogleAuth, RefusalsAreExpiredSessionsAndServerErrorsOrNoAnswerPass) {
    const std::string sessionExpired = "Your Google session expired. Reconnect this account in Settings.";
    const std::string unavailable = "Google sign-in is temporarily unavailable. Try again shortly.";
    test::TestAnswer dropped;
    dropped.dropConnection = true;
    // ECHOED marks text that comes from the endpoint's answer, so finding it in an error or a log
    // line means the answer leaked. In the 401 case the error code contains CR and LF, which must
    // be dropped: bad, CR, LF, code becomes badcode.
    const struct {
        const char* name;
        test::TestAnswer answer;
        std::optional<std::string> refusal;  // the description of a refusal; none: passing
    } cases[] = {
        {"400 invalid_client", {400, R"({"error":"invalid_client","error_description":"ya29.ECHOED secret"})"},
         "Token refresh failed (HTTP 400: invalid_client)"},
        {"401 code with controls", {401, "{\"error\":\"bad\\r\\ncode\"}"}, "Token refresh failed (HTTP 401: badcode)"},
        {"400 not JSON", {400, "<html>ya29.ECHOED proxy page</html>"}, "Token refresh failed (HTTP 400)"},
        {"500 empty", {500, ""}, std::nullopt},
        {"503 with a code", {503, R"({"error":"ya29.ECHOED","error_description":"refresh later"})"}, std::nullopt},
        {"502 not JSON", {502, "<html>ya29.ECHOED proxy page</html>"}, std::nullopt},
        {"502 not UTF-8", {502, "\xff\xfe"}, std::nullopt},
        {"dropped connection", dropped, std::nullopt},
    };
    test::LogCapture logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        google.server().enqueue("POST", "/token", c.answer);
        const UUID id = storedAccount("1//r", now());
        // Requests add up over the cases, so the count is taken before the call: the failed post
        // and the retry make it grow by two.
        const std::size_t posted = google.tokenRequests().size();
        try {
            run(auth.validAccessToken(id));
            ADD_FAILURE() << "no error";
        } catch (const GoogleAuthServiceError& error) {
            // Arriving here with no expected refusal means a passing fault was reported as an
            // expired session.
            EXPECT_TRUE(c.refusal) << error.what();
            EXPECT_EQ(error.code(), 1);
            EXPECT_EQ(error.what(), c.refusal.value_or(""));
            EXPECT_EQ(userFacingErrorMessage(error), sessionExpired);
        } catch (const AuthError& error) {
            EXPECT_FALSE(c.refusal) << error.what();
            EXPECT_EQ(error.kind(), AuthError::Kind::signInUnavailable);
            std::string description = error.what();
            EXPECT_EQ(description.find("ECHOED"), std::string::npos);
            // Lower-casing makes the search find Refresh too. The parameter is unsigned char
            // because std::tolower is undefined for negative values, which a plain char can hold.
            std::ranges::transform(description, description.begin(), [](unsigned char ch) { return std::tolower(ch); });
            EXPECT_EQ(description.find("refresh"), std::string::npos) << description;
            EXPECT_EQ(userFacingErrorMessage(error), unavailable);
        }
        EXPECT_FALSE(logs.contains("ECHOED"));
        EXPECT_EQ(store.loadTokens(id)->accessToken, "ya29.stored");
        if (!c.refusal) {
            // Nothing was marked: the next call posts again and gets a token.
            EXPECT_NE(run(auth.validAccessToken(id)), "ya29.stored");
            EXPECT_EQ(google.tokenRequests().size(), posted + 2);
        }
    }
}

TEST_F(GoogleAuth, ARefreshAnswerWithoutLifetimeSavesNothing) {
    // A refresh answer must state its lifetime. The one-hour default used for a sign-in without an
    // expiry does not apply here, and the stored tokens stay as they were.
    google.setExpiresIn(std::nullopt);
    const UUID id = storedAccount("1//r", now());
    EXPECT_THROW(run(auth.validAccessToken(id)), DecodingError);
    EXPECT_EQ(store.loadTokens(id)->accessToken, "ya29.stored");
}

TEST_F(GoogleAuth, AnAccountWithoutTokensNeedsSignIn) {
    // Nothing was ever stored under this random id, so there is no refresh token to try and the
    // user has to reconnect.
    const auto error = authErrorOf(auth.validAccessToken(UUID::random()));
    EXPECT_EQ(error.kind(), AuthError::Kind::missingTokens);
    EXPECT_STREQ(error.what(),
                 "This account needs to sign in again. Use Reconnect Google Account in Settings > Accounts.");
}

TEST_F(GoogleAuth, FetchesTheUserProfileWithTheBearerToken) {
    google.server().enqueue("GET", "/oauth2/v3/userinfo", {200, R"({"email":"ada@example.com","sub":"1"})"});
    const auto profile = run(auth.fetchUserProfile("ya29.abc"));
    // The answer has no name, which leaves that field empty, and the extra sub key is ignored.
    EXPECT_EQ(profile, (GoogleUserProfile{std::nullopt, "ada@example.com"}));
    EXPECT_EQ(google.server().requests().back().header("Authorization"), "Bearer ya29.abc");

    // The body is a lone byte that is not valid UTF-8. The error must still be the fixed text,
    // without any attempt to quote the answer.
    google.server().enqueue("GET", "/oauth2/v3/userinfo", {401, "\xc3"});
    try {
        run(auth.fetchUserProfile("ya29.bad"));
        ADD_FAILURE() << "no error";
    } catch (const GoogleAuthServiceError& error) {
        EXPECT_EQ(error.code(), 2);
        EXPECT_STREQ(error.what(), "Profile fetch failed");
    }
}

TEST_F(GoogleAuth, NoTokenCodeOrSecretReachesTheLog) {
    test::LogCapture log;
    google.setNextRefreshToken("1//secret-refresh");
    const auto result = run(auth.signIn(google.approvingBrowser(), {}));
    // One hour is 1 s more than the token's 3599 s lifetime, so the next call refreshes and meets
    // the revoked token. The log then covers the failing path as well as the sign-in.
    scheduler.clock().advance(1h);
    google.revoke("1//secret-refresh");
    EXPECT_THROW(run(auth.validAccessToken(result.account.id)), AuthError);

    // With an empty log the checks below would pass without proving anything.
    ASSERT_FALSE(log.lines().empty());
    // The last two entries are fragments, so a log line is caught whatever follows them.
    for (const std::string& secret : {std::string("1//secret-refresh"), result.tokens.accessToken,
                                     std::string("4/code-"), std::string("GOCSPX")}) {
        EXPECT_FALSE(log.contains(secret)) << secret;
    }
}

// A keyring that can be read but refuses to write.
class ReadOnlyKeyring final : public TokenStore {
public:
    // Reading and removing go to the in-memory store, so a test can seed tokens through items
    // while a save made through the service fails.
    void save(std::string_view, std::string_view, std::string_view) override {
        throw TokenStoreError::unavailable();
    }
    std::optional<std::string> read(std::string_view account, std::string_view key) override {
        return items.read(account, key);
    }
    void remove(std::string_view account, std::string_view key) override { items.remove(account, key); }

    InMemoryTokenStore items;
};

TEST_F(GoogleAuth, AKeyringThatCannotSaveFailsTheOperation) {
    ReadOnlyKeyring keyring;
    GoogleAuthService service{scheduler, http, keyring, google.settings(), google.credentials()};
    // Google has approved the sign-in by then, but an account whose tokens could not be kept is
    // not returned as a success.
    EXPECT_THROW(run(service.signIn(google.approvingBrowser(), {})), TokenStoreError);

    const UUID id = UUID::random();
    google.registerRefreshToken("1//r", {"ada@example.com", "Ada"});
    keyring.items.saveTokens(AuthTokens{"ya29.stored", "1//r", now()}, id);
    // The stored token expires now, so a refresh is made and its save fails. The caller gets the
    // store's error rather than a token that was never saved.
    EXPECT_THROW(run(service.validAccessToken(id)), TokenStoreError);
    EXPECT_EQ(keyring.items.loadTokens(id)->accessToken, "ya29.stored");
}

// The rule itself is tested with base/ServiceAddress; here only that every sign-in
// address goes through it (127.0.0.0/8 was once refused here but accepted by Gmail's).
TEST(GoogleAuthSettings, EveryAddressFollowsTheHTTPSOrLoopbackRule) {
    // Goes through the addresses by pointer to member, with new settings in each round, so that
    // one address at a time differs from its default and a failure can come from that address
    // alone.
    for (const auto member : {&OAuthSettings::authorizationURL, &OAuthSettings::tokenBaseURL,
                              &OAuthSettings::userInfoBaseURL}) {
        OAuthSettings settings;
        settings.*member = "http://127.1.2.3:8080";
        EXPECT_NO_THROW(settings.validate());
        settings.*member = "http://oauth2.googleapis.com";
        EXPECT_THROW(settings.validate(), std::invalid_argument);
    }
    OAuthSettings defaults;
    EXPECT_EQ(defaults.tokenURL(), "https://oauth2.googleapis.com/token");
    EXPECT_EQ(defaults.userInfoURL(), "https://www.googleapis.com/oauth2/v3/userinfo");
}

}  // namespace
}  // namespace nalvo::gmail
