#pragma once

#include "render/ImageAddressPolicy.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace nalvo::render {

// One remote image answer, whatever its status.
struct ImageFetchResponse {
    long status = 0;
    std::optional<std::string> contentType;
    std::string body;
    bool fromCache = false;
};

class ImageFetchError : public std::runtime_error {
public:
    enum class Kind {
        unsupportedURL,            // not http(s), no host, or http without permission (also after a redirect)
        refusedAddress,            // the peer's address is not allowed by the policy
        tooManyRedirects,
        dataLengthExceedsMaximum,  // the body passed the size limit
        badServerResponse,         // a redirect without a usable Location
        timedOut,
        network,                   // no connection, TLS failure, broken transfer
    };
    ImageFetchError(Kind kind, const std::string& message);
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

struct RemoteImageFetcherOptions {
    ImageAddressPolicy addressPolicy = publicAddressesOnly();
    std::size_t maxBodyBytes = 41'943'040;
    // Empty: answers are cached in memory only.
    std::filesystem::path diskCacheFolder;
    std::size_t memoryCacheBytes = 16'777'216;
    std::size_t diskCacheBytes = 209'715'200;
    // Whole request, and the longest stretch without a byte arriving.
    std::chrono::seconds requestTimeout{60};
    std::chrono::seconds idleTimeout{30};
    int maxConnectionsPerHost = 6;
    int maxRedirects = 5;
    // The clock cache freshness is judged by (tests move it).
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// Fetches remote images for message pages: no cookies, no credentials, no referrer,
// no proxy, only http(s), redirects followed by hand (each hop checked again), the
// peer address checked by the policy on every connection, the body cut off past the
// size limit. Fresh 200 answers are kept in a memory cache and, when a folder is
// given, on disk, under HTTP's freshness rules (max-age, Expires, Last-Modified).
//
// fetch() blocks and may run on any number of threads at once; at most
// maxConnectionsPerHost of them talk to one host at a time.
class RemoteImageFetcher {
public:
    static constexpr std::string_view acceptHeader = "image/webp,image/avif,image/*,*/*;q=0.8";
    static constexpr std::string_view userAgent =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

    explicit RemoteImageFetcher(RemoteImageFetcherOptions options = {});
    ~RemoteImageFetcher();
    RemoteImageFetcher(const RemoteImageFetcher&) = delete;
    RemoteImageFetcher& operator=(const RemoteImageFetcher&) = delete;

    // `allowsHTTP`: plain-http sources (and redirects to them) may be fetched.
    // Throws ImageFetchError, or CancelledError once `stop` is requested.
    ImageFetchResponse fetch(const std::string& url, bool allowsHTTP, std::stop_token stop = {});

    // The program's fetcher: public addresses only, disk cache in `cacheFolder`.
    static std::shared_ptr<RemoteImageFetcher> shared(const std::filesystem::path& cacheFolder);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// How long an answer with these headers (names lower-cased) stays fresh; zero when it
// must not be reused without asking the server.
std::chrono::seconds freshnessLifetime(const std::map<std::string, std::string>& headers,
                                       std::chrono::system_clock::time_point now);

}  // namespace nalvo::render
