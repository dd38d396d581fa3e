/*
 * Sends real requests to servers on the local machine and compares what they received with what
 * the client returned. Beyond the plain exchange, the tests fix when libcurl is loaded, which
 * headers are refused before sending, how one client serves many threads, and how failures are
 * told apart: no connection, silence, a total limit and a stop request. For the stopping and
 * stalling cases, the server holds its answer back until the client has given up, so the result
 * does not hang on lucky timing.
 */
#include "gmail/HTTPClient.h"

#include "base/CancelledError.h"
#include "support/LoopbackServer.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <dlfcn.h>

#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace nalvo::gmail {
namespace {

using test::TestAnswer;
using test::TestServer;

TEST(HTTPClientTest, SendsMethodHeadersAndBodyAndReturnsTheAnswer) {
    TestServer server;
    // An uncommon status shows that the server's own number is returned, not a general success
    // value.
    server.enqueue("POST", "/echo", TestAnswer{207, "answer", "text/plain", {{"X-Reply", "1"}}});
    HTTPClient http;

    const HTTPResponse response = http.perform(
        HTTPRequest{"POST", server.baseURL() + "/echo", {{"Content-Type", "application/json"}}, R"({"a":1})"});

    EXPECT_EQ(response.status, 207);
    EXPECT_EQ(response.body, "answer");
    // The server sends X-Reply and the lookup uses lower case, since header names ignore case. The
    // assertion ends the test on null, before the next line dereferences the pointer.
    ASSERT_NE(response.header("x-reply"), nullptr);
    EXPECT_EQ(*response.header("x-reply"), "1");
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, R"({"a":1})");
    // For some POST bodies libcurl adds Expect: 100-continue by itself and then waits for the
    // server's go-ahead, so the client has to keep that header out.
    EXPECT_FALSE(request.header("Expect"));
}

bool libcurlLoaded() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process and does not load
    // it. A handle still counts as a reference, hence the dlclose; afterwards the pointer is only
    // compared with null.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// A client made at start leaves libcurl unloaded; the first request loads it. Run in a
// fresh process, as other tests of this program load it.
TEST(HTTPClientTest, LibcurlIsLoadedByTheFirstRequestNotByTheClient) {
    // This style starts the test program again for the child. A plain fork would inherit a libcurl
    // that an earlier test had loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells what went wrong: 2 for libcurl loaded too early, 3 for a failed request,
    // 4 for libcurl still not seen after it.
    EXPECT_EXIT(
        {
            TestServer server;
            server.enqueue("GET", "/x", TestAnswer{200, "{}"});
            HTTPClient http;
            if (libcurlLoaded()) std::_Exit(2);
            if (http.perform(HTTPRequest{"GET", server.baseURL() + "/x"}).status != 200) std::_Exit(3);
            std::_Exit(libcurlLoaded() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HTTPClientTest, HeaderLinesCannotBeSmuggledIn) {
    TestServer server;
    server.setFallback("GET", "/x", TestAnswer{200, "{}"});
    HTTPClient http;
    // The NUL case gives its length, 10, because a string built from the bare literal would end at
    // the NUL and hold just "Bearer a".
    const struct {
        const char* label;
        std::string name;
        std::string value;
    } cases[] = {
        {"CR LF in a token", "Authorization", "Bearer ya29.SECRET\r\nX-Injected: 1"},
        {"LF alone", "Authorization", "Bearer a\nX-Injected: 1"},
        {"CR alone", "Authorization", "Bearer a\rX-Injected: 1"},
        {"NUL", "Authorization", std::string("Bearer a\0b", 10)},
        {"line break in a name", "X-A\r\nX-Injected", "1"},
        {"colon in a name", "X-Injected: 1\r\nX-B", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            http.perform(HTTPRequest{"GET", server.baseURL() + "/x", {{c.name, c.value}}});
            ADD_FAILURE() << "sent";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()).find("SECRET"), std::string::npos) << "the value is never repeated";
        }
    }
    EXPECT_EQ(server.requestCount(), 0u) << "nothing reaches the wire";
    // The check must not go too far: an empty value and a tab inside a value are legal and still
    // have to be sent.
    EXPECT_EQ(http.perform(HTTPRequest{"GET", server.baseURL() + "/x", {{"X-Empty", ""}, {"X-Tab", "a\tb"}}}).status,
              200);
}

TEST(HTTPClientTest, BodylessPostAndDeleteCarryNoContentType) {
    TestServer server;
    server.setFallback("POST", "/x", TestAnswer{200, "{}"});
    server.setFallback("DELETE", "/x", TestAnswer{204, ""});
    HTTPClient http;

    EXPECT_EQ(http.perform(HTTPRequest{"POST", server.baseURL() + "/x"}).status, 200);
    EXPECT_EQ(http.perform(HTTPRequest{"DELETE", server.baseURL() + "/x"}).status, 204);
    for (const auto& request : server.requests()) {
        SCOPED_TRACE(request.method);
        // libcurl gives a POST a form Content-Type unless told otherwise, which would be wrong for
        // a request without a body.
        EXPECT_FALSE(request.header("Content-Type"));
        EXPECT_TRUE(request.body.empty());
    }
    EXPECT_EQ(server.requests().at(1).method, "DELETE");
}

TEST(HTTPClientTest, ManyThreadsShareOneClient) {
    TestServer server;
    server.setFallback("GET", "/n", TestAnswer{200, "ok"});
    // The client is const, so perform has to be callable on a shared const object from several
    // threads at once.
    const HTTPClient http;
    std::vector<std::future<long>> results;
    for (int i = 0; i < 16; ++i)
        results.push_back(std::async(std::launch::async, [&] {
            long last = 0;
            for (int k = 0; k < 5; ++k)
                last = http.perform(HTTPRequest{"GET", server.baseURL() + "/n"}).status;
            return last;
        }));
    for (auto& result : results)
        EXPECT_EQ(result.get(), 200);
    // 16 threads with 5 requests each make 80. Each thread returns just its last status, so this
    // count covers the earlier requests; get() above has already waited for the threads.
    EXPECT_EQ(server.requestCount(), 80u);
}

TEST(HTTPClientTest, NoAnswerIsANetworkErrorWithTheCurlCode) {
    int closedPort = 0;
    {
        // Borrows a free port and gives it up at the end of the block, so nothing should be
        // listening there when the client connects.
        TestServer server;
        closedPort = server.port();
    }
    HTTPClient http;
    try {
        http.perform(HTTPRequest{"GET", "http://127.0.0.1:" + std::to_string(closedPort) + "/"});
        FAIL() << "expected a NetworkError";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.curlCode(), CURLE_COULDNT_CONNECT);
        EXPECT_TRUE(error.isOffline());
        EXPECT_FALSE(error.isTimeout());
    }
}

// The timeout is for a silent peer: an answer that keeps arriving, however long it takes
// in all, is read to its end, and one that stops arriving times out.
TEST(HTTPClientTest, TheTimeoutCutsOffASilentServerNotALongAnswer) {
    // The stalling answer stays silent until the client has given up on it.
    std::mutex mutex;
    // The mutex, this condition and the flag are declared before the server, so they outlive the
    // handlers that refer to them.
    std::condition_variable changed;
    bool clientGaveUp = false;
    constexpr auto timeout = std::chrono::seconds(2);
    // A fifth of 2 s is 400 ms. Eight such pauses take 3.2 s, longer than the timeout in all,
    // while no single pause comes near it.
    constexpr auto pace = std::chrono::duration_cast<std::chrono::milliseconds>(timeout) / 5;
    const auto giveUp = [&] {
        std::lock_guard lock(mutex);
        clientGaveUp = true;
        changed.notify_all();
    };
    test::LoopbackServer server("trickle", [&](const httplib::Request& request, httplib::Response& response) {
        const bool stalls = request.path == "/stalls";
        // stalls is copied because the provider runs after the handler has returned and its locals
        // are gone.
        response.set_chunked_content_provider("text/plain", [&, stalls](size_t offset, httplib::DataSink& sink) {
            // Eight parts a fifth of the timeout apart: longer than the timeout in all, never
            // silent for it. One byte a part: the client judges silence by bytes a second.
            // The pause is the peer's pace, the behaviour under test, not a wait.
            const std::size_t part = offset;
            // The offset counts the bytes written so far. With one byte a part it is also the
            // number of the next part, so 8 means the answer is complete.
            if (part == 8) {
                sink.done();
                return true;
            }
            if (stalls && part == 2) {
                std::unique_lock lock(mutex);
                // The 60 s cap keeps the handler from waiting forever should the client never give
                // up. Returning false then breaks off the answer.
                changed.wait_for(lock, std::chrono::seconds(60), [&] { return clientGaveUp; });
                return false;
            }
            std::this_thread::sleep_for(pace);
            sink.write("p", 1);
            return true;
        });
    });
    HTTPClient http;
    const auto expectTimeout = [&](const HTTPRequest& request) {
        try {
            http.perform(request);
            ADD_FAILURE() << "expected a timeout from " << request.url;
        } catch (const NetworkError& error) {
            EXPECT_TRUE(error.isTimeout()) << error.what();
        }
        // Releases a stalled handler once perform has returned. The flag stays set, which does not
        // matter to the later /trickles request, as that path never waits on it.
        giveUp();
    };
    HTTPRequest request{"GET", server.baseURL() + "/trickles"};
    request.timeout = timeout;
    EXPECT_EQ(http.perform(request).body, "pppppppp");

    request.url = server.baseURL() + "/stalls";
    expectTimeout(request);

    // A whole-exchange limit cuts off even an answer that keeps arriving.
    request.url = server.baseURL() + "/trickles";
    // The pauses of 400 ms would not trigger the 2 s timeout, but the 3.2 s answer runs over this
    // 1 s limit. The result counts as a timeout too.
    request.totalLimit = std::chrono::seconds(1);
    expectTimeout(request);
    server.stop();
}

TEST(HTTPClientTest, OnlyHttpAndHttpsAreSpoken) {
    HTTPClient http;
    // libcurl can read file URLs itself, so the client has to restrict the schemes or a URL could
    // return a local file.
    EXPECT_THROW(http.perform(HTTPRequest{"GET", "file:///etc/passwd"}), NetworkError);
}

TEST(HTTPClientTest, StopRequestAbortsATransferInProgress) {
    TestServer server;
    server.enqueue("GET", "/slow", TestAnswer{200, "late", "text/plain", {}, std::chrono::minutes(5)});
    HTTPClient http;
    std::stop_source stop;

    // perform blocks until it has a result, so it runs on its own thread while the test thread
    // asks it to stop.
    auto result = std::async(std::launch::async, [&] {
        try {
            http.perform(HTTPRequest{"GET", server.baseURL() + "/slow"}, stop.get_token());
            return std::string("answered");
        } catch (const CancelledError&) {
            return std::string("cancelled");
        }
    });
    // Waits until the request has reached the server. A stop before that could end the call
    // without a transfer ever being under way.
    ASSERT_TRUE(server.waitForRequests(1));
    stop.request_stop();
    // The server holds its answer for minutes: a result now means the transfer was aborted.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(result.get(), "cancelled");
    // The zero wait just reads the present state: the server has still not answered, so the result
    // above cannot have come from an answer.
    EXPECT_FALSE(server.waitForAnswered(1, std::chrono::milliseconds(0)));

    // The pooled handle is usable again.
    server.setFallback("GET", "/fast", TestAnswer{200, "ok"});
    EXPECT_EQ(http.perform(HTTPRequest{"GET", server.baseURL() + "/fast"}).body, "ok");
}

TEST(HTTPClientTest, AlreadyStoppedTokenSendsNothing) {
    TestServer server;
    HTTPClient http;
    std::stop_source stop;
    stop.request_stop();
    // The token is stopped before the call, and the client must notice this before it sends
    // anything, as the request count below confirms.
    EXPECT_THROW(http.perform(HTTPRequest{"GET", server.baseURL() + "/"}, stop.get_token()), CancelledError);
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace nalvo::gmail
