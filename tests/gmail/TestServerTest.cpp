/*
 * Checks a local HTTP server for tests by calling it with HTTPClient over real connections.
 * Answers are set per method and path, in a queue or as a fallback, and the server records the
 * requests it receives. Its destructor must cut short an answer that is still being delayed.
 */
#include "support/TestServer.h"

#include "gmail/HTTPClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace nalvo::test {
namespace {

using gmail::HTTPClient;
using gmail::HTTPRequest;

TEST(TestServerTest, QueuedAnswersComeInOrderThenTheFallback) {
    TestServer server;
    server.enqueue("GET", "/a", TestAnswer{201, "first"});
    server.enqueue("GET", "/a", TestAnswer{202, "second"});
    server.setFallback("GET", "/a", TestAnswer{200, "fallback"});
    HTTPClient http;

    // Four requests meet two queued answers: 201 and 202 are used up in order, then the fallback
    // answers twice without wearing out.
    std::vector<std::pair<long, std::string>> seen;
    for (int i = 0; i < 4; ++i) {
        const auto response = http.perform(HTTPRequest{"GET", server.baseURL() + "/a"});
        seen.emplace_back(response.status, response.body);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<long, std::string>>{
                        {201, "first"}, {202, "second"}, {200, "fallback"}, {200, "fallback"}}));
    EXPECT_EQ(http.perform(HTTPRequest{"POST", server.baseURL() + "/a"}).status, 404) << "routes are per method";
}

TEST(TestServerTest, RecordsRawAndDecodedQueryInOrderWithHeadersAndBody) {
    TestServer server;
    HTTPClient http;
    // No answer is set for this path, and the request is recorded all the same. Decoding turns %2B
    // into "+" but a bare "+" into a space, and both b values keep their places.
    http.perform(HTTPRequest{"PUT", server.baseURL() + "/p%20q?b=2&a=x%2By&b=1+3&empty=", {{"X-Test", "yes"}}, "payload"});

    ASSERT_EQ(server.requestCount(), 1u);
    const RecordedRequest request = server.requests().front();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.path, "/p q");
    EXPECT_EQ(request.rawPath, "/p%20q");
    EXPECT_EQ(request.rawQuery, "b=2&a=x%2By&b=1+3&empty=");
    EXPECT_EQ(request.query, (HeaderList{{"b", "2"}, {"a", "x+y"}, {"b", "1 3"}, {"empty", ""}}));
    EXPECT_EQ(request.queryValues("b"), (std::vector<std::string>{"2", "1 3"}));
    EXPECT_EQ(request.header("x-test"), "yes");
    EXPECT_EQ(request.body, "payload");
}

TEST(TestServerTest, DestructionEndsADelayedAnswer) {
    constexpr auto kDelay = std::chrono::minutes(5);
    // http and the flag are declared before the thread, so they outlive it: the jthread joins as
    // it is destroyed, even if an assertion leaves the test early.
    HTTPClient http;
    std::atomic<bool> clientReturned = false;
    std::jthread client;
    const auto started = std::chrono::steady_clock::now();
    {
        TestServer server;
        server.enqueue("GET", "/slow", TestAnswer{200, "late", "text/plain", {}, kDelay});
        client = std::jthread([&http, &clientReturned, url = server.baseURL() + "/slow"] {
            try {
                http.perform(HTTPRequest{"GET", url});
            } catch (const gmail::NetworkError&) {
            }
            clientReturned = true;
        });
        // Without this wait the server could be gone before the request arrived, and no delayed
        // answer would be interrupted.
        ASSERT_TRUE(server.waitForRequests(1));
    }
    // Bounds far apart, so no load can blur them: the delay would take five minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kDelay / 5) << "the destructor waited for the answer";
    client.join();
    EXPECT_TRUE(clientReturned);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kDelay / 5) << "the client still waited for the answer";
}

}  // namespace
}  // namespace nalvo::test
