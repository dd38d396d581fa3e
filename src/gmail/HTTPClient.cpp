/*
 * Runs one blocking HTTP exchange by driving a libcurl multi handle on the calling thread until
 * the transfer ends or the stop token fires. A call borrows an easy and multi handle pair from a
 * mutex-guarded pool, resets it, sets its options anew and returns it once the transfer is
 * detached. The callbacks write into a Transfer on the stack of perform, so detaching must come
 * before that frame ends. DNS answers and TLS sessions sit in a share made with the first request,
 * which must outlive the pooled handles. After the loop, cancellation is sorted out first, then
 * the callbacks' own refusals, then libcurl's error.
 */
#include "gmail/HTTPClient.h"

#include "base/ASCIIText.h"
#include "base/CancelledError.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <mutex>
#include <stdexcept>

namespace nalvo::gmail {

namespace {

// Bounds what is kept, not how many requests run at once: a 17th idle handle is destroyed with its
// connections, while take() builds new ones without a limit.
constexpr std::size_t kMaxIdleHandles = 16;
// Upper bound of one wait. Socket activity, libcurl's own timers or a wakeup end it sooner.
constexpr int kPollMilliseconds = 1000;

// The flag is static, so global initialisation happens once per process however many clients
// exist.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returns a view into the argument, so callers copy it before the buffer goes away. Stripping CR
// and LF also removes the line ending that libcurl leaves on header lines.
std::string_view trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Owns a header list. libcurl reads the list in place during the transfer, so it must live until
// the easy handle is detached. A failed append returns null and leaves the old list intact, which
// is why the head is replaced only on success.
struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void append(const std::string& line) {
        if (auto* next = curl_slist_append(list, line.c_str()))
            list = next;
        else
            throw std::bad_alloc();
    }
};

// One easy handle with its own multi handle: the multi handle owns the connection
// cache, so a pooled pair keeps its connections alive for the next request.
struct Handle {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    // libcurl keeps a pointer to this buffer, so it lives and is pooled together with the easy
    // handle.
    std::array<char, CURL_ERROR_SIZE> errorBuffer{};

    // A constructor that throws gets no destructor call, so whichever half was created is released
    // here.
    Handle() : multi(curl_multi_init()), easy(curl_easy_init()) {
        if (!multi || !easy) {
            cleanup();
            throw std::bad_alloc();
        }
    }
    ~Handle() { cleanup(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // The easy handle goes first, because a multi handle is to be closed after the handles that
    // used it. Nulling both makes a second call harmless.
    void cleanup() {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        easy = nullptr;
        multi = nullptr;
    }
};

// What the callbacks collect for one exchange. libcurl reports only a general code when a callback
// aborts, so the two flags keep the actual reason for perform.
struct Transfer {
    HTTPResponse response;
    std::size_t maxBodyBytes = 0;
    bool tooLarge = false;
    // Borrowed from the request, which outlives the blocking call. Null means that addresses are
    // not checked.
    const std::function<bool(const sockaddr&)>* allowAddress = nullptr;
    bool refusedAddress = false;
};

// Tests the limit before storing, so the body never grows past it. With a limit of 10 and 8 bytes
// held, a chunk of 2 is stored, while a chunk of 5 would make 13 and is dropped whole.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (transfer->maxBodyBytes != 0 && transfer->response.body.size() + length > transfer->maxBodyBytes) {
        transfer->tooLarge = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    transfer->response.body.append(data, length);
    return length;
}

// Checked after name resolution, so a host name cannot lead to an address the
// caller refuses.
curl_socket_t openCheckedSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->allowAddress && !(*transfer->allowAddress)(address->addr)) {
        // libcurl may go on to another address of the host and succeed, so this flag means failure
        // only together with an error code.
        transfer->refusedAddress = true;
        return CURL_SOCKET_BAD;
    }
    // The close-on-exec flag keeps the socket from being inherited by programs this process
    // starts.
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Receives one header line per call, the status line and the closing blank line included. The
// split is at the first colon, so "Date: Mon, 10:20" gives "Date" and "Mon, 10:20". Returning less
// than the full length would abort the transfer.
size_t writeHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new answer begins (after an interim 1xx): forget the earlier headers.
        transfer->response.headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                                std::string(trim(line.substr(colon + 1))));
    }
    return size * count;
}

}  // namespace

// The pointer leads into this response's own headers and is valid only while they are unchanged
// and the response lives.
const std::string* HTTPResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringASCIICase(key, name))
            return &value;
    return nullptr;
}

NetworkError::NetworkError(int curlCode, const std::string& message, Reason reason)
    : std::runtime_error(message), curlCode_(curlCode), reason_(reason) {}

// The connection, low-speed and total limits set in perform all end with this one code.
bool NetworkError::isTimeout() const noexcept { return curlCode_ == CURLE_OPERATION_TIMEDOUT; }

bool NetworkError::isOffline() const noexcept {
    // A refused address usually surfaces as a failed connection, which would otherwise count as
    // being offline.
    if (reason_ != Reason::transfer) return false;
    switch (curlCode_) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

struct HTTPClient::Impl {
    CURLSH* share = nullptr;
    // One mutex for each kind of shared data, indexed by libcurl's enum, so DNS lookups do not
    // block TLS session access.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;
    std::mutex poolMutex;
    // Guarded by poolMutex and used as a stack: the handle returned last, whose connections are
    // likeliest to be still open, goes out first.
    std::vector<std::unique_ptr<Handle>> idle;

    std::once_flag shareMade;

    // Made with the first request, so a client made at start does not load libcurl.
    CURLSH* shared() {
        // An exception leaves the flag unset, so the next request tries again.
        std::call_once(shareMade, [this] {
            initialiseCurlOnce();
            share = curl_share_init();
            // Says "libcurl could not be loaded" when the library is missing.
            if (!share)
                throw NetworkError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
            // The lock functions must be in place before handles on different threads use the
            // share.
            curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
            curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
            curl_share_setopt(share, CURLSHOPT_USERDATA, this);
            // Connections stay per handle: libcurl 7.x does not support sharing a
            // connection cache between threads.
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        });
        return share;
    }

    ~Impl() {
        idle.clear();  // easy handles first: they reference the share
        if (share)
            curl_share_cleanup(share);
    }

    // The access kind is ignored, so readers lock exclusively too. libcurl passes the same data
    // kind to the matching unlock.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->shareLocks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->shareLocks.at(static_cast<std::size_t>(data)).unlock();
    }

    // The caller gets sole use of the handle. The lock is released before a new one is built, so a
    // slow creation does not hold up other threads.
    std::unique_ptr<Handle> take() {
        {
            std::lock_guard guard(poolMutex);
            if (!idle.empty()) {
                auto handle = std::move(idle.back());
                idle.pop_back();
                return handle;
            }
        }
        return std::make_unique<Handle>();
    }

    // The handle must already be detached from its transfer, because another thread can take it as
    // soon as the lock is released.
    void giveBack(std::unique_ptr<Handle> handle) {
        std::lock_guard guard(poolMutex);
        if (idle.size() < kMaxIdleHandles)
            idle.push_back(std::move(handle));
    }
};

HTTPClient::HTTPClient() : impl_(std::make_unique<Impl>()) {}

HTTPClient::~HTTPClient() = default;

HTTPResponse HTTPClient::perform(const HTTPRequest& request, std::stop_token stop) const {
    if (stop.stop_requested())
        throw CancelledError();

    // A line break in a value would add headers of the caller's choosing (a token
    // with "\r\n"); NUL would cut the line. The message names the header, never its value.
    for (const auto& [name, value] : request.headers) {
        // The explicit length 5 keeps the NUL and the space after it in the set; a plain literal
        // would end at the NUL. The value check below gives its length for the same reason.
        if (name.empty() || name.find_first_of(std::string_view(":\r\n\0 ", 5)) != std::string::npos)
            throw std::invalid_argument("The request was not sent: a header name is not valid");
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw std::invalid_argument("The request was not sent: the header " + name +
                                        " contains a line break or NUL");
    }

    CURLSH* share = impl_->shared();
    auto handle = impl_->take();
    CURL* easy = handle->easy;
    CURLM* multi = handle->multi;
    // Drops the previous request's method, body and callback pointers, which refer to memory that
    // is gone. Live connections survive the reset.
    curl_easy_reset(easy);
    handle->errorBuffer.fill('\0');

    Transfer transfer;
    SList headerList;
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        hasContentType = hasContentType || equalsIgnoringASCIICase(name, "Content-Type");
        // "Name;" is libcurl's way to send a header with an empty value.
        headerList.append(value.empty() ? name + ";" : name + ": " + value);
    }

    const std::string method = request.method.empty() ? "GET" : request.method;
    // POST and PUT carry a body even when it is empty, so the server sees a length of 0.
    const bool sendsBody = method == "POST" || method == "PUT" || !request.body.empty();
    if (sendsBody && !hasContentType)
        headerList.append("Content-Type:");  // no form type of libcurl's own
    // An empty header removes libcurl's own "Expect: 100-continue", which can delay larger bodies
    // while it waits for the server's consent.
    headerList.append("Expect:");

    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Other schemes, such as file, fail. Redirects are not followed, since that option stays off
    // after the reset: a 3xx is returned as the answer.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Signals for time-outs would be process-wide, which does not work with requests on several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // At least 1, because 0 would select libcurl's default connection limit and switch the
    // low-speed check off. With 60, connecting may take 60 seconds, and a transfer is dropped
    // after 60 seconds below 1 byte per second.
    const long idleSeconds = std::max<long>(1, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, idleSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(request.totalLimit.count()));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handle->errorBuffer.data());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &writeHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.list);
    transfer.maxBodyBytes = request.maxBodyBytes;
    if (request.allowAddress) {
        transfer.allowAddress = &request.allowAddress;
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openCheckedSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &transfer);
        // A pooled connection was opened without this check.
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        // Closes the connection afterwards, so it does not stay in the pooled handle's cache.
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }

    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        // This option replaces only the method word; whether a body is sent depends on the fields
        // set below.
        if (method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (sendsBody) {
            // The explicit size lets the body contain NUL bytes. libcurl does not copy the data,
            // so request.body must stay unchanged until the handle is detached.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    curl_multi_add_handle(multi, easy);
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    };
    std::optional<CURLcode> result;
    bool cancelled = false;
    {
        // Declared before the stop callback and so destroyed after it. The callback's destructor
        // waits for a wakeup still running, so none can reach the multi handle once it is back in
        // the pool.
        const Detach detach{multi, easy};
        // Wakes the poll below from whichever thread asks to stop.
        const std::stop_callback onStop(stop, [multi] { curl_multi_wakeup(multi); });
        while (true) {
            int running = 0;
            const CURLMcode code = curl_multi_perform(multi, &running);
            if (code != CURLM_OK) {
                // A failure of the multi handle has no transfer code of its own; this one makes it
                // an ordinary NetworkError that does not count as offline.
                result = CURLE_FAILED_INIT;
                break;
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued))
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    result = message->data.result;
            // Completion is looked at before cancellation, so an answer that has fully arrived is
            // returned even if a stop came in the meantime.
            if (result || running == 0)
                break;
            if (stop.stop_requested()) {
                cancelled = true;
                break;
            }
            curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
            if (stop.stop_requested()) {
                cancelled = true;
                break;
            }
        }
    }

    if (cancelled) {
        // The aborted connection is closed by libcurl when the handle is detached.
        impl_->giveBack(std::move(handle));
        throw CancelledError();
    }

    // Without a completion message the exchange counts as an empty answer, which isOffline()
    // reports as a lost connection.
    const CURLcode code = result.value_or(CURLE_GOT_NOTHING);
    if (code != CURLE_OK && transfer.tooLarge) {
        impl_->giveBack(std::move(handle));
        throw NetworkError(static_cast<int>(code), "The answer is larger than allowed",
                           NetworkError::Reason::tooLarge);
    }
    if (code != CURLE_OK && transfer.refusedAddress) {
        impl_->giveBack(std::move(handle));
        throw NetworkError(static_cast<int>(code), "The address of the server is not allowed",
                           NetworkError::Reason::refusedAddress);
    }
    if (code != CURLE_OK) {
        // Copied before the handle goes back: another thread could take it at once and overwrite
        // the buffer.
        std::string message = handle->errorBuffer[0] != '\0' ? std::string(handle->errorBuffer.data())
                                                              : std::string(curl_easy_strerror(code));
        impl_->giveBack(std::move(handle));
        throw NetworkError(static_cast<int>(code), message);
    }

    long status = 0;
    // Read while the handle is still ours, since its next user resets it. A 404 or 500 is a normal
    // result here, not an exception.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = status;
    impl_->giveBack(std::move(handle));
    return std::move(transfer.response);
}

}  // namespace nalvo::gmail
