/*
 * Turns an account's tokens into one JSON text and back, and keeps that text as a single secret
 * through the virtual save, read and remove. The token methods work the same over any backing
 * store. The in-memory store implements those three calls with a map guarded by a mutex.
 */
#include "gmail/TokenStore.h"

#include <nlohmann/json.hpp>

#include "gmail/DecodingError.h"

namespace nalvo::gmail {

std::string encodeAuthTokens(const AuthTokens& tokens) {
    const nlohmann::json json = {
        {"accessToken", tokens.accessToken},
        {"refreshToken", tokens.refreshToken},
        {"expiration", tokens.expiration.referenceDateSeconds()},
    };
    // dump() throws nlohmann's own type_error, not DecodingError, if a token is not valid UTF-8.
    return json.dump();
}

AuthTokens decodeAuthTokens(std::string_view text) {
    // With exceptions turned off, malformed text yields a discarded value, so it is reported as
    // the same DecodingError as a non-object.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        throw DecodingError("stored tokens: not a JSON object");
    }
    const auto field = [&](const char* key) {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string()) {
            throw DecodingError(std::string("stored tokens: \"") + key + "\" missing or not a string");
        }
        return it->get<std::string>();
    };
    AuthTokens tokens;
    tokens.accessToken = field("accessToken");
    tokens.refreshToken = field("refreshToken");
    const auto expiration = json.find("expiration");
    // is_number accepts integers as well as fractions, so 700000000 and 700000000.5 both decode.
    if (expiration == json.end() || !expiration->is_number()) {
        throw DecodingError("stored tokens: \"expiration\" missing or not a number");
    }
    const auto instant = Instant::fromReferenceDateSeconds(expiration->get<double>());
    if (!instant) {
        throw DecodingError("stored tokens: \"expiration\" out of range");
    }
    tokens.expiration = *instant;
    return tokens;
}

// Names stay distinct only while keys contain no '.': key "a" with account "b.c" and key "a.b"
// with account "c" both give "a.b.c".
std::string TokenStore::itemAccount(std::string_view account, std::string_view key) {
    std::string name(key);
    name.push_back('.');
    name += account;
    return name;
}

std::optional<AuthTokens> TokenStore::loadTokens(const UUID& accountID) {
    // No item means no tokens, while an item that is present but damaged throws from
    // decodeAuthTokens.
    const auto secret = read(accountID.text(), tokensKey);
    if (!secret) {
        return std::nullopt;
    }
    return decodeAuthTokens(*secret);
}

void TokenStore::saveTokens(const AuthTokens& tokens, const UUID& accountID) {
    // The three fields share one item, so a save replaces them together.
    save(encodeAuthTokens(tokens), accountID.text(), tokensKey);
}

void TokenStore::deleteTokens(const UUID& accountID) { remove(accountID.text(), tokensKey); }

void InMemoryTokenStore::save(std::string_view secret, std::string_view account, std::string_view key) {
    std::lock_guard lock(mutex_);
    items_.insert_or_assign(itemAccount(account, key), std::string(secret));
}

std::optional<std::string> InMemoryTokenStore::read(std::string_view account, std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(itemAccount(account, key));
    if (it == items_.end()) {
        return std::nullopt;
    }
    // The copy is made before the lock is released, so a later save or remove cannot affect it.
    return it->second;
}

void InMemoryTokenStore::remove(std::string_view account, std::string_view key) {
    std::lock_guard lock(mutex_);
    items_.erase(itemAccount(account, key));
}

std::size_t InMemoryTokenStore::itemCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace nalvo::gmail
