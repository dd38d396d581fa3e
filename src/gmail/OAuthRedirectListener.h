#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace nalvo::gmail {

// What the browser brought back to the redirect address.
struct OAuthRedirect {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
};

// The loopback HTTP listener that receives the browser's redirect at the end of a
// sign-in: 127.0.0.1 only, a port the system picks.
//
// Only a GET of "/" carrying the sign-in's own `state` is accepted, once. A wrong or
// missing state gets an error page and the listener keeps waiting, so another local
// program cannot end a sign-in; other paths get 404, anything after the accepted
// redirect 409.
//
// One thread serves every connection with non-blocking sockets: a slow or silent
// client neither holds up another one nor delays shutdown(), and each connection is
// closed after kConnectionTimeLimit whatever it sends.
//
// Thread-safe. The server runs from construction until shutdown().
class OAuthRedirectListener {
public:
    enum class Outcome { redirected, expired, stopped };

    static constexpr std::chrono::seconds kConnectionTimeLimit{10};
    static constexpr std::size_t kMaxRequestBytes = 8192;
    static constexpr std::size_t kMaxConnections = 32;

    // Throws SignInError::listenerFailed when no port can be bound.
    explicit OAuthRedirectListener(std::string expectedState);
    ~OAuthRedirectListener();
    OAuthRedirectListener(const OAuthRedirectListener&) = delete;
    OAuthRedirectListener& operator=(const OAuthRedirectListener&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string redirectURI() const;

    // Blocks until the redirect arrives (redirected), expire() is called (expired) or
    // `stop` is requested (stopped).
    Outcome waitForRedirect(std::stop_token stop);
    // The accepted redirect, once there is one.
    std::optional<OAuthRedirect> redirect() const;

    // Ends a waitForRedirect() with `expired` (the sign-in timed out).
    void expire();
    // Stops listening, closes the port and every open connection at once. Idempotent.
    void shutdown();

private:
    struct Answer {
        int status;
        const char* page;
    };

    void serve();
    Answer answer(std::string_view requestHead);

    const std::string expectedState_;
    int listenSocket_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<OAuthRedirect> redirect_;
    bool expired_ = false;
    std::once_flag shutdownOnce_;
};

}  // namespace nalvo::gmail
