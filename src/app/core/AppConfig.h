#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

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

private:
    Environment environment_;
    std::filesystem::path configFolder_;
};

}  // namespace nalvo::app
