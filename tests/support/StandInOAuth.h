#pragma once

#include "support/TestServer.h"

#include "gmail/OAuthSettings.h"
#include "gmail/SignInClient.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nalvo::test {

// A stand-in for Google's sign-in on loopback: the token endpoint ("/token": code
// exchange with PKCE S256 checked, refresh grant) and the user-information endpoint
// ("/oauth2/v3/userinfo"). The browser is simulated: the BrowserOpener functions
// below read the authorization address the sign-in opens and answer the loopback
// listener the way Google would redirect, synchronously.
class StandInOAuth {
public:
    static constexpr const char* kClientID = "1234-test.apps.googleusercontent.com";
    static constexpr const char* kClientSecret = "GOCSPX-test+secret/&=";
    static constexpr const char* kAuthorizePath = "/o/oauth2/v2/auth";

    struct User {
        std::string email;
        std::optional<std::string> name;
    };

    StandInOAuth();

    TestServer& server() { return server_; }
    gmail::OAuthSettings settings() const;
    gmail::OAuthCredentialsProvider credentials() const;

    // Who approves in the browser (default "ada@example.com", "Ada Lovelace").
    void setUser(User user);
    // Several people who approve in turn: each sign-in is the next one's, from the first
    // again after the last (one person's several accounts, signed in one after another).
    void setUsers(std::vector<User> users);
    // Text of the next refresh token issued (otherwise "1//refresh-<n>").
    void setNextRefreshToken(std::string token);
    // Lifetime in the token answers (default 3599); nullopt leaves "expires_in" out.
    void setExpiresIn(std::optional<int> seconds);
    // Code exchanges answer without a refresh token.
    void setOmitRefreshToken(bool omit);
    // Refresh answers carry a new refresh token, which replaces the old one.
    void setRotateRefreshTokens(bool rotate);
    // The refresh token is known to the server (tokens stored by a test beforehand).
    void registerRefreshToken(const std::string& refreshToken, User user);
    // Refreshing this token answers 400 "invalid_grant".
    void revoke(const std::string& refreshToken);

    // Browsers: each records the authorization address it is given.
    // Approves as the current user: redirects with a code and the address's state.
    gmail::BrowserOpener approvingBrowser();
    // Redirects with these query items instead (e.g. error=access_denied, a forged state);
    // "state" = "$state" is replaced by the address's own state.
    gmail::BrowserOpener redirectingBrowser(std::vector<std::pair<std::string, std::string>> items);
    // Opens nothing and never comes back.
    gmail::BrowserOpener idleBrowser();

    // Whether the server issued this access token (the stand-in Gmail's check).
    bool issuedAccessToken(const std::string& token) const;
    // The address of the user this access token was issued to.
    std::optional<std::string> accessTokenOwner(const std::string& token) const;
    // Sign-ins completed: codes exchanged for tokens.
    int signIns() const;

    std::vector<std::string> openedURLs() const;
    // Query items of the last authorization address opened.
    std::map<std::string, std::string> lastAuthorization() const;
    // The status of the last simulated redirect (0 when the listener could not be reached).
    int lastRedirectStatus() const;

    // Token endpoint requests with their form fields decoded.
    std::vector<RecordedRequest> tokenRequests() const;
    static std::map<std::string, std::string> formFields(const RecordedRequest& request);

private:
    struct PendingCode {
        std::string challenge;
        std::string redirectURI;
        User user;
    };

    std::optional<TestAnswer> handle(const RecordedRequest& request);
    // The authorization page as a browser sees it: approves at once and redirects.
    TestAnswer authorize(const RecordedRequest& request);
    TestAnswer exchangeCode(const std::map<std::string, std::string>& fields);
    TestAnswer refresh(const std::map<std::string, std::string>& fields);
    std::string issueAccessToken(const User& user);
    std::string issueRefreshToken(const User& user);
    void redirect(const std::string& url, std::vector<std::pair<std::string, std::string>> items);

    TestServer server_;
    mutable std::mutex mutex_;
    // Whoever approves next.
    User approvingUser();

    std::vector<User> users_{{"ada@example.com", "Ada Lovelace"}};
    std::size_t turn_ = 0;
    int signIns_ = 0;
    std::optional<std::string> nextRefreshToken_;
    std::optional<int> expiresIn_ = 3599;
    bool omitRefreshToken_ = false;
    bool rotate_ = false;
    int counter_ = 0;
    std::map<std::string, PendingCode> codes_;
    std::map<std::string, User> accessTokens_;
    std::map<std::string, User> refreshTokens_;
    std::set<std::string> revoked_;
    std::vector<std::string> opened_;
    int lastRedirectStatus_ = 0;
};

}  // namespace nalvo::test
