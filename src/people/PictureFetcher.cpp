/*
 * Fetches a picture over HTTP and judges every hop twice: isAllowedPictureURL looks at the text of
 * the URL before the request, and a predicate given to the HTTP client judges socket addresses.
 * fetchPicture follows redirects in its own loop so that each new target passes the same checks.
 * Its outcome keeps a definite refusal apart from a failure that says nothing about the picture.
 */
#include "people/PictureFetcher.h"

#include "base/ASCIIText.h"
#include "base/ServiceAddress.h"
#include "model/TextUtilities.h"
#include "render/ImageAddressPolicy.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace nalvo::people {

namespace {

// Owns one reference to the GUri and drops it on every return path. It must not be copied, since
// both copies would drop the same reference.
struct UriPtr {
    GUri* uri = nullptr;
    ~UriPtr() {
        if (uri) g_uri_unref(uri);
    }
};

bool isLoopbackAddress(const sockaddr& address) {
    if (address.sa_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        // The whole 127 block counts, not one address: 0x7F000001 shifted right by 24 is 127.
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    if (address.sa_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
    }
    return false;
}

// A host written as an IP address, as a socket address; none for a name.
bool literalAddress(std::string host, sockaddr_storage& storage) {
    // inet_pton takes no brackets, so [::1] is cut to ::1 first.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::memset(&storage, 0, sizeof storage);
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        // The family is set only after a successful parse; the address checks branch on it to
        // choose the IPv4 or IPv6 layout.
        v4.sin_family = AF_INET;
        return true;
    }
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return true;
    }
    return false;
}

// allowLoopback adds loopback alone: an address that is neither public nor loopback stays refused
// with it.
bool isAllowedAddress(const sockaddr& address, const PictureFetchRules& rules) {
    return isPublicAddress(address) || (rules.allowLoopback && isLoopbackAddress(address));
}

}  // namespace

bool isPublicAddress(const sockaddr& address) {
    // The IPv4 check gets a number in host byte order, the IPv6 check the sixteen bytes as they
    // stand in the address.
    if (address.sa_family == AF_INET)
        return render::isPublicIPv4(ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr));
    if (address.sa_family == AF_INET6)
        return render::isPublicIPv6(reinterpret_cast<const sockaddr_in6&>(address).sin6_addr.s6_addr);
    return false;
}

bool isAllowedPictureURL(std::string_view url, const PictureFetchRules& rules) {
    // g_uri_parse fails on a relative reference, so a scheme is present from here on. The encoded
    // flag leaves percent escapes as written.
    UriPtr parsed{g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, nullptr)};
    if (!parsed.uri || !g_uri_get_host(parsed.uri) || !*g_uri_get_host(parsed.uri)) return false;
    const std::string scheme = model::lowercased(g_uri_get_scheme(parsed.uri));
    const std::string host = g_uri_get_host(parsed.uri);
    if (g_uri_get_userinfo(parsed.uri)) return false;
    const bool loopbackHost = isLoopbackHost(host);
    // Plain http needs both the rule and a loopback host; the next line holds https to a loopback
    // host to the same rule.
    if (scheme != "https" && !(scheme == "http" && rules.allowLoopback && loopbackHost)) return false;
    if (loopbackHost && !rules.allowLoopback) return false;
    sockaddr_storage storage;
    if (literalAddress(host, storage)) return isAllowedAddress(reinterpret_cast<const sockaddr&>(storage), rules);
    // A host name passes here without a lookup. Its addresses are left to the allowAddress
    // predicate that fetchPicture sets.
    return true;
}

std::string resolveURL(std::string_view base, std::string_view reference) {
    GError* error = nullptr;
    gchar* resolved = g_uri_resolve_relative(std::string(base).c_str(), std::string(reference).c_str(),
                                             G_URI_FLAGS_ENCODED, &error);
    g_clear_error(&error);
    // In fetchPicture an unusable Location thus becomes an empty URL, which the check at the top
    // of the loop refuses.
    if (!resolved) return {};
    std::string text(resolved);
    g_free(resolved);
    return text;
}

PictureFetchResult fetchPicture(const gmail::HTTPClient& http, const std::string& url, const PictureFetchRules& rules,
                                std::stop_token stop) {
    PictureFetchResult result;
    result.url = url;
    for (int redirects = 0;; ++redirects) {
        if (!isAllowedPictureURL(result.url, rules)) {
            result.outcome = PictureFetchResult::Outcome::refused;
            return result;
        }
        gmail::HTTPRequest request;
        request.url = result.url;
        request.timeout = rules.timeout;
        request.totalLimit = rules.timeout;  // a picture that trickles in is not waited for
        request.maxBodyBytes = rules.maxBytes;
        // Captures the rules by value, so the predicate does not depend on the caller's reference.
        request.allowAddress = [rules](const sockaddr& address) { return isAllowedAddress(address, rules); };
        gmail::HTTPResponse response;
        try {
            response = http.perform(request, stop);
        } catch (const gmail::NetworkError& error) {
            // A size or address refusal would be the same next time; other network errors leave
            // the question open. Exceptions not caught here, such as a cancellation, reach the
            // caller.
            result.outcome = error.isTooLarge() || error.isRefusedAddress() ? PictureFetchResult::Outcome::refused
                                                                            : PictureFetchResult::Outcome::failed;
            return result;
        } catch (const std::invalid_argument&) {
            result.outcome = PictureFetchResult::Outcome::refused;
            return result;
        }
        const std::string* location = response.header("Location");
        const bool redirect = response.status == 301 || response.status == 302 || response.status == 303 ||
                              response.status == 307 || response.status == 308;
        // A redirect status without a Location falls through and is returned as an answer, which
        // isOK rejects because the status is not 200.
        if (redirect && location) {
            // Tested before following: with maxRedirects 5, up to six requests are made, and a
            // redirect in the sixth answer is refused.
            if (redirects >= rules.maxRedirects) {
                result.outcome = PictureFetchResult::Outcome::refused;
                return result;
            }
            // A relative Location is resolved against the hop that sent it, not against the first
            // URL.
            result.url = resolveURL(result.url, *location);
            continue;
        }
        result.outcome = PictureFetchResult::Outcome::answered;
        result.status = response.status;
        result.body = std::move(response.body);
        if (const std::string* type = response.header("Content-Type")) result.contentType = model::lowercased(*type);
        return result;
    }
}

}  // namespace nalvo::people
