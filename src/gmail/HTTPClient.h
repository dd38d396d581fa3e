#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace nalvo::gmail {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

struct HTTPRequest {
    std::string method;  // empty means GET
    std::string url;
    HTTPHeaders headers;
    std::string body;  // sent for POST and PUT (also when empty)
    // The longest wait for the connection or for the next bytes of the exchange: a large
    // answer that keeps arriving is not cut off.
    std::chrono::seconds timeout{60};
    // 0: none. The longest the whole exchange may take, for fetches that must stay short.
    std::chrono::seconds totalLimit{0};
    // 0: no limit. A longer answer is abandoned after limit + 1 bytes and fails with
    // NetworkError (isTooLarge()).
    std::size_t maxBodyBytes = 0;
    // When set, asked for every address a connection is about to be opened to (after
    // name resolution); false refuses it and the request fails with NetworkError
    // (isRefusedAddress()). Such a request never reuses a pooled connection.
    std::function<bool(const sockaddr& address)> allowAddress;
};

struct HTTPResponse {
    long status = 0;
    HTTPHeaders headers;  // names as the server sent them, in order
    std::string body;

    // First header with that name, compared ignoring ASCII case.
    const std::string* header(std::string_view name) const;
};

// A transfer that did not produce an HTTP answer: no network, time-out, TLS
// failure, refused connection. Keeps libcurl's code so the user's sentence can be
// chosen by kind; the message never contains request headers.
class NetworkError : public std::runtime_error {
public:
    enum class Reason { transfer, tooLarge, refusedAddress };
    NetworkError(int curlCode, const std::string& message, Reason reason = Reason::transfer);

    int curlCode() const noexcept { return curlCode_; }
    // The answer passed HTTPRequest::maxBodyBytes.
    bool isTooLarge() const noexcept { return reason_ == Reason::tooLarge; }
    // HTTPRequest::allowAddress refused every address of the host.
    bool isRefusedAddress() const noexcept { return reason_ == Reason::refusedAddress; }
    bool isTimeout() const noexcept;
    // Could not connect, connection lost. A host name that does not resolve is not
    // "offline": the user sees that failure's own text.
    bool isOffline() const noexcept;

private:
    int curlCode_;
    Reason reason_;
};

// Blocking HTTP over libcurl, shared by every Gmail and sign-in request.
//
// perform() may be called from any number of threads at once. Finished handles go
// back to a pool, so keep-alive connections (HTTP/2 where the server offers it) and
// TLS sessions are reused by later calls; DNS answers and TLS sessions are shared
// between all handles. TLS verification is always on.
//
// Cancellation: when the stop token is requested the transfer is aborted at once
// (the poll is woken, not waited out) and perform throws nalvo::CancelledError.
class HTTPClient {
public:
    HTTPClient();
    ~HTTPClient();
    HTTPClient(const HTTPClient&) = delete;
    HTTPClient& operator=(const HTTPClient&) = delete;

    // Returns the answer whatever its status; throws NetworkError when there is none,
    // std::invalid_argument (before sending anything) for a header name or value
    // holding CR, LF or NUL.
    HTTPResponse perform(const HTTPRequest& request, std::stop_token stop = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nalvo::gmail
