/*
 * Turns JSON answers from the token and user-information endpoints into records, and builds the
 * requests sent there. Decoders first check that the body is a JSON object, then pull fields
 * through shared helpers, so a malformed answer surfaces as DecodingError. Refusals take a softer
 * path: an unreadable error body costs only the error code, and the HTTP status still gives a
 * reason. Only the profile request performs network traffic itself; the token request is returned
 * for the caller to send.
 */
#include "gmail/OAuthProtocol.h"

#include <nlohmann/json.hpp>

#include "gmail/DecodingError.h"
#include "gmail/GoogleAuthServiceError.h"
#include "gmail/UTF8Text.h"

namespace nalvo::gmail {

namespace {

// Parsing with exceptions off yields a discarded value for bad JSON, so callers see DecodingError
// rather than the library's own exception type.
nlohmann::json parseObject(std::string_view body, const char* record) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        throw DecodingError(std::string(record) + ": not a JSON object");
    }
    return json;
}

// An absent key and an explicit null both give none, while a value of another type throws.
std::optional<std::string> optionalText(const nlohmann::json& json, const char* key, const char* record) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw DecodingError(std::string(record) + ": \"" + key + "\" is not a string");
    }
    return it->get<std::string>();
}

// Only presence and type are checked; an empty string passes.
std::string requiredText(const nlohmann::json& json, const char* key, const char* record) {
    auto value = optionalText(json, key, record);
    if (!value) {
        throw DecodingError(std::string(record) + ": \"" + key + "\" is missing");
    }
    return std::move(*value);
}

}  // namespace

RefreshTokenResponse decodeRefreshTokenResponse(std::string_view body) {
    static constexpr const char* record = "RefreshTokenResponse";
    const auto json = parseObject(body, record);
    RefreshTokenResponse response;
    response.accessToken = requiredText(json, "access_token", record);
    const auto expiresIn = json.find("expires_in");
    // A quoted "3600" or a fractional 3600.0 is refused here; get() would otherwise throw the JSON
    // library's exception or convert silently.
    if (expiresIn == json.end() || !expiresIn->is_number_integer()) {
        throw DecodingError("RefreshTokenResponse: \"expires_in\" is missing or not an integer");
    }
    response.expiresIn = expiresIn->get<std::int64_t>();
    response.refreshToken = optionalText(json, "refresh_token", record);
    return response;
}

GoogleUserProfile decodeGoogleUserProfile(std::string_view body) {
    static constexpr const char* record = "GoogleUserProfile";
    const auto json = parseObject(body, record);
    return GoogleUserProfile{optionalText(json, "name", record), optionalText(json, "email", record)};
}

// An "error" that is an object instead of a string also ends up as none, because the DecodingError
// is swallowed.
std::optional<std::string> decodeOAuthErrorCode(std::string_view body) {
    try {
        return requiredText(parseObject(body, "OAuthErrorResponse"), "error", "OAuthErrorResponse");
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::string printableOAuthErrorCode(std::string_view code) {
    std::string reason;
    for (const char c : code) {
        // Spaces and line breaks are dropped too, so "invalid grant" becomes "invalidgrant" and
        // the code cannot break a log line.
        if (c >= 0x21 && c <= 0x7E && reason.size() < 80) {
            reason.push_back(c);
        }
    }
    return reason.empty() ? "unknown error" : reason;
}

// Status 400 with {"error":"invalid_grant"} gives "HTTP 400: invalid_grant"; an HTML body gives
// just "HTTP 400".
std::string tokenRefusalReason(long status, std::string_view body) {
    std::string reason = "HTTP " + std::to_string(status);
    if (const auto code = decodeOAuthErrorCode(body)) {
        reason += ": " + printableOAuthErrorCode(*code);
    }
    return reason;
}

std::vector<std::string> formURLEncoded(const QueryItems& fields) {
    std::vector<std::string> pairs;
    pairs.reserve(fields.size());
    for (const auto& [key, value] : fields) {
        pairs.push_back(percentEncode(key) + "=" + percentEncode(value));
    }
    return pairs;
}

HTTPRequest tokenEndpointRequest(const std::string& tokenURL, const QueryItems& fields) {
    HTTPRequest request;
    request.method = "POST";
    request.url = tokenURL;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    for (const auto& pair : formURLEncoded(fields)) {
        // Each pair holds at least "=", so the body is empty only before the first one and no
        // leading "&" appears.
        if (!request.body.empty()) {
            request.body.push_back('&');
        }
        request.body += pair;
    }
    request.timeout = std::chrono::seconds(60);
    return request;
}

GoogleUserProfile requestUserProfile(const HTTPClient& http, const std::string& userInfoURL,
                                     const std::string& accessToken, std::stop_token stop) {
    HTTPRequest request;
    request.method = "GET";
    request.url = userInfoURL;
    request.headers = {{"Authorization", "Bearer " + accessToken}};
    request.timeout = std::chrono::seconds(60);
    const auto response = http.perform(request, std::move(stop));
    if (response.status < 200 || response.status > 299) {
        // The body becomes the error's text only if it is valid UTF-8.
        throw GoogleAuthServiceError(GoogleAuthServiceError::profileFetchFailed,
                                     isValidUTF8(response.body) ? response.body : "Profile fetch failed");
    }
    return decodeGoogleUserProfile(response.body);
}

}  // namespace nalvo::gmail
