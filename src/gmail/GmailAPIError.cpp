/*
 * Builds the error for a failed Gmail answer, fixing its description at construction, and decides
 * from status and body whether the failure is rate limiting.
 */
#include "gmail/GmailAPIError.h"

#include "gmail/UTF8Text.h"

namespace nalvo::gmail {

GmailAPIError::GmailAPIError(Kind kind, long status, std::string body)
    : kind_(kind), status_(status), body_(std::move(body)) {
    // Reads body_, not body, whose text has already been moved out.
    description_ = kind_ == Kind::httpError ? "Gmail API error " + std::to_string(status_) + ": " + body_
                                            : "Gmail API returned an invalid response";
}

GmailAPIError GmailAPIError::httpError(long status, std::string body) {
    return GmailAPIError(Kind::httpError, status, std::move(body));
}

GmailAPIError GmailAPIError::invalidResponse() { return GmailAPIError(Kind::invalidResponse, 0, {}); }

std::string GmailAPIError::bodyText(std::string_view bytes) {
    return isValidUTF8(bytes) ? std::string(bytes) : std::string("Unknown error");
}

bool GmailAPIError::isRateLimited() const noexcept {
    if (kind_ != Kind::httpError)
        return false;
    if (status_ == 429)
        return true;
    // Both searches are needed: find is case-sensitive, so "userRateLimitExceeded" does not
    // contain "rateLimitExceeded".
    return status_ == 403 && (body_.find("rateLimitExceeded") != std::string::npos ||
                              body_.find("userRateLimitExceeded") != std::string::npos);
}

}  // namespace nalvo::gmail
