#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace nalvo::gmail {

// A Gmail answer that is not a success. `httpError` carries the status and the body
// as text ("Unknown error" when the body is not UTF-8); what() is the description
// the user may read.
class GmailAPIError : public std::exception {
public:
    enum class Kind { httpError, invalidResponse };

    static GmailAPIError httpError(long status, std::string body);
    static GmailAPIError invalidResponse();

    // The body bytes as they go into an httpError: the text itself when it is valid
    // UTF-8, else "Unknown error".
    static std::string bodyText(std::string_view bytes);

    Kind kind() const noexcept { return kind_; }
    long status() const noexcept { return status_; }  // 0 for invalidResponse
    const std::string& body() const noexcept { return body_; }

    // "Gmail API error <status>: <body>" or "Gmail API returned an invalid response".
    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // 429 whatever the body, or 403 whose body names "rateLimitExceeded" or
    // "userRateLimitExceeded". Unlike the retry rule it ignores "Units per minute".
    bool isRateLimited() const noexcept;

private:
    GmailAPIError(Kind kind, long status, std::string body);

    Kind kind_;
    long status_;
    std::string body_;
    std::string description_;
};

}  // namespace nalvo::gmail
