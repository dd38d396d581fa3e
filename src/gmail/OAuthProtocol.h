#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "gmail/HTTPClient.h"
#include "gmail/URLEncoding.h"

// The wire side of Google sign-in: the token endpoint's form posts and answers and the
// OpenID user-information endpoint. Neither goes through the Gmail request core (no
// retries, no logging of answers).
namespace nalvo::gmail {

// The name and address Google reports for the signed-in user.
struct GoogleUserProfile {
    std::optional<std::string> name;
    std::optional<std::string> email;

    friend bool operator==(const GoogleUserProfile&, const GoogleUserProfile&) = default;
};

// A successful answer of the token endpoint, to a code exchange or a refresh.
struct RefreshTokenResponse {
    std::string accessToken;
    std::int64_t expiresIn = 0;  // seconds
    // Present after a code exchange, and in a refresh answer when Google rotates it.
    std::optional<std::string> refreshToken;
};

// Answers that do not decode throw DecodingError.
RefreshTokenResponse decodeRefreshTokenResponse(std::string_view body);
GoogleUserProfile decodeGoogleUserProfile(std::string_view body);
// The "error" of an OAuth error answer; nullopt when the body is not one.
std::optional<std::string> decodeOAuthErrorCode(std::string_view body);

// Why the token endpoint refused, for texts that may be shown or logged: "HTTP <status>"
// and Google's error code (printable ASCII, at most 80 characters), never the body.
std::string tokenRefusalReason(long status, std::string_view body);
// Google's error code as it may be repeated: printable ASCII, at most 80 characters.
std::string printableOAuthErrorCode(std::string_view code);

// "key=value" for each field in order; keys and values escape every byte outside
// A-Z a-z 0-9 - . _ ~, so "+", "&" and "=" in a token survive the trip.
std::vector<std::string> formURLEncoded(const QueryItems& fields);

// A POST of the fields to the token endpoint as application/x-www-form-urlencoded.
HTTPRequest tokenEndpointRequest(const std::string& tokenURL, const QueryItems& fields);

// GET of the user-information endpoint with the bearer token. Blocking. A non-2xx
// answer throws GoogleAuthServiceError code 2; transport failures throw NetworkError,
// a cancelled stop token CancelledError, an answer that does not decode DecodingError.
GoogleUserProfile requestUserProfile(const HTTPClient& http, const std::string& userInfoURL,
                                     const std::string& accessToken, std::stop_token stop);

}  // namespace nalvo::gmail
