#pragma once

#include "base/ManualScheduler.h"
#include "base/PreferencesFile.h"
#include "gmail/GoogleAuthService.h"
#include "gmail/HTTPClient.h"
#include "gmail/TokenStore.h"
#include "gmail/TokenStoreError.h"
#include "state/AppState.h"
#include "store/AccountStore.h"
#include "store/Database.h"
#include "support/StandInOAuth.h"
#include "support/StateDependencies.h"
#include "support/StatefulGmailServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace nalvo::state::testing {

// The keyring as the tests need it: in memory, with deletions that can be made to fail.
class TestTokenStore final : public gmail::TokenStore {
public:
    void save(std::string_view secret, std::string_view account, std::string_view key) override {
        items_.save(secret, account, key);
    }
    std::optional<std::string> read(std::string_view account, std::string_view key) override {
        return items_.read(account, key);
    }
    void remove(std::string_view account, std::string_view key) override {
        if (failRemovals) throw gmail::TokenStoreError::unavailable();
        items_.remove(account, key);
    }
    std::size_t itemCount() const { return items_.itemCount(); }

    bool failRemovals = false;

private:
    gmail::InMemoryTokenStore items_;
};

// A state object over a real store, the stateful stand-in Gmail, the stand-in Google
// sign-in and an in-memory keyring. Gmail accepts the stand-in sign-in's tokens and
// the token of the accounts a test stores itself.
class AccountsFixture : public ::testing::Test {
protected:
    static constexpr const char* kStoredAccessToken = "ya29.stored-for-tests";

    AccountsFixture() {
        server.setAccessTokenCheck(
            [this](const std::string& token) { return token == kStoredAccessToken || google.issuedAccessToken(token); });
    }

    AppState& make() {
        auto dependencies = test::stateDependencies(dir.path(), scheduler, server.baseURL());
        preferences = dependencies.preferences;
        dependencies.http = http;  // the sign-in service's too
        dependencies.auth = &auth;
        dependencies.tokenStore = &tokens;
        dependencies.appVersion = "9.8.7";
        dependencies.hooks = hooks;
        state = std::make_unique<AppState>(std::move(dependencies));
        return *state;
    }

    store::AccountStore accountStore() { return store::AccountStore(store::sharedDatabase(folders)); }

    // An account written straight into the table, with tokens when asked.
    model::MailAccount storedAccount(const std::string& email, std::int64_t sortOrder, bool withTokens = true) {
        model::MailAccount account;
        account.id = UUID::random();
        account.email = email;
        account.colorName = "blue";
        account.sortOrder = sortOrder;
        account.createdAt = Instant::fromUnixMicroseconds(1'700'000'000'000'000 + sortOrder);
        accountStore().upsertAccount(account);
        if (withTokens) {
            tokens.saveTokens(gmail::AuthTokens{kStoredAccessToken, "1//stored", Instant::now() + std::chrono::hours(1)},
                              account.id);
        }
        return account;
    }

    std::optional<model::MailAccount> storedRow(const UUID& id) {
        for (auto& account : accountStore().loadAccounts())
            if (account.id == id) return account;
        return std::nullopt;
    }

    // Runs SQL on a second connection to the database file (triggers that make writes fail).
    void execSQL(const std::string& sql) {
        store::sharedDatabase(folders);  // created and migrated
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(folders.databaseFile().c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    // Spawns the task and runs the scheduler (no fake time) until it ends.
    void run(Task<void> task) {
        bool done = false;
        spawn(scheduler, std::move(task), [&](TaskOutcome<void>) { done = true; });
        ASSERT_TRUE(scheduler.runUntil([&] { return done; }));
    }

    // Runs the scheduler until a condition that no main-thread work signals holds
    // (a request reaching the stand-in).
    bool runUntilOutside(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) scheduler.runUntil(done, std::chrono::milliseconds(25));
        return done();
    }

    nlohmann::json storedPreferences() const {
        std::ifstream in(folders.preferencesFile());
        if (!in) return nlohmann::json::object();
        return nlohmann::json::parse(in);
    }

    void TearDown() override {
        if (state) {
            if (const auto& loop = state->mailSync().backgroundRefreshTask.get()) loop->cancel();
            server.releaseHeld();
            scheduler.runUntilIdle();
            scheduler.cancelAndDrain();
            state.reset();
        }
    }

    test::StatefulGmailServer server;
    test::StandInOAuth google;
    test::TempDir dir;
    Folders folders = Folders::under(dir.path());
    ManualScheduler scheduler;
    ScopedScheduler scope{scheduler};
    std::shared_ptr<gmail::HTTPClient> http = std::make_shared<gmail::HTTPClient>();
    TestTokenStore tokens;
    gmail::GoogleAuthService auth{scheduler, *http, tokens, google.settings(), google.credentials()};
    AppState::PlatformHooks hooks;
    std::shared_ptr<PreferencesFile> preferences;
    std::unique_ptr<AppState> state;
};

}  // namespace nalvo::state::testing
