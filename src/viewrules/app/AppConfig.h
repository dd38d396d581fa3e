#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "gmail/OAuthSettings.h"

namespace nalvo::app {

// The Google OAuth client this build signs in as.
struct GoogleClientConfig {
    std::string clientID;
    std::string clientSecret;  // empty when none is configured

    friend bool operator==(const GoogleClientConfig&, const GoogleClientConfig&) = default;
};

// Thrown when sign-in needs the client and none is configured; what() tells the user
// how to configure it.
class GoogleClientNotConfigured : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Settings of the build that are not user preferences. The Google client comes from the
// environment variables NALVO_GOOGLE_CLIENT_ID and NALVO_GOOGLE_CLIENT_SECRET, else from
// the key file <config folder>/google-client.json ({"client_id": "...", "client_secret":
// "..."}, or the file Google's console downloads, with those keys inside "installed").
// Read again each time it is asked for, so a file written while Nalvo runs is used by
// the next sign-in. Nalvo starts without one; sign-in then explains what to do.
class AppConfig {
public:
    // Value of an environment variable; nullopt when unset.
    using Environment = std::function<std::optional<std::string>(const char* name)>;

    // The process environment and $XDG_CONFIG_HOME/Nalvo.
    static AppConfig standard();
    AppConfig(Environment environment, std::filesystem::path configFolder);

    std::filesystem::path googleClientFile() const;

    // nullopt when neither source gives a non-empty client id.
    std::optional<GoogleClientConfig> googleClient() const;
    bool isGoogleSignInConfigured() const { return googleClient().has_value(); }

    // Throw GoogleClientNotConfigured when there is no client.
    std::string googleClientID() const;
    std::string googleClientSecret() const;

    // The sentence shown where sign-in is offered but no client is configured.
    std::string signInNotConfiguredText() const;

    // Where Gmail and sign-in are reached: Google's addresses, unless a stand-in on
    // this computer is named by NALVO_GMAIL_BASE_URL (the API base, ending in
    // "/gmail/v1/users/me"), NALVO_OAUTH_AUTHORIZATION_URL, NALVO_OAUTH_TOKEN_BASE_URL
    // or NALVO_OAUTH_USERINFO_BASE_URL. Only loopback addresses are taken (trying
    // Nalvo against the stand-in of tools/); any other is logged and ignored, so
    // tokens never go anywhere but Google or this computer.
    std::string gmailBaseURL() const;
    gmail::OAuthSettings oauthSettings() const;

private:
    std::optional<std::string> loopbackOverride(const char* name) const;

    Environment environment_;
    std::filesystem::path configFolder_;
};

}  // namespace nalvo::app
