#include "gmail/TokenStoreError.h"

namespace nalvo::gmail {

TokenStoreError TokenStoreError::unexpectedStatus(std::int32_t status) {
    return TokenStoreError(Kind::unexpectedStatus, status, "Keyring error " + std::to_string(status));
}

TokenStoreError TokenStoreError::invalidData() {
    return TokenStoreError(Kind::invalidData, 0, "Keyring data could not be decoded");
}

// Tokens are never written anywhere else, so the account simply needs sign-in
// once a keyring is running.
TokenStoreError TokenStoreError::unavailable() {
    return TokenStoreError(Kind::unavailable, 0,
                           "No system keyring is available to keep your sign-in. Start the keyring "
                           "service, then reconnect this account in Settings.");
}

}  // namespace nalvo::gmail
