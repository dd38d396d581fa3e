/*
 * Finds the Google sign-in client anew on each call, first in the environment and then in a JSON
 * file in the config folder. googleClient() reports a missing client as nullopt, and the two
 * single-value getters turn that into an exception carrying the setup text. Nothing is cached, so
 * two calls can give different answers if the file changes between them.
 */
#include "app/core/AppConfig.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/Folders.h"
#include "base/Log.h"

namespace nalvo::app {

namespace {

// A missing key, a value of another type and an empty string all count as absent.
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
    // With false as the last argument the parser returns a discarded value for bad input instead
    // of throwing, so a broken file ends in nullopt here.
    const auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        // The parser's message could quote the secret, so it is not logged.
        log::notice("config", file.filename().string() + " is not a JSON object; Google sign-in stays off");
        return std::nullopt;
    }
    const auto installed = json.find("installed");
    // Google's download nests the keys under "installed"; without such an object the top level is
    // read as the client itself.
    const nlohmann::json& client = installed != json.end() && installed->is_object() ? *installed : json;
    auto id = nonEmptyText(client, "client_id");
    if (!id) {
        log::notice("config", file.filename().string() + " has no \"client_id\" text; Google sign-in stays off");
        return std::nullopt;
    }
    // Only the ID is required. A missing secret becomes an empty string and the client still
    // counts as configured.
    return GoogleClientConfig{std::move(*id), nonEmptyText(client, "client_secret").value_or("")};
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
    // The two sources are not mixed: with an ID from the environment, the secret comes from there
    // too or stays empty, even if the file has one. An ID variable that is set but empty falls
    // through to the file.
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

}  // namespace nalvo::app
