/*
 * Runs a small HTTP server on loopback that waits for one browser redirect and hands it to the
 * thread waiting for the sign-in. The constructor binds the port and starts the server thread,
 * which polls the sockets, collects each request head and has it judged against the expected
 * state. The accepted redirect and the expired flag are shared under one mutex, and at most one of
 * them is ever set, so the first to happen decides the outcome. Shutdown wakes the poll through an
 * eventfd, joins the thread and only then closes the descriptors.
 */
#include "gmail/OAuthRedirectListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/ASCIIText.h"
#include "base/Log.h"
#include "gmail/SignInError.h"

namespace nalvo::gmail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* pageDone =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Nalvo</title></head>"
    "<body><p>You can close this window and return to Nalvo.</p></body></html>";

constexpr const char* pageAlreadyHandled =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Nalvo</title></head>"
    "<body><p>This sign-in has already finished. You can close this window.</p></body></html>";

constexpr const char* pageWrongState =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Nalvo</title></head>"
    "<body><p>This answer does not belong to the sign-in Nalvo is waiting for. "
    "Finish the sign-in in the window Nalvo opened.</p></body></html>";

constexpr const char* pageNotFound =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Nalvo</title></head>"
    "<body><p>Not found.</p></body></html>";

// Sent with both 400 and 405.
constexpr const char* pageBadRequest =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Nalvo</title></head>"
    "<body><p>Bad request.</p></body></html>";

// Covers the statuses this listener sends; a new one needs its own case or goes out as "Error".
const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    default:
        return "Error";
    }
}

// One accepted client. The deadline is set at accept and not extended by traffic, so sending a
// byte now and then does not keep a connection open. An fd of -1 marks an entry that serve()
// removes after its pass.
struct Connection {
    int fd;
    Clock::time_point deadline;
    std::string received;
};

// Resetting the descriptor makes a second call harmless; closing the old number again could hit an
// unrelated file that has since been given it.
void closeSocket(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Sends what the socket takes now; the pages are small, and a client that does not
// read them loses them rather than holding the listener.
void sendAnswer(int fd, int status, const char* page) {
    const std::string body = page;
    const std::string message = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                                "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                std::to_string(body.size()) +
                                "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL turns a client that has already gone into an error return; without it
        // SIGPIPE would by default end the whole process.
        const auto n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
}

// The query items of a request target, decoded.
std::vector<std::pair<std::string, std::string>> queryItems(std::string_view query) {
    // Splitting comes before decoding, so an escaped "&" stays inside its value:
    // "code=a%26b&state=x" gives code "a&b" and state "x". Empty items, as in "a=1&&b=2", are
    // skipped, and an item without "=" gets an empty value.
    std::vector<std::pair<std::string, std::string>> items;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (item.empty()) {
            continue;
        }
        const auto equals = item.find('=');
        items.emplace_back(percentDecodeLenient(item.substr(0, equals), PlusSign::space),
                           equals == std::string_view::npos
                               ? std::string()
                               : percentDecodeLenient(item.substr(equals + 1), PlusSign::space));
    }
    return items;
}

// When a name is repeated the first one counts; names are compared with exact letter case.
std::optional<std::string> firstValue(const std::vector<std::pair<std::string, std::string>>& items,
                                      std::string_view name) {
    for (const auto& [key, value] : items) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

OAuthRedirectListener::OAuthRedirectListener(std::string expectedState) : expectedState_(std::move(expectedState)) {
    listenSocket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname() below reads back which port it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    const bool ready = listenSocket_ >= 0 && wakeFd_ >= 0 &&
                       ::bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::listen(listenSocket_, 16) == 0 &&
                       ::getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // The destructor does not run for a constructor that throws, so whichever descriptors were
    // opened must be closed here.
    if (!ready) {
        closeSocket(listenSocket_);
        closeSocket(wakeFd_);
        throw SignInError::listenerFailed();
    }
    port_ = ntohs(address.sin_port);
    // Started last, in the body: the thread uses the sockets, and also the mutex and flags that
    // are declared after thread_ and so are not yet constructed while thread_ is being
    // initialised.
    thread_ = std::thread([this] { serve(); });
}

OAuthRedirectListener::~OAuthRedirectListener() { shutdown(); }

std::string OAuthRedirectListener::redirectURI() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

OAuthRedirectListener::Outcome OAuthRedirectListener::waitForRedirect(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock, so a redirect that arrived before this call returns
    // at once. A redirect also wins over a stop requested at the same time.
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

// Does nothing once a redirect was accepted, so a timeout that fires late cannot turn a finished
// sign-in into an expired one.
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
    // Concurrent callers block until the first has finished, so the port is closed for each of
    // them on return. It must not be called from the server thread, which would then join itself.
    std::call_once(shutdownOnce_, [this] {
        {
            // Whatever arrives from now on is refused.
            std::lock_guard lock(mutex_);
            if (!redirect_) {
                expired_ = true;
            }
        }
        changed_.notify_all();
        // An eventfd takes exactly eight bytes per write. The counter is never read back, so it
        // stays readable and the wake-up is not lost if the thread is not in poll() yet.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
        // The server thread only ever waits in poll(), which the write above ends.
        if (thread_.joinable()) {
            thread_.join();
        }
        closeSocket(listenSocket_);
        closeSocket(wakeFd_);
    });
}

// Judges one request head and picks the reply, looking at the request line alone. For "GET
// /?code=abc&state=xyz HTTP/1.1" the method is "GET", the target "/?code=abc&state=xyz" and the
// path "/". Shape, path and method are checked before the lock is taken, so a browser's request
// for "/favicon.ico" gets its 404 without touching the sign-in.
OAuthRedirectListener::Answer OAuthRedirectListener::answer(std::string_view head) {
    const auto lineEnd = head.find_first_of("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const auto firstSpace = line.find(' ');
    const auto secondSpace = firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos || !line.substr(secondSpace + 1).starts_with("HTTP/")) {
        return {400, pageBadRequest};
    }
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const auto question = target.find('?');
    if (target.substr(0, question) != "/") {
        return {404, pageNotFound};
    }
    if (method != "GET") {
        return {405, pageBadRequest};
    }
    const auto items = queryItems(question == std::string_view::npos ? std::string_view{} : target.substr(question + 1));
    // Held from the check to the assignment of redirect_, so expire() cannot slip in between and
    // leave both set.
    std::lock_guard lock(mutex_);
    if (redirect_ || expired_) {
        return {409, pageAlreadyHandled};
    }
    const auto state = firstValue(items, "state");
    // Returning without setting redirect_ keeps the waiting thread asleep, and the genuine
    // redirect can still arrive.
    if (!state || *state != expectedState_) {
        log::notice("gmail", "Google sign-in listener refused an answer without this sign-in's state");
        return {400, pageWrongState};
    }
    // Code and error are both optional: a refusal by the user also counts as the redirect, and the
    // caller tells the cases apart by the fields.
    redirect_ = OAuthRedirect{firstValue(items, "code"), state, firstValue(items, "error")};
    changed_.notify_all();
    return {200, pageDone};
}

// Each pass drops expired connections, polls, reads from those that are ready and accepts new ones
// last. That order matters: the pollfd entries match the connections by position, so nothing may
// be added or removed between building the list and finishing the read loop.
void OAuthRedirectListener::serve() {
    std::vector<Connection> connections;
    while (true) {
        const auto now = Clock::now();
        // Connections past their time are closed, whatever they were doing.
        std::erase_if(connections, [&](Connection& connection) {
            if (connection.deadline > now) {
                return false;
            }
            closeSocket(connection.fd);
            return true;
        });
        // With no connections the poll waits without limit; otherwise it ends at the nearest
        // deadline.
        auto wait = std::chrono::milliseconds(-1);
        for (const auto& connection : connections) {
            // Rounded up: 0.4 ms left becomes 1 ms, where truncating to 0 would make the loop spin
            // until the deadline passed.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(connection.deadline - now);
            if (wait.count() < 0 || left < wait) {
                wait = left;
            }
        }

        std::vector<pollfd> fds;
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenSocket_, POLLIN, 0});
        for (const auto& connection : connections) {
            fds.push_back({connection.fd, POLLIN, 0});
        }
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        // After an interrupting signal no entry is marked ready, so the pass does nothing and the
        // loop polls again.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }

        for (std::size_t i = 0; i < connections.size(); ++i) {
            // Entries 0 and 1 are the wake descriptor and the listening socket, so connection 0
            // sits at index 2.
            if (fds[i + 2].revents == 0) {
                continue;
            }
            Connection& connection = connections[i];
            char buffer[2048];
            const auto n = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            // Zero means the client closed its side before completing a request head.
            if (n <= 0) {
                closeSocket(connection.fd);
                continue;
            }
            connection.received.append(buffer, static_cast<std::size_t>(n));
            // A head may come in pieces, so the search runs over everything received so far. Until
            // the blank line is found the connection simply stays in the list.
            const auto headEnd = connection.received.find("\r\n\r\n");
            if (headEnd != std::string::npos && headEnd <= kMaxRequestBytes) {
                const Answer reply = answer(std::string_view(connection.received).substr(0, headEnd));
                sendAnswer(connection.fd, reply.status, reply.page);
                closeSocket(connection.fd);
            } else if (headEnd != std::string::npos || connection.received.size() > kMaxRequestBytes) {
                sendAnswer(connection.fd, 400, pageBadRequest);
                closeSocket(connection.fd);
            }
        }
        std::erase_if(connections, [](const Connection& connection) { return connection.fd < 0; });

        if (fds[1].revents != 0) {
            // Takes every pending connection, until accept4() reports an error, normally that none
            // is left.
            while (true) {
                const int fd = ::accept4(listenSocket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    break;
                }
                // Accepting and closing at once clears the surplus from the queue; left there, it
                // would make every poll() return immediately.
                if (connections.size() >= kMaxConnections) {
                    ::close(fd);
                    continue;
                }
                connections.push_back({fd, Clock::now() + kConnectionTimeLimit, {}});
            }
        }
    }
    for (auto& connection : connections) {
        closeSocket(connection.fd);
    }
    // No new connection is accepted from here on; the port closes in shutdown().
    closeSocket(listenSocket_);
}

}  // namespace nalvo::gmail
