/*
 * Checks where the app configuration takes its Google client and its service addresses from, and
 * what it falls back to. Variables come from a map and the client file from a temporary folder, so
 * neither the real environment nor a user's files affect the results. Tests change the map or the
 * file and then ask a configuration for its values.
 */
#include "viewrules/app/AppConfig.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace nalvo::app {
namespace {

// Holds the two sources that a configuration reads. Each test gets a fresh fixture, but the cases
// looped over inside one test share it.
class GoogleAuthConfig : public ::testing::Test {
protected:
    // The lookup refers to the fixture's map and does not copy it, so later changes to the map are
    // visible to it. The returned object must not outlive the fixture.
    AppConfig config() const {
        return AppConfig(
            [this](const char* name) -> std::optional<std::string> {
                const auto found = environment.find(name);
                // An unset variable gives nullopt and a variable set to nothing gives an empty
                // string, so both situations can be tested.
                return found == environment.end() ? std::nullopt : std::optional(found->second);
            },
            folder.path());
    }

    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next read. An existing file is overwritten.
    void writeFile(const std::string& text) const { std::ofstream(folder / "google-client.json") << text; }

    test::TempDir folder;
    std::map<std::string, std::string> environment;
};

TEST_F(GoogleAuthConfig, ReadsTheClientFromEnvironmentThenFile) {
    // An unset file means that none is written. A missing secret still counts as configured, with
    // an empty secret, while an empty or non-text client id gives no client at all.
    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        std::optional<std::string> file;
        std::optional<GoogleClientConfig> expected;
    } cases[] = {
        {"environment wins",
         {{"NALVO_GOOGLE_CLIENT_ID", "env-id"}, {"NALVO_GOOGLE_CLIENT_SECRET", "env-secret"}},
         R"({"client_id":"file-id","client_secret":"file-secret"})",
         GoogleClientConfig{"env-id", "env-secret"}},
        {"environment without secret", {{"NALVO_GOOGLE_CLIENT_ID", "env-id"}}, {}, GoogleClientConfig{"env-id", ""}},
        {"empty variable falls back to the file",
         {{"NALVO_GOOGLE_CLIENT_ID", ""}},
         R"({"client_id":"file-id","client_secret":"file-secret"})",
         GoogleClientConfig{"file-id", "file-secret"}},
        {"file as Google's console downloads it",
         {},
         R"({"installed":{"client_id":"dl-id","client_secret":"dl-secret","redirect_uris":["http://localhost"]}})",
         GoogleClientConfig{"dl-id", "dl-secret"}},
        {"nothing configured", {}, {}, std::nullopt},
        {"empty client id", {}, R"({"client_id":"","client_secret":"s"})", std::nullopt},
        {"client id not text", {}, R"({"client_id":12})", std::nullopt},
        {"not JSON", {}, "client_id=abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        environment = c.environment;
        // Clears what the previous case wrote; otherwise "nothing configured" would find an older
        // file. Removing a file that is not there is no error.
        std::filesystem::remove(folder / "google-client.json");
        if (c.file)
            writeFile(*c.file);
        EXPECT_EQ(config().googleClient(), c.expected);
        EXPECT_EQ(config().isGoogleSignInConfigured(), c.expected.has_value());
    }
}

TEST_F(GoogleAuthConfig, IsReadAgainEachTimeAndExplainsItselfWhenMissing) {
    // This one object is kept for the whole test. It first fails to find a client and later
    // returns the one from the file, so a failed lookup must not be remembered.
    const AppConfig app = config();
    try {
        app.googleClientID();
        // Reached only if nothing was thrown. An exception of another type would escape the catch,
        // and GoogleTest reports that as a failure too.
        ADD_FAILURE() << "no error";
    } catch (const GoogleClientNotConfigured& error) {
        EXPECT_EQ(error.what(), app.signInNotConfiguredText());
    }
    // The message has to name both remedies: the full path of the file and the variable.
    EXPECT_NE(app.signInNotConfiguredText().find((folder / "google-client.json").string()), std::string::npos);
    EXPECT_NE(app.signInNotConfiguredText().find("NALVO_GOOGLE_CLIENT_ID"), std::string::npos);

    writeFile(R"({"client_id":"later-id","client_secret":"later-secret"})");
    EXPECT_EQ(app.googleClientID(), "later-id");
    EXPECT_EQ(app.googleClientSecret(), "later-secret");
}

TEST_F(GoogleAuthConfig, EndpointsAreGooglesUnlessALoopbackStandInIsNamed) {
    // The default-constructed settings serve as the reference, so the standard OAuth addresses are
    // not repeated here.
    const gmail::OAuthSettings google;
    EXPECT_EQ(config().gmailBaseURL(), "https://gmail.googleapis.com/gmail/v1/users/me");
    EXPECT_EQ(config().oauthSettings().authorizationURL, google.authorizationURL);

    environment = {{"NALVO_GMAIL_BASE_URL", "http://127.0.0.1:8080/gmail/v1/users/me"},
                   {"NALVO_OAUTH_AUTHORIZATION_URL", "http://127.0.0.1:9090/o/oauth2/v2/auth"},
                   {"NALVO_OAUTH_TOKEN_BASE_URL", "http://localhost:9090"},
                   {"NALVO_OAUTH_USERINFO_BASE_URL", "http://[::1]:9090"}};
    EXPECT_EQ(config().gmailBaseURL(), "http://127.0.0.1:8080/gmail/v1/users/me");
    const auto standIn = config().oauthSettings();
    EXPECT_EQ(standIn.authorizationURL, "http://127.0.0.1:9090/o/oauth2/v2/auth");
    EXPECT_EQ(standIn.tokenURL(), "http://localhost:9090/token");
    EXPECT_EQ(standIn.userInfoBaseURL, "http://[::1]:9090");

    // Anything but this computer is refused: tokens go to Google or nowhere.
    environment = {{"NALVO_GMAIL_BASE_URL", "https://evil.example/gmail/v1/users/me"},
                   {"NALVO_OAUTH_TOKEN_BASE_URL", "http://10.0.0.5:9090"},
                   {"NALVO_OAUTH_AUTHORIZATION_URL", "http://127.0.0.1.evil.example/auth"}};
    EXPECT_EQ(config().gmailBaseURL(), "https://gmail.googleapis.com/gmail/v1/users/me");
    EXPECT_EQ(config().oauthSettings().tokenBaseURL, google.tokenBaseURL);
    EXPECT_EQ(config().oauthSettings().authorizationURL, google.authorizationURL);
}

}  // namespace
}  // namespace nalvo::app
