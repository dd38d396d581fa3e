#include "gmail/OAuthSettings.h"

#include <glib.h>

#include <stdexcept>

namespace nalvo::gmail {

namespace {

std::string withoutTrailingSlash(std::string base) {
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

void requireSafeAddress(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) {
        throw std::invalid_argument("not an address: " + url);
    }
    const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    if (host.empty()) {
        throw std::invalid_argument("address without a host: " + url);
    }
    const bool loopback = host == "127.0.0.1" || host == "::1" || host == "localhost";
    if (g_ascii_strcasecmp(scheme.c_str(), "https") == 0 ||
        (g_ascii_strcasecmp(scheme.c_str(), "http") == 0 && loopback)) {
        return;
    }
    throw std::invalid_argument("sign-in addresses must use https: " + url);
}

}  // namespace

std::string OAuthSettings::tokenURL() const { return withoutTrailingSlash(tokenBaseURL) + "/token"; }

std::string OAuthSettings::userInfoURL() const {
    return withoutTrailingSlash(userInfoBaseURL) + "/oauth2/v3/userinfo";
}

void OAuthSettings::validate() const {
    requireSafeAddress(authorizationURL);
    requireSafeAddress(tokenURL());
    requireSafeAddress(userInfoURL());
}

}  // namespace nalvo::gmail
