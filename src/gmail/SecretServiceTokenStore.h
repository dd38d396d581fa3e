#pragma once

#include <string>

#include "gmail/TokenStore.h"

namespace nalvo::gmail {

// Items in the Secret Service of the session (GNOME Keyring, KWallet, KeePassXC)
// through libsecret, in the default collection. Each item carries the attributes
// "service" and "account"; its secret is the item's text.
//
// Always talks to the D-Bus service, never to libsecret's local file backend: with no
// Secret Service every call throws TokenStoreError::unavailable, and nothing is kept
// anywhere else. Blocking; call from a worker thread where a main loop must not stall.
class SecretServiceTokenStore final : public TokenStore {
public:
    explicit SecretServiceTokenStore(std::string service = std::string(applicationService));

    void save(std::string_view secret, std::string_view account, std::string_view key) override;
    std::optional<std::string> read(std::string_view account, std::string_view key) override;
    void remove(std::string_view account, std::string_view key) override;

    // How many items carry this store's service and the account attribute (tests).
    std::size_t itemCount(std::string_view account, std::string_view key);

    const std::string& service() const { return service_; }

private:
    std::string service_;
};

}  // namespace nalvo::gmail
