/*
 * Builds the endpoint addresses from configurable bases and checks them before use.
 */
#include "gmail/OAuthSettings.h"

#include "base/ServiceAddress.h"

#include <stdexcept>

namespace nalvo::gmail {

namespace {

std::string withoutTrailingSlash(std::string base) {
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

}  // namespace

std::string OAuthSettings::tokenURL() const { return withoutTrailingSlash(tokenBaseURL) + "/token"; }

std::string OAuthSettings::userInfoURL() const {
    return withoutTrailingSlash(userInfoBaseURL) + "/oauth2/v3/userinfo";
}

// Checks the composed addresses, the ones requests really go to, and stops at the first bad one.
void OAuthSettings::validate() const {
    requireHTTPSOrLoopbackAddress(authorizationURL, "The sign-in address");
    requireHTTPSOrLoopbackAddress(tokenURL(), "The token address");
    requireHTTPSOrLoopbackAddress(userInfoURL(), "The user-information address");
}

}  // namespace nalvo::gmail
