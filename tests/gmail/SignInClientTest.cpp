#include "gmail/SignInClient.h"

#include "base/ManualScheduler.h"
#include "gmail/AuthError.h"
#include "gmail/OAuthRedirectListener.h"
#include "gmail/SignInError.h"
#include "gmail/UserFacingError.h"
#include "support/StandInOAuth.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace nalvo::gmail {
namespace {

using namespace std::chrono_literals;
using test::StandInOAuth;

// Whether anything still listens at a redirect address "http://127.0.0.1:<port>/".
bool listening(const std::string& redirectURI) {
    const auto port = std::stoi(redirectURI.substr(std::string("http://127.0.0.1:").size()));
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);
    // An HTTP answer of whatever status counts as listening, even the 400 that a wrong state gets;
    // false means that no response came back.
    return static_cast<bool>(client.Get("/?state=late&code=late"));
}

class SignIn : public ::testing::Test {
protected:
    // Drives the coroutine on the manual scheduler until it ends and returns its user. An error
    // inside the sign-in comes out as a C++ exception, which failureOf relies on.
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

    // The order of these members matters: client is built from scheduler, http and google, so it
    // comes last and is destroyed first.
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
    // An S256 challenge is a 32-byte SHA-256 hash in unpadded base64url: 256 bits at 6 per
    // character round up to 43 characters.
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

// Another local program may call the redirect address first; it gets an error page
// and the sign-in keeps waiting for the browser's real answer.
TEST_F(SignIn, AnswersWithoutItsStateGetAnErrorPageAndTheSignInGoesOn) {
    std::vector<int> statuses;
    const BrowserOpener browser = [&](const std::string& url) {
        // lastRedirectStatus keeps only the latest status, so it is read after each call. The
        // forged answers cover a wrong state with a code, no state, and a wrong state with an
        // error, which must not cancel the sign-in.
        google.redirectingBrowser({{"state", "forged"}, {"code", "4/stolen"}})(url);
        statuses.push_back(google.lastRedirectStatus());
        google.redirectingBrowser({{"code", "4/stolen"}})(url);
        statuses.push_back(google.lastRedirectStatus());
        google.redirectingBrowser({{"state", "forged"}, {"error", "access_denied"}})(url);
        statuses.push_back(google.lastRedirectStatus());
        google.approvingBrowser()(url);
        statuses.push_back(google.lastRedirectStatus());
    };
    const SignedInUser user = run(browser);

    EXPECT_EQ(statuses, (std::vector<int>{400, 400, 400, 200}));
    EXPECT_FALSE(user.accessToken.empty());
    ASSERT_EQ(google.tokenRequests().size(), 1u);
    EXPECT_NE(StandInOAuth::formFields(google.tokenRequests().at(0)).at("code"), "4/stolen");
}

TEST_F(SignIn, GoogleRefusalsBecomeTheirSentences) {
    // Answers with a foreign state are refused without ending the sign-in, so these rows pass
    // "$state" instead of a made-up value. The first two end at the redirect and need no token
    // answer; the third has a code, and the error name in the 400 body ends up in the message.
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
    // No scheduler step lies between this and the read of lastAuthorization, so the sign-in must
    // get as far as opening the browser while it is being spawned.
    spawn<SignedInUser>(scheduler, client.signIn(google.idleBrowser(), std::nullopt),
                        [&](TaskOutcome<SignedInUser> result) { outcome.emplace(std::move(result)); });
    const auto redirectURI = google.lastAuthorization().at("redirect_uri");

    // The manual clock makes this 299 + 1 = 300 seconds without real waiting. runPending gives a
    // timer that fired too early the chance to finish the sign-in before the check.
    scheduler.advance(299s);
    scheduler.runPending();
    EXPECT_FALSE(outcome) << "still waiting before the five minutes are up";

    scheduler.advance(1s);
    ASSERT_TRUE(scheduler.runUntil([&] { return outcome.has_value(); }));
    // Alternative 1 of the outcome holds the exception. Its what() carries the details, while the
    // user sees the same short sentence as after declining.
    ASSERT_EQ(outcome->index(), 1u);
    try {
        std::rethrow_exception(std::get<1>(*outcome));
    } catch (const SignInError& error) {
        EXPECT_EQ(error.kind(), SignInError::Kind::timedOut);
        EXPECT_STREQ(error.what(),
                     "Google sign-in was cancelled because it was not finished in the browser within 5 minutes.");
        EXPECT_EQ(userFacingErrorMessage(error), "Sign-in was cancelled.");
    }
    EXPECT_FALSE(listening(redirectURI));
}

TEST(SignInError, TheTimeOutNamesTheConfiguredTime) {
    // Whole minutes are given in minutes and other times in seconds: 120 becomes "2 minutes",
    // while 90 stays "90 seconds". One of either takes the singular.
    const std::pair<std::chrono::seconds, std::string> cases[] = {
        {300s, "5 minutes"}, {60s, "1 minute"}, {90s, "90 seconds"}, {1s, "1 second"}, {120s, "2 minutes"}};
    for (const auto& [waited, words] : cases)
        EXPECT_EQ(std::string(SignInError::timedOut(waited).what()),
                  "Google sign-in was cancelled because it was not finished in the browser within " + words + ".");
}

// A client that sends one byte at a time to the listener, until stopped.
class TricklingClient {
public:
    explicit TricklingClient(int port) : thread_([this, port](std::stop_token stop) { trickle(port, stop); }) {}
    ~TricklingClient() {
        thread_.request_stop();
        wake_.notify_all();
    }

    // Blocks until the connection is made or failed; true when it was made.
    bool waitUntilConnected() { return connected_.get_future().get(); }
    bool finished() const { return finished_; }

private:
    void trickle(int port, std::stop_token stop) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        connected_.set_value(connected);
        if (connected) {
            // The request is 12 + 200 + 11 = 223 bytes, and with a pause of 250 ms after each it
            // takes about 56 seconds to send. It has no blank line at its end, so it is never a
            // complete HTTP request.
            const std::string request = "GET /?state=" + std::string(200, 'x') + " HTTP/1.1\r\n";
            std::mutex mutex;
            for (const char c : request) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error that ends the
                // loop, where SIGPIPE would end the test process.
                if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1)
                    break;
                std::unique_lock lock(mutex);
                if (wake_.wait_for(lock, stop, 250ms, [] { return false; }))
                    break;
                // wait_for returns the predicate's value, false, after the pause as well as after
                // a stop, so the stop is asked for separately.
                if (stop.stop_requested())
                    break;
            }
        }
        ::close(fd);
        finished_ = true;
    }

    // thread_ stays last: it starts only when the members that trickle uses exist, and it is
    // joined before they are destroyed.
    std::promise<bool> connected_;
    std::atomic<bool> finished_{false};
    std::condition_variable_any wake_;
    std::jthread thread_;
};

// The time-out ends the sign-in on time, whatever a connection to the listener does.
TEST_F(SignIn, ASlowClientDoesNotKeepTheSignInAlivePastItsTimeOut) {
    std::optional<TaskOutcome<SignedInUser>> outcome;
    spawn<SignedInUser>(scheduler, client.signIn(google.idleBrowser(), std::nullopt),
                        [&](TaskOutcome<SignedInUser> result) { outcome.emplace(std::move(result)); });
    const auto redirectURI = google.lastAuthorization().at("redirect_uri");
    const int port = std::stoi(redirectURI.substr(std::string("http://127.0.0.1:").size()));
    TricklingClient slow(port);
    // The clock moves only after the connection exists; otherwise the sign-in could be over before
    // the slow client reached the listener.
    ASSERT_TRUE(slow.waitUntilConnected());

    scheduler.advance(300s);
    ASSERT_TRUE(scheduler.runUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(slow.finished()) << "ended while the slow client was still sending";
    ASSERT_EQ(outcome->index(), 1u);
    try {
        std::rethrow_exception(std::get<1>(*outcome));
    } catch (const SignInError& error) {
        EXPECT_EQ(error.kind(), SignInError::Kind::timedOut);
    }
    EXPECT_FALSE(listening(redirectURI));
}

TEST_F(SignIn, CancellingTheTaskClosesTheListener) {
    std::optional<TaskOutcome<SignedInUser>> outcome;
    const TaskHandle handle =
        spawn<SignedInUser>(scheduler, client.signIn(google.idleBrowser(), std::nullopt),
                            [&](TaskOutcome<SignedInUser> result) { outcome.emplace(std::move(result)); });
    // A cancelled task still calls back, with a cancellation error in place of a time-out, so the
    // test waits for the outcome as usual.
    handle.cancel();
    ASSERT_TRUE(scheduler.runUntil([&] { return outcome.has_value(); }));
    ASSERT_EQ(outcome->index(), 1u);
    EXPECT_TRUE(isCancellationError(std::get<1>(*outcome)));
    EXPECT_FALSE(listening(google.lastAuthorization().at("redirect_uri")));
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u) << "the time-out timer is gone with the sign-in";
}

TEST(SignInListener, AcceptsOneRedirectWithItsStateAndRefusesTheRest) {
    OAuthRedirectListener listener("s1");
    httplib::Client browser("127.0.0.1", listener.port());
    // The order is part of the test. The refused rows come first and must not use up the single
    // redirect, and a wrong path gives 404 even with the right state. After c1 is accepted, the
    // same valid state gets 409.
    const struct {
        const char* label;
        std::string target;
        int status;
    } requests[] = {
        {"stray path", "/favicon.ico", 404},
        {"stray path with the state", "/x?state=s1&code=c0", 404},
        {"no state", "/?code=c0", 400},
        {"wrong state", "/?state=s2&code=c0", 400},
        {"state differs in case", "/?state=S1&code=c0", 400},
        {"too long", "/?state=s1&code=" + std::string(9000, 'c'), 400},
        {"stray path again", "/favicon.ico", 404},
        {"the redirect", "/?state=s1&code=c1", 200},
        {"a second one", "/?state=s1&code=c2", 409},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.label);
        const auto answer = browser.Get(request.target);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, request.status);
        EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store");
    }

    // The redirect arrived before this wait, so the listener has to remember it; c1 is kept
    // although c2 followed.
    EXPECT_EQ(listener.waitForRedirect({}), OAuthRedirectListener::Outcome::redirected);
    const auto redirect = listener.redirect();
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->state, "s1");
    EXPECT_EQ(redirect->code, "c1");
    EXPECT_EQ(redirect->error, std::nullopt);

    listener.shutdown();
    EXPECT_FALSE(browser.Get("/?state=s1&code=c3"));
}

TEST(SignInListener, SilentConnectionsDoNotHoldUpTheRedirectOrTheShutdown) {
    OAuthRedirectListener listener("s1");
    std::vector<int> silent;
    // Three connections stay open with the unfinished request line "GET /?st", so the listener can
    // answer the browser only if it does not wait for them in turn.
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::send(fd, "GET /?st", 8, MSG_NOSIGNAL), 8);
        silent.push_back(fd);
    }
    httplib::Client browser("127.0.0.1", listener.port());
    const auto answer = browser.Get("/?state=s1&code=c1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(listener.waitForRedirect({}), OAuthRedirectListener::Outcome::redirected);

    listener.shutdown();  // returns while the silent connections are still open
    for (const int fd : silent) {
        char byte = 0;
        // recv gives 0 for an orderly end of the stream and -1 for an error; on a connection still
        // open it would block.
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "closed by the listener";
        ::close(fd);
    }
}

}  // namespace
}  // namespace nalvo::gmail
