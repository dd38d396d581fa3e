#pragma once

#include "gmail/HTTPClient.h"

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

// Fetching pictures from hosts that mail names (site icons, Gravatar): https
// only, also after redirects; never to private, loopback or other local
// addresses, checked after name resolution; a size limit and a total time-out.
namespace nalvo::people {

struct PictureFetchRules {
    std::size_t maxBytes = 1024 * 1024;
    std::chrono::seconds timeout{6};
    int maxRedirects = 5;
    // Plain http to a loopback address, and loopback addresses themselves, are
    // allowed (the tests' stand-in servers); never in the program.
    bool allowLoopback = false;
};

struct PictureFetchResult {
    enum class Outcome {
        answered,  // an HTTP answer (any status) from an allowed address
        refused,   // the rules said no, or the answer was too large: a definite no
        failed,    // no answer (network, time-out): nothing is known
    };
    Outcome outcome = Outcome::failed;
    long status = 0;
    std::string body;
    std::string contentType;  // lower case; empty when absent
    std::string url;          // after redirects

    bool isOK() const { return outcome == Outcome::answered && status == 200; }
};

// An address a picture may come from: not loopback, private, link-local,
// shared, multicast, broadcast or unspecified (IPv4-mapped IPv6 judged as IPv4).
bool isPublicAddress(const sockaddr& address);

// Whether the rules allow a request to the URL: an absolute https URL with a host
// (or http to loopback when allowed); a host written as an IP address must be a
// public one.
bool isAllowedPictureURL(std::string_view url, const PictureFetchRules& rules);

// GET with redirects followed by hand (at most rules.maxRedirects). Blocking; any
// thread. Throws CancelledError when `stop` is requested.
PictureFetchResult fetchPicture(const gmail::HTTPClient& http, const std::string& url, const PictureFetchRules& rules,
                                std::stop_token stop = {});

// `reference` resolved against `base`; empty when either does not form a URL.
std::string resolveURL(std::string_view base, std::string_view reference);

}  // namespace nalvo::people
