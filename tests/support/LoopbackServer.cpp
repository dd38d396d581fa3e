#include "support/LoopbackServer.h"

#include <httplib.h>

#include <atomic>
#include <stdexcept>

namespace nalvo::test {

LoopbackServer::LoopbackServer(std::string_view owner, Handler handler) : server_(std::make_unique<httplib::Server>()) {
    // More workers than any client's concurrency limit, so a limit the client breaks is
    // visible instead of hidden by a queue in the server. httplib owns the pool.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_->set_keep_alive_max_count(1000);
    // Without it every answer on a kept-alive connection waits for a delayed ACK (~40 ms).
    server_->set_tcp_nodelay(true);
    const std::string any = ".*";
    server_->Get(any, handler);
    server_->Post(any, handler);
    server_->Put(any, handler);
    server_->Patch(any, handler);
    server_->Delete(any, handler);
    server_->Options(any, handler);

    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error(std::string(owner) + " could not bind a loopback port");
    // The socket listens already, so clients may connect before the loop runs.
    auto loopEnded = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, loopEnded] {
        server_->listen_after_bind();
        *loopEnded = true;
    });
    // stop() is ignored until the accept loop runs: a server stopped at once would
    // otherwise never be joined.
    while (!server_->is_running() && !*loopEnded) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::stop() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace nalvo::test
