/*
 * Finds the Google client and the service addresses, from environment variables first and then
 * from a file or built-in defaults. The ID, the secret and the configured check go through
 * googleClient(), which looks at its sources anew on each call and keeps no copy. Address
 * overrides pass through loopbackOverride(), which drops whatever does not point at this computer.
 * The environment is reached through a function given to the constructor, so a caller can supply
 * its own values.
 */
#include "viewrules/app/AppConfig.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/Folders.h"
#include "base/Log.h"
#include "gmail/GmailAPIClient.h"

#include <glib.h>

namespace nalvo::app {

namespace {

std::optional<std::string> nonEmptyText(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<GoogleClientConfig> readClientFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, bad text gives a discarded value, which the next test catches
    // together with valid JSON that is not an object.
    const auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        // The parser's message could quote the secret, so it is not logged.
        log::notice("config", file.filename().string() + " is not a JSON object; Google sign-in stays off");
        return std::nullopt;
    }
    const auto installed = json.find("installed");
    // Keys are read from "installed" only when it is an object, otherwise from the top level. Once
    // it is chosen, a client_id outside it is not looked at.
    const nlohmann::json& client = installed != json.end() && installed->is_object() ? *installed : json;
    auto id = nonEmptyText(client, "client_id");
    if (!id) {
        log::notice("config", file.filename().string() + " has no \"client_id\" text; Google sign-in stays off");
        return std::nullopt;
    }
    // Only the ID is required; a missing, empty or non-text secret becomes an empty string.
    return GoogleClientConfig{std::move(*id), nonEmptyText(client, "client_secret").value_or("")};
}

bool isLoopbackAddress(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return false;
    // Both parts are copied because they belong to uri, which is released before they are
    // compared.
    const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    const bool web = g_ascii_strcasecmp(scheme.c_str(), "http") == 0 || g_ascii_strcasecmp(scheme.c_str(), "https") == 0;
    return web && (host == "127.0.0.1" || host == "::1" || host == "localhost");
}

}  // namespace

AppConfig AppConfig::standard() {
    return AppConfig(
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            if (value == nullptr) {
                return std::nullopt;
            }
            return std::string(value);
        },
        Folders::standard().config);
}

AppConfig::AppConfig(Environment environment, std::filesystem::path configFolder)
    : environment_(std::move(environment)), configFolder_(std::move(configFolder)) {}

std::filesystem::path AppConfig::googleClientFile() const { return configFolder_ / "google-client.json"; }

std::optional<GoogleClientConfig> AppConfig::googleClient() const {
    // A non-empty ID in the environment settles the source: the file is not read, not even for a
    // missing secret, so an ID is never paired with a secret from the other place.
    if (auto id = environment_("NALVO_GOOGLE_CLIENT_ID"); id && !id->empty()) {
        return GoogleClientConfig{std::move(*id), environment_("NALVO_GOOGLE_CLIENT_SECRET").value_or("")};
    }
    return readClientFile(googleClientFile());
}

std::string AppConfig::googleClientID() const {
    auto client = googleClient();
    if (!client) {
        throw GoogleClientNotConfigured(signInNotConfiguredText());
    }
    return std::move(client->clientID);
}

std::string AppConfig::googleClientSecret() const {
    auto client = googleClient();
    if (!client) {
        throw GoogleClientNotConfigured(signInNotConfiguredText());
    }
    return std::move(client->clientSecret);
}

std::string AppConfig::signInNotConfiguredText() const {
    return "Google sign-in is not set up in this copy of Nalvo. Create an OAuth client of the type "
           "Desktop app in the Google Cloud console, then save its ID and secret in " +
           googleClientFile().string() +
           " as {\"client_id\": \"...\", \"client_secret\": \"...\"}, or set NALVO_GOOGLE_CLIENT_ID and "
           "NALVO_GOOGLE_CLIENT_SECRET.";
}

std::optional<std::string> AppConfig::loopbackOverride(const char* name) const {
    auto value = environment_(name);
    // An unset or empty variable is the normal case and is passed over without a log entry.
    if (!value || value->empty()) return std::nullopt;
    if (!isLoopbackAddress(*value)) {
        log::notice("config", std::string(name) + " is not a loopback address; Google's address is used");
        return std::nullopt;
    }
    return value;
}

std::string AppConfig::gmailBaseURL() const {
    return loopbackOverride("NALVO_GMAIL_BASE_URL").value_or(std::string(gmail::GmailAPIClient::kDefaultBaseURL));
}

gmail::OAuthSettings AppConfig::oauthSettings() const {
    // Starts from the default addresses, and each override replaces only its own, so a single
    // variable can be set while the others keep their defaults.
    gmail::OAuthSettings settings;
    if (auto url = loopbackOverride("NALVO_OAUTH_AUTHORIZATION_URL")) settings.authorizationURL = std::move(*url);
    if (auto url = loopbackOverride("NALVO_OAUTH_TOKEN_BASE_URL")) settings.tokenBaseURL = std::move(*url);
    if (auto url = loopbackOverride("NALVO_OAUTH_USERINFO_BASE_URL")) settings.userInfoBaseURL = std::move(*url);
    return settings;
}

}  // namespace nalvo::app
