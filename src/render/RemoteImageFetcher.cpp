/*
 * Downloads images with libcurl, behind a memory cache and a disk cache. A fetch asks the caches
 * first and then follows redirects itself, one request per hop, so that each new address passes
 * the scheme check and each connection the address policy. While a request runs it holds one of
 * the limited places of its host. A 200 answer with a positive freshness lifetime is offered to
 * both caches under the URL first asked for. Host counts and cache state have a mutex each, and a
 * stop request surfaces as a CancelledError.
 */
#include "render/RemoteImageFetcher.h"

#include "base/ASCIIText.h"
#include "base/CancelledError.h"
#include "render/URLParts.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <list>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace nalvo::render {

ImageFetchError::ImageFetchError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

namespace {

using SystemClock = std::chrono::system_clock;

// Line ends are cut at the back only, because libcurl hands over header lines with their closing
// CR LF.
std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return std::string(text);
}

std::optional<SystemClock::time_point> parseHTTPDate(const std::string& text) {
    // libcurl answers -1 for text it cannot read as a date; the test also turns away dates before
    // 1970.
    const time_t t = curl_getdate(text.c_str(), nullptr);
    if (t < 0) return std::nullopt;
    return SystemClock::from_time_t(t);
}

// One stored answer, filed under the URL first asked for even when redirects led elsewhere. The
// expiry is an absolute time, so it keeps its meaning across restarts of the program.
struct CacheEntry {
    std::string url;
    long status = 0;
    std::optional<std::string> contentType;
    std::string body;
    SystemClock::time_point expires;
    // Lets the lookup withhold this entry from a caller that does not allow plain http.
    bool viaHTTP = false;  // some hop was plain http
};

// Shared by all fetchers, since libcurl's global set-up belongs to the process and not to one
// object.
std::once_flag curlInitOnce;

}  // namespace

// Tries the rules in order: no-store or no-cache, max-age, Expires, then an estimate from
// Last-Modified. Zero means the answer is not to be kept. Header names must already be lower case,
// as the header callback leaves them.
std::chrono::seconds freshnessLifetime(const std::map<std::string, std::string>& headers, SystemClock::time_point now) {
    using std::chrono::seconds;
    const auto find = [&](const char* name) -> const std::string* {
        auto it = headers.find(name);
        return it == headers.end() ? nullptr : &it->second;
    };
    if (const auto* control = find("cache-control")) {
        const std::string value = asciiLower(*control);
        if (value.find("no-store") != std::string::npos || value.find("no-cache") != std::string::npos)
            return seconds(0);
        // max-age wins over Expires (s-maxage is for shared caches).
        std::size_t at = 0;
        while ((at = value.find("max-age", at)) != std::string::npos) {
            if (at > 0 && value[at - 1] == '-') {  // "s-maxage" has no such spelling, but "x-max-age" might
                at += 7;
                continue;
            }
            std::size_t pos = at + 7;
            while (pos < value.size() && value[pos] == ' ') ++pos;
            // A max-age without an equals sign or digits is passed over, and the search goes on
            // behind it.
            if (pos < value.size() && value[pos] == '=') {
                ++pos;
                while (pos < value.size() && (value[pos] == ' ' || value[pos] == '"')) ++pos;
                long long number = 0;
                bool digits = false;
                while (pos < value.size() && value[pos] >= '0' && value[pos] <= '9') {
                    digits = true;
                    // Capped at each digit to ten years, 315360000 seconds, so a long row of
                    // digits cannot overflow. "max-age=600" passes through 6 and 60 to 600.
                    number = std::min<long long>(number * 10 + (value[pos] - '0'), 10LL * 365 * 86400);
                    ++pos;
                }
                if (digits) return seconds(number);
            }
            at += 7;
        }
    }
    // Expires is measured from the server's own Date where that can be read, which keeps a wrong
    // local clock out of the sum: Date 12:00 and Expires 12:10 give 600 seconds whatever the time
    // is here.
    std::optional<SystemClock::time_point> date;
    if (const auto* d = find("date")) date = parseHTTPDate(*d);
    const auto reference = date.value_or(now);
    if (const auto* expires = find("expires")) {
        auto when = parseHTTPDate(*expires);
        // An Expires value that cannot be read counts as already past, and the Last-Modified
        // estimate is not tried.
        if (!when || *when <= reference) return seconds(0);
        return std::chrono::duration_cast<seconds>(*when - reference);
    }
    // A last change ten days before the reference gives one day, 86400 seconds. A change at or
    // after the reference gives no estimate.
    if (const auto* modified = find("last-modified")) {
        auto when = parseHTTPDate(*modified);
        if (when && *when < reference) {
            // The usual heuristic: a tenth of the time since the last change.
            return std::chrono::duration_cast<seconds>((reference - *when) / 10);
        }
    }
    return seconds(0);
}

// The state behind one fetcher. The host mutex guards the use counts; the cache mutex guards the
// memory list, its index, both byte counts and the work on the cache files. Neither is taken while
// the other is held.
struct RemoteImageFetcher::Impl {
    explicit Impl(RemoteImageFetcherOptions o) : options(std::move(o)) {}

    RemoteImageFetcherOptions options;

    // Connections per host.
    std::mutex hostMutex;
    // The plain condition variable has no wait that takes a stop token; this one does.
    std::condition_variable_any hostFreed;
    std::unordered_map<std::string, int> hostUse;

    // Memory cache, most recently used first.
    std::mutex cacheMutex;
    // A list, because the index stores iterators and these stay valid while other entries are
    // added, moved or removed.
    std::list<CacheEntry> memory;
    std::unordered_map<std::string, std::list<CacheEntry>::iterator> memoryIndex;
    // The sum of the body sizes in the list; URLs and content types are not counted. Each
    // insertion and removal has to keep it in step.
    std::size_t memoryBytes = 0;
    std::optional<std::size_t> diskBytes;  // scanned on first write

    // Holds one of a host's places for as long as it lives.
    class HostSlot {
    public:
        HostSlot(Impl& impl, std::string host, std::stop_token stop) : impl_(impl), host_(std::move(host)) {
            std::unique_lock lock(impl_.hostMutex);
            // The wait gives false only when a stop was requested and there is still no free
            // place. Throwing here leaves the count as it was, since the destructor of an
            // unfinished object does not run.
            if (!impl_.hostFreed.wait(lock, stop, [&] {
                    return impl_.hostUse[host_] < impl_.options.maxConnectionsPerHost;
                })) {
                throw CancelledError();
            }
            ++impl_.hostUse[host_];
        }
        ~HostSlot() {
            {
                std::lock_guard lock(impl_.hostMutex);
                // Idle hosts are dropped so the map does not grow with each host ever seen. A
                // waiter's check simply creates the entry again at 0.
                if (--impl_.hostUse[host_] <= 0) impl_.hostUse.erase(host_);
            }
            // Waiters for different hosts share this condition. Waking just one could pick a
            // waiter whose host is still full while the right one sleeps on.
            impl_.hostFreed.notify_all();
        }
        // A copy would give the same place back twice.
        HostSlot(const HostSlot&) = delete;
        HostSlot& operator=(const HostSlot&) = delete;

    private:
        Impl& impl_;
        std::string host_;
    };

    // The hash turns a URL of any length and content into a valid file name of fixed length. The
    // URL itself is kept inside the file for comparison.
    std::filesystem::path diskPath(const std::string& url) const {
        gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, url.c_str(), static_cast<gssize>(url.size()));
        std::string name(digest);
        g_free(digest);
        return options.diskCacheFolder / (name + ".image");
    }

    // The caller must hold the cache mutex.
    void rememberInMemory(CacheEntry entry) {
        // A body above the whole limit would push out all other entries and then itself.
        if (entry.body.size() > options.memoryCacheBytes) return;
        // An older entry for the same URL goes first, or its bytes would stay counted and its list
        // node would lose its index entry.
        if (auto it = memoryIndex.find(entry.url); it != memoryIndex.end()) {
            memoryBytes -= it->second->body.size();
            memory.erase(it->second);
            memoryIndex.erase(it);
        }
        memoryBytes += entry.body.size();
        memory.push_front(std::move(entry));
        // The parameter has been moved from, so the key is read from the list.
        memoryIndex[memory.front().url] = memory.begin();
        // Drops the least recently used entries from the back. With a limit of 100, bodies of 60
        // and 30 and a new one of 40 make 130; dropping the 60, if it is the oldest, leaves 70.
        while (memoryBytes > options.memoryCacheBytes && !memory.empty()) {
            memoryBytes -= memory.back().body.size();
            // The key lives in the node, so the index entry must go before the node does.
            memoryIndex.erase(memory.back().url);
            memory.pop_back();
        }
    }

    // A cache file is one line of JSON followed by the raw body. An expired entry is still
    // returned; the lookup judges its age.
    std::optional<CacheEntry> readDisk(const std::string& url) {
        if (options.diskCacheFolder.empty()) return std::nullopt;
        std::ifstream in(diskPath(url), std::ios::binary);
        if (!in) return std::nullopt;
        std::string headerLine;
        if (!std::getline(in, headerLine)) return std::nullopt;
        // The last argument turns exceptions off: a damaged line gives a discarded value, which
        // the next test rejects.
        auto header = nlohmann::json::parse(headerLine, nullptr, false);
        if (header.is_discarded() || !header.is_object() || header.value("url", "") != url) return std::nullopt;
        CacheEntry entry;
        entry.url = url;
        entry.status = header.value("status", 0L);
        if (header.contains("contentType") && header["contentType"].is_string())
            entry.contentType = header["contentType"].get<std::string>();
        entry.expires = SystemClock::time_point(std::chrono::seconds(header.value("expires", 0LL)));
        entry.viaHTTP = header.value("viaHTTP", false);
        entry.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that was cut short or has grown does not match its recorded length and counts as
        // a miss.
        if (entry.body.size() != header.value("length", std::size_t{0})) return std::nullopt;
        return entry;
    }

    // Writes a temporary file and renames it over the target. A file error just ends the attempt,
    // because the image is already fetched and can be shown without the cache.
    void writeDisk(const CacheEntry& entry) {
        if (options.diskCacheFolder.empty() || entry.body.size() > options.diskCacheBytes) return;
        std::error_code error;
        std::filesystem::create_directories(options.diskCacheFolder, error);
        if (error) return;
        ::chmod(options.diskCacheFolder.c_str(), 0700);
        nlohmann::json header = {
            {"url", entry.url},
            {"status", entry.status},
            {"expires", std::chrono::duration_cast<std::chrono::seconds>(entry.expires.time_since_epoch()).count()},
            {"viaHTTP", entry.viaHTTP},
            {"length", entry.body.size()},
        };
        if (entry.contentType) header["contentType"] = *entry.contentType;
        const auto target = diskPath(entry.url);
        auto temporary = target;
        temporary += ".partial";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            // Without indentation the JSON stays on one line, as the reader's getline needs; line
            // feeds inside strings are escaped. Invalid UTF-8 is replaced, where the default would
            // throw.
            out << header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
            out.write(entry.body.data(), static_cast<std::streamsize>(entry.body.size()));
            if (!out) {
                std::filesystem::remove(temporary, error);
                return;
            }
        }
        ::chmod(temporary.c_str(), 0600);
        // Taken before the rename replaces the old file. If there is none, the size comes back as
        // the largest value, which is tested for below.
        const auto previous = std::filesystem::file_size(target, error);
        // The rename swaps the file in one step, so a reader finds the old or the new content and
        // not a half-written one.
        std::filesystem::rename(temporary, target, error);
        if (error) return;
        // The first count of the folder already includes the new file. Later writes only adjust
        // it: at 1000 bytes, a file of 300 replacing one of 200 gives 1100.
        if (!diskBytes) {
            diskBytes = folderBytes();
        } else {
            *diskBytes += std::filesystem::file_size(target, error);
            if (previous != static_cast<std::uintmax_t>(-1)) *diskBytes -= std::min<std::size_t>(*diskBytes, previous);
        }
        if (*diskBytes > options.diskCacheBytes) trimDisk();
    }

    // Counts whatever the folder holds, including files from earlier runs; files whose size cannot
    // be read are left out.
    std::size_t folderBytes() const {
        std::size_t total = 0;
        std::error_code error;
        for (const auto& file : std::filesystem::directory_iterator(options.diskCacheFolder, error)) {
            std::error_code sizeError;
            const auto size = file.file_size(sizeError);
            if (!sizeError) total += size;
        }
        return total;
    }

    // Oldest files first, down to nine tenths of the limit.
    void trimDisk() {
        struct File {
            std::filesystem::path path;
            std::filesystem::file_time_type written;
            std::size_t size;
        };
        std::vector<File> files;
        std::error_code error;
        for (const auto& file : std::filesystem::directory_iterator(options.diskCacheFolder, error)) {
            std::error_code e1, e2;
            File f{file.path(), file.last_write_time(e1), static_cast<std::size_t>(file.file_size(e2))};
            // A file that vanishes or cannot be read during the scan is left out instead of being
            // sorted by a meaningless time.
            if (!e1 && !e2) files.push_back(std::move(f));
        }
        std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.written < b.written; });
        std::size_t total = 0;
        for (const auto& f : files) total += f.size;
        // Going below the limit, from 1000 to 900 for example, leaves room so that the next write
        // does not have to scan the folder again.
        const std::size_t goal = options.diskCacheBytes / 10 * 9;
        for (const auto& f : files) {
            if (total <= goal) break;
            std::error_code e;
            // A file that could not be removed stays in the total.
            if (std::filesystem::remove(f.path, e)) total -= f.size;
        }
        // The fresh count replaces the running one and so corrects any drift in it.
        diskBytes = total;
    }

    // The lock is held through the disk read as well, so lookups and stores run one at a time.
    std::optional<ImageFetchResponse> cached(const std::string& url, bool allowsHTTP) {
        std::lock_guard lock(cacheMutex);
        const auto now = options.now();
        const auto usable = [&](const CacheEntry& entry) {
            return entry.expires > now && (allowsHTTP || !entry.viaHTTP);
        };
        // An entry that is expired or barred for this caller falls through to the disk instead of
        // ending the lookup.
        if (auto it = memoryIndex.find(url); it != memoryIndex.end()) {
            if (usable(*it->second)) {
                // Splicing moves the node to the front without copying, so the iterator in the
                // index stays valid.
                memory.splice(memory.begin(), memory, it->second);
                const auto& entry = memory.front();
                return ImageFetchResponse{entry.status, entry.contentType, entry.body, true};
            }
        }
        if (auto entry = readDisk(url); entry && usable(*entry)) {
            // Copied out first, because the next line moves the entry into the memory cache.
            ImageFetchResponse response{entry->status, entry->contentType, entry->body, true};
            rememberInMemory(std::move(*entry));
            return response;
        }
        return std::nullopt;
    }

    void store(CacheEntry entry) {
        std::lock_guard lock(cacheMutex);
        // The disk comes first, since the memory cache takes the entry over.
        writeDisk(entry);
        rememberInMemory(std::move(entry));
    }

    // What one request shares with its libcurl callbacks, which get it as their user pointer. They
    // record the reason for stopping as a flag, and the error is thrown after libcurl has
    // returned, as exceptions must not pass through C code.
    struct Transfer {
        Impl* impl = nullptr;
        std::string host;
        std::stop_token stop;
        bool refusedAddress = false;
        bool tooLarge = false;
        long status = 0;
        std::map<std::string, std::string> headers;  // of the last response, names lower-cased
        std::string body;
    };

    // libcurl calls this after name resolution, before it connects, so the policy sees the numeric
    // address that will be used and not just the host name.
    static curl_socket_t openSocket(void* data, curlsocktype, curl_sockaddr* address) {
        auto* transfer = static_cast<Transfer*>(data);
        char text[INET6_ADDRSTRLEN] = {};
        bool known = false;
        if (address->family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
            known = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
        } else if (address->family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
            known = inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) != nullptr;
        }
        // An address that is neither IPv4 nor IPv6 has no text form here and is refused as well.
        if (!known || !transfer->impl->options.addressPolicy(transfer->host, text)) {
            transfer->refusedAddress = true;
            return CURL_SOCKET_BAD;
        }
        return ::socket(address->family, address->socktype, address->protocol);
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            transfer->headers.clear();  // a new response (after 100 Continue and the like)
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            // "Content-Type: image/png" is stored as "image/png" under "content-type". When a
            // header is repeated, the last value stays.
            transfer->headers[asciiLower(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
        }
        // Any other count would make libcurl abort the transfer.
        return size * count;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        const size_t n = size * count;
        // Tested before appending, so the body never grows past the limit, even when the server
        // announces no length.
        if (transfer->body.size() + n > transfer->impl->options.maxBodyBytes) {
            transfer->tooLarge = true;
            return 0;  // stops the transfer
        }
        transfer->body.append(data, n);
        return n;
    }

    // libcurl calls this regularly, also while no data arrives, so a stalled transfer can be
    // cancelled too. A result other than 0 aborts it.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
    }

    // One request without following redirects.
    Transfer performOnce(const std::string& url, const std::string& host, bool allowsHTTP, std::stop_token stop) {
        Transfer transfer;
        transfer.impl = this;
        transfer.host = host;
        transfer.stop = stop;

        // At the first transfer, not at start: that is when libcurl is loaded.
        std::call_once(curlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) throw ImageFetchError(ImageFetchError::Kind::network, "could not start a transfer");
        CURL* h = curl.get();
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, ("Accept: " + std::string(acceptHeader)).c_str());
        headers = curl_slist_append(headers, ("User-Agent: " + std::string(userAgent)).c_str());
        // libcurl does not copy the list, so it has to live until the transfer is over.
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, allowsHTTP ? "http,https" : "https");
        // Redirects are left to the caller, which checks each target and takes a place for its
        // host.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // A proxy would hide the real peer from the address check.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        // Keeps libcurl's timeouts from using signals, which do not suit a program with several
        // threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(options.requestTimeout.count()));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.idleTimeout.count()));
        // Less than one byte a second over the idle timeout ends the transfer. One that is slow
        // but moving may go on until the total timeout.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.idleTimeout.count()));
        // Turns away a body whose announced length is too large before it is read; the body
        // callback covers the others.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Impl::openSocket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        // Without this libcurl does not call the progress function, and cancelling would have no
        // effect during a transfer.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        // No cookie engine is ever enabled on these handles: nothing is stored or sent.

        const CURLcode code = curl_easy_perform(h);
        // The order matters: a cancelled, oversized or refused transfer also ends with a libcurl
        // error code, which the general test at the end would report as a network failure.
        if (stop.stop_requested()) throw CancelledError();
        if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            throw ImageFetchError(ImageFetchError::Kind::dataLengthExceedsMaximum, "the image is too large");
        // One refused address fails the request even if libcurl then got through to another
        // address of the same host.
        if (transfer.refusedAddress)
            throw ImageFetchError(ImageFetchError::Kind::refusedAddress, "the image host's address is not allowed");
        if (code == CURLE_UNSUPPORTED_PROTOCOL)
            throw ImageFetchError(ImageFetchError::Kind::unsupportedURL, "unsupported image address");
        if (code == CURLE_OPERATION_TIMEDOUT)
            throw ImageFetchError(ImageFetchError::Kind::timedOut, "the image request timed out");
        if (code != CURLE_OK) throw ImageFetchError(ImageFetchError::Kind::network, curl_easy_strerror(code));
        // A status such as 404 is no failure at this level and goes back to the caller.
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.status);
        return transfer;
    }

    // The URL without user name and password: no credential leaves with an image request.
    static std::string withoutCredentials(const std::string& url) {
        std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
        if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
        // Setting a part to null removes it from the URL.
        curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
        curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
        char* text = nullptr;
        if (curl_url_get(u.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return url;
        std::string out(text);
        curl_free(text);
        return out;
    }

    // Setting a relative URL on a handle that holds the base resolves it: "c.png" against the path
    // "/a/b.png" gives "/a/c.png". An absolute location replaces the base.
    static std::optional<std::string> resolveLocation(const std::string& base, const std::string& location) {
        std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
        if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
        // The flag lets a scheme unknown to libcurl through here; the check at the next hop
        // refuses it.
        if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
            return std::nullopt;
        char* text = nullptr;
        if (curl_url_get(u.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
        std::string out(text);
        curl_free(text);
        return out;
    }
};

RemoteImageFetcher::RemoteImageFetcher(RemoteImageFetcherOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

// Placed after the definition of Impl, because destroying it needs the complete type.
RemoteImageFetcher::~RemoteImageFetcher() = default;

ImageFetchResponse RemoteImageFetcher::fetch(const std::string& url, bool allowsHTTP, std::stop_token stop) {
    // A hit returns before the address or the stop token is looked at.
    if (auto hit = impl_->cached(url, allowsHTTP)) return *hit;

    std::string current = url;
    bool viaHTTP = false;
    // Has no end condition of its own: each round returns, throws or goes on to the next redirect,
    // and the redirect limit bounds the rounds.
    for (int hop = 0;; ++hop) {
        if (stop.stop_requested()) throw CancelledError();
        // Repeated for each hop, so a redirect to plain http or another scheme is refused just
        // like a first address.
        auto parts = URLParts::split(current);
        if (!parts || !parts->isHTTPOrHTTPS() || parts->host.empty())
            throw ImageFetchError(ImageFetchError::Kind::unsupportedURL, "unsupported image address");
        const bool isHTTP = parts->lowercaseScheme() == "http";
        if (isHTTP && !allowsHTTP)
            throw ImageFetchError(ImageFetchError::Kind::unsupportedURL, "plain-http image not allowed");
        // Stays true once set: a chain with one plain http hop counts as http even if it ends on
        // https.
        viaHTTP = viaHTTP || isHTTP;
        // Spellings that differ only in case must share one use count.
        const std::string host = asciiLower(parts->host);

        // The place is given up when the lambda returns. If it were kept, a redirect to the same
        // host would wait for itself under a limit of 1.
        Impl::Transfer transfer = [&] {
            Impl::HostSlot slot(*impl_, host, stop);
            return impl_->performOnce(Impl::withoutCredentials(current), host, allowsHTTP, stop);
        }();

        const long status = transfer.status;
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (redirect) {
            auto location = transfer.headers.find("location");
            if (location == transfer.headers.end() || location->second.empty())
                throw ImageFetchError(ImageFetchError::Kind::badServerResponse, "redirect without a location");
            // With a limit of 3, the redirects at hops 0, 1 and 2 are followed and the one at hop
            // 3 throws, since 4 exceeds 3.
            if (hop + 1 > impl_->options.maxRedirects)
                throw ImageFetchError(ImageFetchError::Kind::tooManyRedirects, "too many redirects");
            // Resolved against the address that sent the redirect, not the first one.
            auto next = Impl::resolveLocation(current, location->second);
            if (!next) throw ImageFetchError(ImageFetchError::Kind::unsupportedURL, "unsupported redirect address");
            current = *next;
            continue;
        }

        ImageFetchResponse response;
        response.status = status;
        if (auto type = transfer.headers.find("content-type"); type != transfer.headers.end())
            response.contentType = type->second;
        response.body = std::move(transfer.body);

        if (status == 200) {
            const auto now = impl_->options.now();
            const auto lifetime = freshnessLifetime(transfer.headers, now);
            if (lifetime.count() > 0) {
                // Filed under the URL asked for, not the last hop, so the next request for it hits
                // without repeating the redirects. The body is copied, as the response still has
                // to be returned.
                impl_->store(CacheEntry{url, status, response.contentType, response.body, now + lifetime, viaHTTP});
            }
        }
        return response;
    }
}

// The folder of the first call decides; later calls get the same fetcher and their argument has no
// effect. The lock keeps two first calls from making two fetchers.
std::shared_ptr<RemoteImageFetcher> RemoteImageFetcher::shared(const std::filesystem::path& cacheFolder) {
    static std::mutex mutex;
    static std::shared_ptr<RemoteImageFetcher> fetcher;
    std::lock_guard lock(mutex);
    if (!fetcher) {
        RemoteImageFetcherOptions options;
        options.diskCacheFolder = cacheFolder;
        fetcher = std::make_shared<RemoteImageFetcher>(std::move(options));
    }
    return fetcher;
}

}  // namespace nalvo::render
