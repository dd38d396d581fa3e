#pragma once

#include "support/LoopbackServer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace nalvo::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One scripted answer of the loopback server.
struct TestAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    HeaderList headers;
    // Held before answering; ends early when the server shuts down.
    std::chrono::milliseconds delay{0};
    // No answer: the connection closes before the answer is complete.
    bool dropConnection = false;
    // With a delay: the status and headers go at once, the body byte by byte spread over
    // the delay, so a client that gives up is seen at once (`droppedCount`).
    bool tricklesBody = false;
};

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;      // decoded path, without the query
    std::string rawPath;   // path exactly as sent
    std::string rawQuery;  // exactly as sent, without "?"
    HeaderList query;      // decoded items in the order sent ("+" read as a space)
    HeaderList headers;
    std::string body;

    // Header value by name ignoring case; nullopt when absent.
    std::optional<std::string> header(std::string_view name) const;
    // Values of every query item with that name, in order.
    std::vector<std::string> queryValues(std::string_view name) const;
};

// The items of a query or a form body in the order sent, decoded ("+" read as a
// space); empty items are skipped.
HeaderList parseQuery(std::string_view raw);

// A real HTTP server on 127.0.0.1 with a free port, for tests of code that talks
// HTTP. A test scripts answers per method and path: queued answers are used once
// each in order, then the route's fallback answer, then the fallback handler, then
// 404. Every request is recorded. All members are thread-safe; the destructor ends
// any delayed answer at once and stops the server.
class TestServer {
public:
    using Handler = std::function<std::optional<TestAnswer>(const RecordedRequest&)>;

    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return server_.port(); }
    std::string baseURL() const { return server_.baseURL(); }  // "http://127.0.0.1:<port>"

    void enqueue(std::string method, std::string path, TestAnswer answer);
    void setFallback(std::string method, std::string path, TestAnswer answer);
    // Consulted for requests no scripted answer matches (stateful stand-ins).
    void setHandler(Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits (at most `timeout`) until at least `count` requests have arrived.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until at least `count` answers have been written or abandoned.
    bool waitForAnswered(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void clearRequests();
    // Answers whose client went before the body was all written (`tricklesBody`).
    std::size_t droppedCount() const;

private:
    struct Route {
        std::vector<TestAnswer> queue;  // front first
        std::optional<TestAnswer> fallback;
    };

    TestAnswer answerFor(const RecordedRequest& request);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, Route> routes_;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
    std::size_t answered_ = 0;
    std::size_t dropped_ = 0;
    LoopbackServer server_;  // last: its handler uses everything above
};

}  // namespace nalvo::test
