/*
 * Decides from the text of an address alone, with no name lookup, whether it is https or stays on
 * this computer. The URL check splits out scheme and host and asks the host check only for plain
 * http.
 */
#include "base/ServiceAddress.h"

#include "base/ASCIIText.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>

#include <cstring>
#include <stdexcept>

namespace nalvo {

bool isLoopbackHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || host.size() > 64)
        return false;
    // inet_pton needs a null-terminated string, which a string_view does not promise.
    const std::string text(host);
    if (equalsIgnoringASCIICase(text, "localhost"))
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    // Comparing parsed bytes makes 0:0:0:0:0:0:0:1 equal to ::1.
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1)
        return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

bool isHTTPSOrLoopbackAddress(std::string_view url) {
    const std::string text(url);
    char* scheme = nullptr;
    char* host = nullptr;
    const bool parsed = g_uri_split(text.c_str(), G_URI_FLAGS_NONE, &scheme, nullptr, &host, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
    const std::string schemeText = scheme ? asciiLower(scheme) : std::string();
    const std::string hostText = host ? host : "";
    // Freed only after both were copied; g_free accepts null.
    g_free(scheme);
    g_free(host);
    if (!parsed || hostText.empty())
        return false;
    return schemeText == "https" || (schemeText == "http" && isLoopbackHost(hostText));
}

void requireHTTPSOrLoopbackAddress(const std::string& url, std::string_view what) {
    if (!isHTTPSOrLoopbackAddress(url))
        throw std::invalid_argument(std::string(what) + " must use https (plain http only on loopback): " + url);
}

}  // namespace nalvo
