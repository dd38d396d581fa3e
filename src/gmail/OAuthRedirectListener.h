#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace nalvo::gmail {

// What the browser brought back to the redirect address.
struct OAuthRedirect {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
};

// The loopback HTTP listener that receives the browser's redirect at the end of a
// sign-in: 127.0.0.1 only, a port the system picks. It accepts exactly one request to
// the redirect path, answers the browser with a short page, and refuses everything after.
//
// Thread-safe. The server runs on its own thread from construction until shutdown().
class OAuthRedirectListener {
public:
    enum class Outcome { redirected, expired, stopped };

    // Throws SignInError::listenerFailed when no port can be bound.
    OAuthRedirectListener();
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
    // Stops listening and closes the port; waits for the server thread. Idempotent.
    void shutdown();

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> finished_{false};

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<OAuthRedirect> redirect_;
    bool expired_ = false;
    std::once_flag shutdownOnce_;
};

}  // namespace nalvo::gmail
