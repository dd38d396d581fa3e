#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/Instant.h"
#include "base/UUID.h"

namespace nalvo::gmail {

// The OAuth tokens of one account.
struct AuthTokens {
    std::string accessToken;
    std::string refreshToken;
    Instant expiration;

    friend bool operator==(const AuthTokens&, const AuthTokens&) = default;
};

// The stored form: {"accessToken": "...", "refreshToken": "...", "expiration": <seconds
// since 2001-01-01 UTC, with fraction>}, compact UTF-8. Decoding needs all three keys
// and ignores others; failures throw DecodingError.
std::string encodeAuthTokens(const AuthTokens& tokens);
AuthTokens decodeAuthTokens(std::string_view json);

// Secret items of Nalvo, one per account and key, named by the service text and the
// account attribute "<key>.<account text>" (tokens: "tokens.<UPPER-CASE UUID>").
//
// Every call goes to the backing store; nothing is cached. Calls block (the keyring
// is reached over D-Bus), so tasks run them through background(). Implementations
// are safe to call from any thread. Failures throw TokenStoreError.
class TokenStore {
public:
    static constexpr std::string_view applicationService = "com.orvendalim.Nalvo";
    static constexpr std::string_view tokensKey = "tokens";

    virtual ~TokenStore() = default;

    // Adds the item or replaces the secret of the existing one.
    virtual void save(std::string_view secret, std::string_view account, std::string_view key) = 0;
    // std::nullopt when there is no such item.
    virtual std::optional<std::string> read(std::string_view account, std::string_view key) = 0;
    // Removing an item that does not exist is no error.
    virtual void remove(std::string_view account, std::string_view key) = 0;

    static std::string itemAccount(std::string_view account, std::string_view key);

    // A stored item that does not decode throws DecodingError.
    std::optional<AuthTokens> loadTokens(const UUID& accountID);
    void saveTokens(const AuthTokens& tokens, const UUID& accountID);
    void deleteTokens(const UUID& accountID);
};

// Items kept in this process only (tests).
class InMemoryTokenStore final : public TokenStore {
public:
    void save(std::string_view secret, std::string_view account, std::string_view key) override;
    std::optional<std::string> read(std::string_view account, std::string_view key) override;
    void remove(std::string_view account, std::string_view key) override;

    std::size_t itemCount() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> items_;
};

}  // namespace nalvo::gmail
