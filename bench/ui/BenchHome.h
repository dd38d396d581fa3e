#pragma once

#include "app/ProgramServices.h"
#include "base/Instant.h"
#include "base/UUID.h"
#include "gmail/TokenStore.h"
#include "model/MailAccount.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// An account of a benchmark's throwaway home, with the send-as settings and the
// profile name an earlier run leaves: the launch asks Google nothing about it.
inline nalvo::model::MailAccount benchAccount(std::string email = "ada@example.com") {
    nalvo::model::MailAccount account;
    account.id = nalvo::UUID::random();
    account.email = std::move(email);
    account.colorName = "blue";
    account.provider = "gmail";
    account.createdAt = nalvo::Instant::now();
    account.gmailDisplayName = "Ada";
    account.signatureFetchedAt = account.createdAt;
    return account;
}

// The services over the home with nothing listening for Gmail (the launch's sync fails
// at once and changes nothing), and a token for the account when there is one.
inline nalvo::app::ServiceSetup offlineSetup(const std::filesystem::path& home, std::optional<nalvo::UUID> account) {
    nalvo::app::ServiceSetup setup;
    setup.folders = nalvo::Folders::under(home);
    setup.credentials = [] { return nalvo::gmail::OAuthClientCredentials{"bench", ""}; };
    setup.gmailBaseURL = "http://127.0.0.1:9/gmail/v1/users/me";
    auto tokens = std::make_unique<nalvo::gmail::InMemoryTokenStore>();
    if (account)
        tokens->saveTokens({"bench-access-token", "1//refresh", nalvo::Instant::now() + std::chrono::hours(24)},
                           *account);
    setup.tokenStore = std::move(tokens);
    return setup;
}
