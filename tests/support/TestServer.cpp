/*
 * Turns each HTTP request into a RecordedRequest, picks a TestAnswer for it and writes that answer
 * through httplib. A request is recorded before its answer is chosen and counted as answered only
 * later, so the two counts can differ while a delay runs. One mutex guards the routes, records and
 * counters, and one condition variable signals both new counts and shutdown.
 */
#include "support/TestServer.h"

#include "support/Bounds.h"

#include "base/ASCIIText.h"

#include <httplib.h>

namespace nalvo::test {

// Splits before decoding, so an encoded "&" or "=" stays inside its item. Only the first "="
// separates: "a=b=c&&d" gives a with "b=c", then d with an empty value.
HeaderList parseQuery(std::string_view raw) {
    HeaderList items;
    while (!raw.empty()) {
        const auto amp = raw.find('&');
        const std::string_view item = raw.substr(0, amp);
        raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
        if (item.empty())
            continue;
        const auto equals = item.find('=');
        const std::string_view name = item.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view{} : item.substr(equals + 1);
        items.emplace_back(percentDecodeLenient(name, PlusSign::space), percentDecodeLenient(value, PlusSign::space));
    }
    return items;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringASCIICase(key, name))
            return value;
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::queryValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : query)
        if (key == name)
            values.push_back(value);
    return values;
}

TestServer::TestServer()
    : server_("TestServer", [this](const httplib::Request& request, httplib::Response& response) {
          RecordedRequest recorded;
          recorded.method = request.method;
          recorded.path = request.path;
          // The target still has its percent-encoding. Without a "?", find gives npos and substr
          // keeps the whole target as the raw path.
          const auto question = request.target.find('?');
          recorded.rawPath = request.target.substr(0, question);
          if (question != std::string::npos)
              recorded.rawQuery = request.target.substr(question + 1);
          recorded.query = parseQuery(recorded.rawQuery);
          for (const auto& [name, value] : request.headers)
              recorded.headers.emplace_back(name, value);
          recorded.body = request.body;

          TestAnswer answer = answerFor(recorded);
          // Trickling needs a positive delay and a non-empty body, since the step below divides by
          // the body size. It is tested first, so it takes precedence over dropConnection.
          if (answer.tricklesBody && answer.delay.count() > 0 && !answer.body.empty()) {
              response.status = answer.status;
              for (const auto& [name, value] : answer.headers)
                  response.set_header(name, value);
              // Whole milliseconds per byte: 1000 ms over 4 bytes waits 250 ms before each, while
              // 5 ms over 10 bytes rounds down to 0.
              const auto step = answer.delay / static_cast<long>(answer.body.size());
              // httplib calls the provider after this handler has returned, so the body is
              // captured by copy instead of referring to the local answer.
              response.set_content_provider(
                  answer.body.size(), answer.contentType,
                  [this, body = answer.body, step](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                      {
                          // The lock covers only the wait, not the write. Returning false on
                          // shutdown aborts the transfer.
                          std::unique_lock lock(mutex_);
                          if (changed_.wait_for(lock, step, [this] { return stopping_; })) return false;
                      }
                      return sink.write(body.data() + offset, 1);
                  },
                  [this](bool written) {
                      {
                          // A trickled answer counts as answered only when its transfer ends,
                          // complete or not. Transfers cut short by shutdown are not counted as
                          // dropped.
                          std::lock_guard lock(mutex_);
                          ++answered_;
                          if (!written && !stopping_) ++dropped_;
                      }
                      changed_.notify_all();
                  });
              return;
          }
          if (answer.delay.count() > 0) {
              // The predicate matters: other requests notify the same condition variable, and only
              // stopping_ may end the delay early.
              std::unique_lock lock(mutex_);
              changed_.wait_for(lock, answer.delay, [this] { return stopping_; });
          }
          if (answer.dropConnection) {
              // The promised length never arrives: the client sees the connection close.
              response.set_content_provider(1024, answer.contentType,
                                            [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
          } else {
              response.status = answer.status;
              for (const auto& [name, value] : answer.headers)
                  response.set_header(name, value);
              response.set_content(answer.body, answer.contentType);
          }
          {
              std::lock_guard lock(mutex_);
              ++answered_;
          }
          changed_.notify_all();
      }) {}

// The flag is set under the mutex so that a waiter cannot miss it between checking and sleeping.
// Waking the delayed handlers before stop() lets them return without sitting out their delay.
TestServer::~TestServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
}

void TestServer::enqueue(std::string method, std::string path, TestAnswer answer) {
    std::lock_guard lock(mutex_);
    routes_[{std::move(method), std::move(path)}].queue.push_back(std::move(answer));
}

void TestServer::setFallback(std::string method, std::string path, TestAnswer answer) {
    std::lock_guard lock(mutex_);
    routes_[{std::move(method), std::move(path)}].fallback = std::move(answer);
}

void TestServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// Records the request and selects its answer in one locked step, so concurrent requests to a route
// never receive the same queued answer.
TestAnswer TestServer::answerFor(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        const auto found = routes_.find({request.method, request.path});
        if (found != routes_.end()) {
            Route& route = found->second;
            if (!route.queue.empty()) {
                TestAnswer answer = std::move(route.queue.front());
                route.queue.erase(route.queue.begin());
                changed_.notify_all();
                return answer;
            }
            if (route.fallback) {
                changed_.notify_all();
                // Returned as a copy, so the fallback stays in place for later requests.
                return *route.fallback;
            }
        }
        // The handler is copied here and called after the lock is released, so it may itself call
        // members such as enqueue() or requests(), which take the same non-recursive mutex.
        handler = handler_;
    }
    changed_.notify_all();
    if (handler)
        if (auto answer = handler(request))
            return *answer;
    return TestAnswer{404, R"({"error":{"code":404,"message":"No answer scripted"}})"};
}

std::vector<RecordedRequest> TestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t TestServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool TestServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test::bound(timeout), [&] { return requests_.size() >= count; });
}

bool TestServer::waitForAnswered(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test::bound(timeout), [&] { return answered_ >= count; });
}

std::size_t TestServer::droppedCount() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

// Resets the basis of requestCount() and waitForRequests(), but not answered_ or dropped_, which
// keep counting from construction.
void TestServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace nalvo::test
