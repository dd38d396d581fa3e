#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace nalvo::test {

// An HTTP server listening on 127.0.0.1 at a free port, its accept loop on a thread
// of its own, every method of every path handed to one handler. The stand-in servers
// build on it. The owner calls stop() first thing in its destructor, after waking any
// answer that waits, so no handler runs on a half-destroyed owner.
class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Listening when constructed; throws std::runtime_error naming `owner` when no
    // loopback port can be bound.
    LoopbackServer(std::string_view owner, Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string baseURL() const;  // "http://127.0.0.1:<port>"

    // Closes the socket and waits for the accept loop and every answer in progress.
    // Idempotent.
    void stop();

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace nalvo::test
