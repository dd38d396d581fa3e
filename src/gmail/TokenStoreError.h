#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace nalvo::gmail {

// A failure of the system keyring. what() is the sentence shown to the user.
class TokenStoreError : public std::runtime_error {
public:
    enum class Kind {
        unexpectedStatus,  // the keyring answered with an error code
        invalidData,       // an item exists but its secret cannot be read
        unavailable,       // no Secret Service on the session bus
    };

    static TokenStoreError unexpectedStatus(std::int32_t status);
    static TokenStoreError invalidData();
    static TokenStoreError unavailable();

    Kind kind() const noexcept { return kind_; }
    std::int32_t status() const noexcept { return status_; }

private:
    TokenStoreError(Kind kind, std::int32_t status, const std::string& description)
        : std::runtime_error(description), kind_(kind), status_(status) {}

    Kind kind_;
    std::int32_t status_;
};

}  // namespace nalvo::gmail
