#include "gmail/OAuthRedirectListener.h"

#include <httplib.h>

#include "gmail/SignInError.h"

namespace nalvo::gmail {

namespace {

constexpr const char* pageDone =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Nalvo</title></head>"
    "<body><p>You can close this window and return to Nalvo.</p></body></html>";

constexpr const char* pageAlreadyHandled =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Nalvo</title></head>"
    "<body><p>This sign-in has already finished. You can close this window.</p></body></html>";

std::optional<std::string> parameter(const httplib::Request& request, const char* name) {
    if (!request.has_param(name)) {
        return std::nullopt;
    }
    return request.get_param_value(name);
}

}  // namespace

OAuthRedirectListener::OAuthRedirectListener() : server_(std::make_unique<httplib::Server>()) {
    // One request per connection and a short idle limit, so shutdown never waits on a
    // browser's idle keep-alive or pre-connected socket.
    server_->set_keep_alive_max_count(1);
    server_->set_keep_alive_timeout(1);
    server_->set_read_timeout(2, 0);
    server_->Get("/", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        {
            std::lock_guard lock(mutex_);
            if (redirect_ || expired_) {
                response.status = 409;
                response.set_content(pageAlreadyHandled, "text/html; charset=utf-8");
                return;
            }
            redirect_ = OAuthRedirect{parameter(request, "code"), parameter(request, "state"),
                                      parameter(request, "error")};
        }
        changed_.notify_all();
        response.set_content(pageDone, "text/html; charset=utf-8");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw SignInError::listenerFailed();
    }
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        finished_ = true;
    });
    // stop() is ignored until the loop runs, so a quick shutdown could otherwise hang.
    while (!server_->is_running() && !finished_) {
        std::this_thread::yield();
    }
}

OAuthRedirectListener::~OAuthRedirectListener() { shutdown(); }

std::string OAuthRedirectListener::redirectURI() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

OAuthRedirectListener::Outcome OAuthRedirectListener::waitForRedirect(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [this] { return redirect_.has_value() || expired_; });
    if (redirect_) {
        return Outcome::redirected;
    }
    return expired_ ? Outcome::expired : Outcome::stopped;
}

std::optional<OAuthRedirect> OAuthRedirectListener::redirect() const {
    std::lock_guard lock(mutex_);
    return redirect_;
}

void OAuthRedirectListener::expire() {
    {
        std::lock_guard lock(mutex_);
        if (redirect_) {
            return;
        }
        expired_ = true;
    }
    changed_.notify_all();
}

void OAuthRedirectListener::shutdown() {
    std::call_once(shutdownOnce_, [this] {
        {
            // Whatever arrives from now on is refused.
            std::lock_guard lock(mutex_);
            if (!redirect_) {
                expired_ = true;
            }
        }
        changed_.notify_all();
        server_->stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    });
}

}  // namespace nalvo::gmail
