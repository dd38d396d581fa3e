#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::gmail {

inline constexpr std::string_view gmailModifyScope = "https://www.googleapis.com/auth/gmail.modify";

// The OAuth client Nalvo signs in as. Google's desktop clients come with a secret that
// is not really secret but must be sent; it may be empty for clients without one.
struct OAuthClientCredentials {
    std::string clientID;
    std::string clientSecret;
};

// Asked each time a request needs the client; throws when none is configured.
using OAuthCredentialsProvider = std::function<OAuthClientCredentials()>;

// Where sign-in goes. Google's addresses by default; tests point them at a stand-in
// server on loopback.
struct OAuthSettings {
    std::string authorizationURL = "https://accounts.google.com/o/oauth2/v2/auth";
    // The token endpoint is this base followed by "/token".
    std::string tokenBaseURL = "https://oauth2.googleapis.com";
    // The user-information endpoint is this base followed by "/oauth2/v3/userinfo".
    std::string userInfoBaseURL = "https://www.googleapis.com";
    std::vector<std::string> scopes = {"openid", "email", "profile", std::string(gmailModifyScope)};
    // How long a sign-in waits for the browser to come back.
    std::chrono::seconds browserTimeout{std::chrono::minutes(5)};

    std::string tokenURL() const;
    std::string userInfoURL() const;

    // Throws std::invalid_argument unless every address is https, or plain http to a
    // loopback host (base/ServiceAddress.h).
    void validate() const;
};

}  // namespace nalvo::gmail
