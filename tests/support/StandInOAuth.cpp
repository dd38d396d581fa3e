/*
 * Plays the Google side of an installed app's sign-in: the consent page, the token endpoint, the
 * user-info endpoint and the browser that leads to them. An approval, through authorize() or
 * redirect(), stores a single-use code with its challenge, redirect address and user; "/token"
 * trades it for tokens, and user info is looked up by access token. The server's handler and the
 * test's own calls share these tables, so mutex_ guards them. The issue functions and
 * approvingUser() take no lock and count on their caller to hold it.
 */
#include "support/StandInOAuth.h"

#include <glib.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "gmail/URLEncoding.h"

namespace nalvo::test {

namespace {

TestAnswer json(int status, const nlohmann::json& body) { return TestAnswer{status, body.dump()}; }

TestAnswer oauthError(std::string_view error) {
    return json(400, {{"error", error}, {"error_description", "Bad Request"}});
}

// PKCE's S256 transform: the 32 raw digest bytes are encoded, not their hex text.
std::string s256(const std::string& verifier) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(verifier.data()),
                      static_cast<gssize>(verifier.size()));
    std::string digest(32, '\0');
    gsize length = digest.size();
    g_checksum_get_digest(checksum, reinterpret_cast<guint8*>(digest.data()), &length);
    g_checksum_free(checksum);
    return encodeBase64URL(digest);
}

// A repeated name keeps its last value, and a URL without "?" gives an empty map.
std::map<std::string, std::string> queryOf(const std::string& url) {
    std::map<std::string, std::string> items;
    const auto question = url.find('?');
    if (question == std::string::npos)
        return items;
    for (auto& [name, value] : parseQuery(std::string_view(url).substr(question + 1)))
        items[std::move(name)] = std::move(value);
    return items;
}

}  // namespace

StandInOAuth::StandInOAuth() {
    server_.setHandler([this](const RecordedRequest& request) { return handle(request); });
    // One answered request proves the server loop runs; a server stopped before that
    // point would never stop.
    httplib::Client client("127.0.0.1", server_.port());
    // No route handles "/ready", but any answer will do; the record is then cleared so tests start
    // with none.
    client.Get("/ready");
    server_.clearRequests();
}

gmail::OAuthSettings StandInOAuth::settings() const {
    gmail::OAuthSettings settings;
    settings.authorizationURL = server_.baseURL() + kAuthorizePath;
    settings.tokenBaseURL = server_.baseURL();
    settings.userInfoBaseURL = server_.baseURL();
    return settings;
}

// Hands out the same pair that handle() checks, and captures nothing, so it can outlive this
// object.
gmail::OAuthCredentialsProvider StandInOAuth::credentials() const {
    return [] { return gmail::OAuthClientCredentials{kClientID, kClientSecret}; };
}

void StandInOAuth::setUser(User user) { setUsers({std::move(user)}); }

void StandInOAuth::setUsers(std::vector<User> users) {
    std::lock_guard lock(mutex_);
    // approvingUser() takes a remainder by the list's size, so an empty list must never get in.
    if (users.empty()) return;
    users_ = std::move(users);
    turn_ = 0;
}

// Users approve in turn: with two of them, the order is first, second, first.
StandInOAuth::User StandInOAuth::approvingUser() { return users_[turn_++ % users_.size()]; }

void StandInOAuth::setNextRefreshToken(std::string token) {
    std::lock_guard lock(mutex_);
    nextRefreshToken_ = std::move(token);
}

// Changes only the lifetime reported to the client; tokens here never run out. With none,
// "expires_in" is left out.
void StandInOAuth::setExpiresIn(std::optional<int> seconds) {
    std::lock_guard lock(mutex_);
    expiresIn_ = seconds;
}

void StandInOAuth::setOmitRefreshToken(bool omit) {
    std::lock_guard lock(mutex_);
    omitRefreshToken_ = omit;
}

void StandInOAuth::setRotateRefreshTokens(bool rotate) {
    std::lock_guard lock(mutex_);
    rotate_ = rotate;
}

void StandInOAuth::registerRefreshToken(const std::string& refreshToken, User user) {
    std::lock_guard lock(mutex_);
    refreshTokens_[refreshToken] = std::move(user);
}

// Stops further refreshes only: access tokens already issued keep working. Registering the token
// again does not undo it.
void StandInOAuth::revoke(const std::string& refreshToken) {
    std::lock_guard lock(mutex_);
    revoked_.insert(refreshToken);
}

// One counter numbers codes and both kinds of token: on a new object, a first sign-in gives code
// 1, access token 2 and refresh token 3.
std::string StandInOAuth::issueAccessToken(const User& user) {
    const auto token = "ya29.access-" + std::to_string(++counter_);
    accessTokens_[token] = user;
    return token;
}

std::string StandInOAuth::issueRefreshToken(const User& user) {
    // value_or() gets its argument built even when a token was set, so the counter moves on either
    // way. The set token serves once.
    std::string token = nextRefreshToken_.value_or("1//refresh-" + std::to_string(++counter_));
    nextRefreshToken_.reset();
    refreshTokens_[token] = user;
    return token;
}

std::optional<TestAnswer> StandInOAuth::handle(const RecordedRequest& request) {
    if (request.method == "POST" && request.path == "/token") {
        if (request.header("Content-Type").value_or("") != "application/x-www-form-urlencoded")
            return oauthError("invalid_request");
        const auto fields = formFields(request);
        // Client errors answer 401 and are checked before the grant; the grant errors below answer
        // 400.
        if (fields.count("client_id") == 0 || fields.at("client_id") != kClientID)
            return json(401, {{"error", "invalid_client"}, {"error_description", "The OAuth client was not found."}});
        if (fields.count("client_secret") == 0 || fields.at("client_secret") != kClientSecret)
            return json(401, {{"error", "invalid_client"}, {"error_description", "Unauthorized"}});
        const auto grant = fields.count("grant_type") ? fields.at("grant_type") : "";
        if (grant == "authorization_code")
            return exchangeCode(fields);
        if (grant == "refresh_token")
            return refresh(fields);
        return oauthError("unsupported_grant_type");
    }
    if (request.method == "GET" && request.path == kAuthorizePath)
        return authorize(request);
    if (request.method == "GET" && request.path == "/oauth2/v3/userinfo") {
        const auto authorization = request.header("Authorization").value_or("");
        std::lock_guard lock(mutex_);
        // Without the "Bearer " scheme (7 characters) the token becomes empty, which is never
        // issued, so the answer is 401.
        const auto bearer = std::string_view(authorization).starts_with("Bearer ") ? authorization.substr(7) : "";
        const auto found = accessTokens_.find(bearer);
        if (found == accessTokens_.end())
            return json(401, {{"error", "invalid_request"}, {"error_description", "Invalid Credentials"}});
        nlohmann::json profile = {{"sub", "1000"}, {"email", found->second.email}, {"email_verified", true}};
        if (found->second.name)
            profile["name"] = *found->second.name;
        return json(200, profile);
    }
    return std::nullopt;
}

TestAnswer StandInOAuth::exchangeCode(const std::map<std::string, std::string>& fields) {
    std::lock_guard lock(mutex_);
    const auto code = fields.count("code") ? fields.at("code") : "";
    const auto found = codes_.find(code);
    if (found == codes_.end())
        return oauthError("invalid_grant");
    // Copied because the erase ends the iterator. Erasing before the checks below means a failed
    // exchange uses up the code as well.
    const PendingCode pending = found->second;
    codes_.erase(found);  // codes are single-use
    if (!fields.count("redirect_uri") || fields.at("redirect_uri") != pending.redirectURI)
        return oauthError("redirect_uri_mismatch");
    // A sign-in begun without a challenge stored an empty one, which no hash equals, so it fails
    // here.
    if (!fields.count("code_verifier") || s256(fields.at("code_verifier")) != pending.challenge)
        return oauthError("invalid_grant");
    ++signIns_;
    nlohmann::json answer = {{"access_token", issueAccessToken(pending.user)},
                             {"token_type", "Bearer"},
                             {"scope", "openid email profile https://www.googleapis.com/auth/gmail.modify"}};
    if (expiresIn_)
        answer["expires_in"] = *expiresIn_;
    if (!omitRefreshToken_)
        answer["refresh_token"] = issueRefreshToken(pending.user);
    return json(200, answer);
}

TestAnswer StandInOAuth::refresh(const std::map<std::string, std::string>& fields) {
    std::lock_guard lock(mutex_);
    const auto token = fields.count("refresh_token") ? fields.at("refresh_token") : "";
    const auto found = refreshTokens_.find(token);
    if (found == refreshTokens_.end() || revoked_.contains(token))
        return json(400, {{"error", "invalid_grant"}, {"error_description", "Token has been expired or revoked."}});
    // Copied because rotation erases the entry that found points to.
    const User user = found->second;
    nlohmann::json answer = {{"access_token", issueAccessToken(user)}, {"token_type", "Bearer"}};
    if (expiresIn_)
        answer["expires_in"] = *expiresIn_;
    // The old token is erased first: if the next token was set to the same text, issuing before
    // erasing would lose the new entry. Without rotation the answer has no refresh token and the
    // old one stays valid.
    if (rotate_) {
        refreshTokens_.erase(token);
        answer["refresh_token"] = issueRefreshToken(user);
    }
    return json(200, answer);
}

TestAnswer StandInOAuth::authorize(const RecordedRequest& request) {
    const auto value = [&](const char* name) {
        const auto values = request.queryValues(name);
        return values.empty() ? std::string() : values.front();
    };
    const std::string redirectURI = value("redirect_uri");
    // Only the loopback answer of an installed app, as Google allows for desktop clients.
    if (!redirectURI.starts_with("http://127.0.0.1:") || value("client_id") != kClientID)
        return TestAnswer{400, "invalid_request", "text/plain"};
    std::string code;
    {
        std::lock_guard lock(mutex_);
        opened_.push_back("/o/oauth2/v2/auth?" + request.rawQuery);
        code = "4/code-" + std::to_string(++counter_);
        codes_[code] = PendingCode{value("code_challenge"), redirectURI, approvingUser()};
    }
    const std::string location =
        redirectURI + "?" + gmail::encodeQuery({{"state", value("state")}, {"code", code}, {"scope", "email"}});
    return TestAnswer{302, "", "text/plain", {{"Location", location}}};
}

bool StandInOAuth::issuedAccessToken(const std::string& token) const {
    std::lock_guard lock(mutex_);
    return accessTokens_.contains(token);
}

std::optional<std::string> StandInOAuth::accessTokenOwner(const std::string& token) const {
    std::lock_guard lock(mutex_);
    const auto found = accessTokens_.find(token);
    if (found == accessTokens_.end()) return std::nullopt;
    return found->second.email;
}

int StandInOAuth::signIns() const {
    std::lock_guard lock(mutex_);
    return signIns_;
}

// redirect() swaps "$state" and "$code" for the state received and a fresh code.
gmail::BrowserOpener StandInOAuth::approvingBrowser() {
    return redirectingBrowser({{"state", "$state"}, {"code", "$code"}, {"scope", "email"}});
}

// The opener runs redirect() in the caller's thread, so the client must be listening before it
// opens the browser. It holds this and must not outlive the object; its items are copied per call,
// so the placeholders survive reuse.
gmail::BrowserOpener StandInOAuth::redirectingBrowser(std::vector<std::pair<std::string, std::string>> items) {
    return [this, items](const std::string& url) { redirect(url, items); };
}

gmail::BrowserOpener StandInOAuth::idleBrowser() {
    return [this](const std::string& url) {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
    };
}

void StandInOAuth::redirect(const std::string& url, std::vector<std::pair<std::string, std::string>> items) {
    const auto query = queryOf(url);
    const auto get = [&](const char* name) { return query.count(name) ? query.at(name) : std::string(); };
    {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        // Only a value that is exactly a placeholder is replaced; others go out as given, which
        // lets a test send a wrong state or an error.
        for (auto& [name, value] : items) {
            if (value == "$state") {
                value = get("state");
            } else if (value == "$code") {
                value = "4/code-" + std::to_string(++counter_);
                codes_[value] = PendingCode{get("code_challenge"), get("redirect_uri"), approvingUser()};
            }
        }
    }
    // The redirect address is "http://127.0.0.1:<port>/<path>".
    const std::string redirectURI = get("redirect_uri");
    const std::string prefix = "http://127.0.0.1:";
    // Any other address gets no request, and lastRedirectStatus_ keeps its earlier value.
    if (!redirectURI.starts_with(prefix))
        return;
    const auto slash = redirectURI.find('/', prefix.size());
    const int port = std::stoi(redirectURI.substr(prefix.size(), slash - prefix.size()));
    const std::string path = slash == std::string::npos ? "/" : redirectURI.substr(slash);
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5, 0);
    // Sent with mutex_ released: the receiver may ask "/token" before it answers, and that handler
    // needs the lock.
    const auto answer = client.Get(path + "?" + gmail::encodeQuery(items));
    std::lock_guard lock(mutex_);
    // 0 stands for no HTTP answer at all.
    lastRedirectStatus_ = answer ? answer->status : 0;
}

std::vector<std::string> StandInOAuth::openedURLs() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::map<std::string, std::string> StandInOAuth::lastAuthorization() const {
    std::lock_guard lock(mutex_);
    return opened_.empty() ? std::map<std::string, std::string>{} : queryOf(opened_.back());
}

int StandInOAuth::lastRedirectStatus() const {
    std::lock_guard lock(mutex_);
    return lastRedirectStatus_;
}

// Refused requests are included, since the server's record is filtered by path alone.
std::vector<RecordedRequest> StandInOAuth::tokenRequests() const {
    std::vector<RecordedRequest> found;
    for (auto& request : server_.requests())
        if (request.path == "/token")
            found.push_back(std::move(request));
    return found;
}

std::map<std::string, std::string> StandInOAuth::formFields(const RecordedRequest& request) {
    return queryOf("?" + request.body);
}

}  // namespace nalvo::test
