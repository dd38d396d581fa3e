#pragma once

#include <stdexcept>
#include <string>

namespace nalvo::gmail {

// The failures of GoogleAuthService that carry the server's words: domain
// "GoogleAuthService", code 1 for a failed token refresh, code 2 for a failed profile
// fetch. For a refresh, what() is "Token refresh failed (HTTP <status>[: <Google's
// error code>])", never the token endpoint's answer; for a profile fetch, the server's
// body text, or a fixed sentence when it is not UTF-8.
class GoogleAuthServiceError : public std::runtime_error {
public:
    static constexpr const char* domain = "GoogleAuthService";
    static constexpr int refreshFailed = 1;
    static constexpr int profileFetchFailed = 2;

    GoogleAuthServiceError(int code, const std::string& description)
        : std::runtime_error(description), code_(code) {}

    int code() const noexcept { return code_; }

private:
    int code_;
};

}  // namespace nalvo::gmail
