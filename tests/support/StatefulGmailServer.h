#pragma once

#include "support/GmailMailboxModel.h"
#include "support/LoopbackServer.h"
#include "support/TestServer.h"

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
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace nalvo::test {

enum class GmailFaultAction {
    status,          // answer `status` with `body` (a Gmail-shaped error when empty) and `headers`
    delay,           // wait `delay`, then answer normally
    malformedBody,   // 200 with a body that is not JSON
    dropConnection,  // send the status line and headers, then close mid-body
    hold,            // wait until releaseHeld() (or shutdown), then answer normally
    holdThenStatus,  // wait until releaseHeld() (or shutdown), then answer `status`
};

// One fault rule: matches by method and path prefix, optionally only its nth match.
struct GmailFault {
    std::string method;      // empty: any method
    std::string pathPrefix;  // below "/gmail/v1/users/me", e.g. "/messages/"; empty: any path
    std::optional<int> nth;  // 1-based occurrence among this rule's matches; none: every match
    GmailFaultAction action = GmailFaultAction::status;
    int status = 500;
    std::string body;
    HeaderList headers;
    std::chrono::milliseconds delay{0};
};

// A stand-in Gmail REST server on 127.0.0.1 that answers from a GmailMailboxModel, so a client's
// reads see its own writes and history follows every change. Requests are recorded with the
// number in flight; faults and a global latency shape answers for error and load tests.
// Thread-safe. The destructor ends every held or delayed answer and stops the server.
class StatefulGmailServer {
public:
    static constexpr std::string_view kBasePath = "/gmail/v1/users/me";

    explicit StatefulGmailServer(std::string accessToken = "test-access-token",
                                 std::string emailAddress = "me@example.com");
    ~StatefulGmailServer();
    StatefulGmailServer(const StatefulGmailServer&) = delete;
    StatefulGmailServer& operator=(const StatefulGmailServer&) = delete;

    GmailMailboxModel& model() { return model_; }
    const GmailMailboxModel& model() const { return model_; }

    int port() const { return server_.port(); }
    std::string baseURL() const { return server_.baseURL(); }  // "http://127.0.0.1:<port>"
    std::string apiBaseURL() const;  // baseURL() + "/gmail/v1/users/me"

    // Requests must carry "Authorization: Bearer <token>"; anything else is answered 401.
    void setAccessToken(std::string token);
    // Accepts every bearer token the check approves instead (tokens of a stand-in sign-in).
    void setAccessTokenCheck(std::function<bool(const std::string&)> check);
    // Serves another account's mailbox beside model(): a request reaches the mailbox of
    // the account its token belongs to (see setAccessTokenOwner), model() when none.
    GmailMailboxModel& addMailbox(std::string emailAddress);
    // Accepts the bearer tokens that `owner` names an account for, instead of the above,
    // and answers each from that account's mailbox.
    void setAccessTokenOwner(std::function<std::optional<std::string>(const std::string&)> owner);
    // Added to every request before it is answered (benchmarks: a network-like round trip).
    void setLatency(std::chrono::milliseconds latency);

    void addFault(GmailFault fault);
    void clearFaults();
    // Lets every request waiting on a hold fault continue.
    void releaseHeld();

    std::vector<RecordedRequest> requests() const;
    // Requests whose path (below the base path) starts with `pathPrefix`.
    std::size_t requestCount(std::string_view method, std::string_view pathPrefix) const;
    void clearRequests();
    // A request is in flight from its arrival until its answer is ready to be written, so a
    // client that waits for each answer before its next request is never counted twice.
    std::size_t inFlight() const;
    std::size_t maxInFlight() const;
    void resetMaxInFlight();
    // Waits until the predicate over the server's counters holds; false on time-out.
    bool waitUntil(const std::function<bool(const StatefulGmailServer&)>& predicate,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct FaultRule {
        GmailFault fault;
        int seen = 0;
    };
    struct Reply;

    void handle(const httplib::Request& request, httplib::Response& response);
    Reply route(GmailMailboxModel& model, const RecordedRequest& request, const std::string& relativePath);
    GmailMailboxModel& mailboxOf(const std::optional<std::string>& emailAddress);
    // Waits up to `duration`, or with `heldAt` for the first release after that generation;
    // ends early on shutdown.
    void pause(std::chrono::milliseconds duration, std::optional<std::uint64_t> heldAt = std::nullopt);

    GmailMailboxModel model_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::uint64_t releaseGeneration_ = 0;
    std::string accessToken_;
    std::function<bool(const std::string&)> tokenCheck_;
    std::function<std::optional<std::string>(const std::string&)> tokenOwner_;
    std::map<std::string, std::unique_ptr<GmailMailboxModel>> otherMailboxes_;
    std::chrono::milliseconds latency_{0};
    std::vector<FaultRule> faults_;
    std::vector<RecordedRequest> requests_;
    std::size_t inFlight_ = 0;
    std::size_t maxInFlight_ = 0;
    LoopbackServer server_;  // last: its handler uses everything above
};

}  // namespace nalvo::test
