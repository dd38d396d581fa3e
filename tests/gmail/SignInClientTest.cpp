#include "gmail/SignInClient.h"

#include "base/ManualScheduler.h"
#include "gmail/AuthError.h"
#include "gmail/OAuthRedirectListener.h"
#include "gmail/SignInError.h"
#include "gmail/UserFacingError.h"
#include "support/StandInOAuth.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace nalvo::gmail {
namespace {

using namespace std::chrono_literals;
using test::StandInOAuth;

// Whether anything still listens at a redirect address "http://127.0.0.1:<port>/".
bool listening(const std::string& redirectURI) {
    const auto port = std::stoi(redirectURI.substr(std::string("http://127.0.0.1:").size()));
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);
    return static_cast<bool>(client.Get("/?state=late&code=late"));
}

class SignIn : public ::testing::Test {
protected:
    SignedInUser run(BrowserOpener browser, std::optional<std::string> hint = std::nullopt) {
        return runBlocking(scheduler, client.signIn(std::move(browser), std::move(hint)));
    }

    // Runs a sign-in that must fail and returns its error.
    std::exception_ptr failureOf(BrowserOpener browser) {
        try {
            run(std::move(browser));
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the sign-in succeeded";
        return {};
    }

    ManualScheduler scheduler;
    ScopedScheduler scope{scheduler};
    StandInOAuth google;
    HTTPClient http;
    SignInClient client{scheduler, http, google.settings(), google.credentials()};
};

TEST_F(SignIn, AsksForOfflineGmailAccessWithStateAndPKCE) {
    google.setUser({"ada@example.com", "Ada Lovelace"});
    const SignedInUser user = run(google.approvingBrowser(), "ada@example.com");

    ASSERT_TRUE(user.profile);
    EXPECT_EQ(user.profile->email, "ada@example.com");
    EXPECT_EQ(user.profile->name, "Ada Lovelace");
    EXPECT_FALSE(user.accessToken.empty());
    EXPECT_FALSE(user.refreshToken.empty());
    EXPECT_EQ(google.lastRedirectStatus(), 200);

    const auto request = google.lastAuthorization();
    EXPECT_TRUE(google.openedURLs().back().starts_with(google.server().baseURL() + StandInOAuth::kAuthorizePath + "?"));
    EXPECT_EQ(request.at("client_id"), StandInOAuth::kClientID);
    EXPECT_EQ(request.at("response_type"), "code");
    EXPECT_EQ(request.at("scope"), "openid email profile https://www.googleapis.com/auth/gmail.modify");
    EXPECT_EQ(request.at("access_type"), "offline");
    EXPECT_EQ(request.at("prompt"), "consent");
    EXPECT_EQ(request.at("login_hint"), "ada@example.com");
    EXPECT_EQ(request.at("code_challenge_method"), "S256");
    EXPECT_EQ(request.at("code_challenge").size(), 43u);
    EXPECT_GE(request.at("state").size(), 43u);
    EXPECT_TRUE(request.at("redirect_uri").starts_with("http://127.0.0.1:"));

    // The stand-in accepted the verifier against the challenge; the exchange names the
    // same redirect address.
    const auto exchange = StandInOAuth::formFields(google.tokenRequests().at(0));
    EXPECT_EQ(exchange.at("grant_type"), "authorization_code");
    EXPECT_EQ(exchange.at("redirect_uri"), request.at("redirect_uri"));
    EXPECT_EQ(exchange.at("client_secret"), StandInOAuth::kClientSecret);

    // A second sign-in gets its own state, proof and port.
    run(google.approvingBrowser());
    const auto second = google.lastAuthorization();
    EXPECT_NE(second.at("state"), request.at("state"));
    EXPECT_NE(second.at("code_challenge"), request.at("code_challenge"));
    EXPECT_EQ(second.count("login_hint"), 0u);
}

TEST_F(SignIn, TheListenerClosesAfterTheRedirect) {
    run(google.approvingBrowser());
    EXPECT_FALSE(listening(google.lastAuthorization().at("redirect_uri")));
}

TEST_F(SignIn, ARedirectWithAnotherStateIsRefused) {
    const auto error = failureOf(google.redirectingBrowser({{"state", "forged"}, {"code", "4/stolen"}}));
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& authError) {
        EXPECT_EQ(authError.kind(), AuthError::Kind::missingResult);
    }
    EXPECT_TRUE(google.tokenRequests().empty()) << "the code is never exchanged";
}

TEST_F(SignIn, GoogleRefusalsBecomeTheirSentences) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> redirect;
        std::optional<test::TestAnswer> exchange;
        SignInError::Kind kind;
        std::string shown;
    } cases[] = {
        {"declined", {{"state", "$state"}, {"error", "access_denied"}}, {}, SignInError::Kind::cancelled,
         "Sign-in was cancelled."},
        {"admin policy", {{"state", "$state"}, {"error", "admin_policy_enforced"}}, {}, SignInError::Kind::failed,
         "This Google Workspace account blocked the requested Gmail permission. The Workspace admin may need to "
         "trust this OAuth app in Google Admin Console > Security > API controls."},
        {"exchange refused", {{"state", "$state"}, {"code", "4/expired"}}, test::TestAnswer{400, R"({"error":"invalid_request"})"},
         SignInError::Kind::failed, "Google sign-in failed: invalid_request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.exchange)
            google.server().enqueue("POST", "/token", *c.exchange);
        const auto error = failureOf(google.redirectingBrowser(c.redirect));
        try {
            std::rethrow_exception(error);
        } catch (const SignInError& signInError) {
            EXPECT_EQ(signInError.kind(), c.kind);
            EXPECT_EQ(userFacingErrorMessage(signInError), c.shown);
        }
    }
}

TEST_F(SignIn, GivesUpWhenTheBrowserDoesNotComeBackInFiveMinutes) {
    std::optional<TaskOutcome<SignedInUser>> outcome;
    spawn<SignedInUser>(scheduler, client.signIn(google.idleBrowser(), std::nullopt),
                        [&](TaskOutcome<SignedInUser> result) { outcome.emplace(std::move(result)); });
    const auto redirectURI = google.lastAuthorization().at("redirect_uri");

    scheduler.advance(299s);
    scheduler.runPending();
    EXPECT_FALSE(outcome) << "still waiting before the five minutes are up";

    scheduler.advance(1s);
    ASSERT_TRUE(scheduler.runUntil([&] { return outcome.has_value(); }));
    ASSERT_EQ(outcome->index(), 1u);
    try {
        std::rethrow_exception(std::get<1>(*outcome));
    } catch (const SignInError& error) {
        EXPECT_EQ(error.kind(), SignInError::Kind::timedOut);
        EXPECT_EQ(userFacingErrorMessage(error), "Sign-in was cancelled.");
    }
    EXPECT_FALSE(listening(redirectURI));
}

TEST_F(SignIn, CancellingTheTaskClosesTheListener) {
    std::optional<TaskOutcome<SignedInUser>> outcome;
    const TaskHandle handle =
        spawn<SignedInUser>(scheduler, client.signIn(google.idleBrowser(), std::nullopt),
                            [&](TaskOutcome<SignedInUser> result) { outcome.emplace(std::move(result)); });
    handle.cancel();
    ASSERT_TRUE(scheduler.runUntil([&] { return outcome.has_value(); }));
    ASSERT_EQ(outcome->index(), 1u);
    EXPECT_TRUE(isCancellationError(std::get<1>(*outcome)));
    EXPECT_FALSE(listening(google.lastAuthorization().at("redirect_uri")));
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u) << "the time-out timer is gone with the sign-in";
}

TEST(SignInListener, AcceptsOneRedirectAndRefusesTheRest) {
    OAuthRedirectListener listener;
    httplib::Client browser("127.0.0.1", listener.port());
    EXPECT_EQ(browser.Get("/favicon.ico")->status, 404);
    EXPECT_EQ(browser.Get("/?state=s1&code=c1")->status, 200);
    EXPECT_EQ(browser.Get("/?state=s2&code=c2")->status, 409);

    EXPECT_EQ(listener.waitForRedirect({}), OAuthRedirectListener::Outcome::redirected);
    const auto redirect = listener.redirect();
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->state, "s1");
    EXPECT_EQ(redirect->code, "c1");
    EXPECT_EQ(redirect->error, std::nullopt);

    listener.shutdown();
    EXPECT_FALSE(browser.Get("/?state=s3&code=c3"));
}

}  // namespace
}  // namespace nalvo::gmail
