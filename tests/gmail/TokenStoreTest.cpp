/*
 * Checks how OAuth tokens are turned into JSON and kept per account, in memory or in the system
 * keyring through the Secret Service. The JSON tests fix the stored format and what counts as a
 * broken item. TokenStoreItems runs the same tests on both stores through the TokenStore interface
 * and skips the keyring when no service owns its bus name. The last test shows that a keyring
 * store without a session bus reports an error.
 */
#include "gmail/SecretServiceTokenStore.h"
#include "gmail/DecodingError.h"
#include "gmail/TokenStore.h"
#include "gmail/TokenStoreError.h"
#include "gmail/UserFacingError.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>

namespace nalvo::gmail {
namespace {

// A quarter second is exact in binary, so the time survives the trip through JSON and the equality
// checks need no tolerance.
const AuthTokens sampleTokens{"ya29.a+b/c=", "1//refresh&more=", *Instant::fromReferenceDateSeconds(789012345.25)};

TEST(TokenStoreJSON, WritesTheThreeKeysWithReferenceDateSeconds) {
    const auto json = nlohmann::json::parse(encodeAuthTokens(sampleTokens));
    EXPECT_EQ(json.size(), 3u);
    EXPECT_EQ(json.at("accessToken"), "ya29.a+b/c=");
    EXPECT_EQ(json.at("refreshToken"), "1//refresh&more=");
    EXPECT_DOUBLE_EQ(json.at("expiration").get<double>(), 789012345.25);
    EXPECT_EQ(decodeAuthTokens(encodeAuthTokens(sampleTokens)), sampleTokens);
}

TEST(TokenStoreJSON, DecodesWhatAnEarlierRunStored) {
    // Key order and unknown keys do not matter, and 0 seconds is the start of the scale: midnight
    // UTC on 1 January 2001.
    const auto tokens =
        decodeAuthTokens(R"({"expiration":0,"refreshToken":"r","accessToken":"a","note":"ignored"})");
    EXPECT_EQ(tokens.accessToken, "a");
    EXPECT_EQ(tokens.refreshToken, "r");
    EXPECT_EQ(tokens.expiration.iso8601(), "2001-01-01T00:00:00.000Z");
}

TEST(TokenStoreJSON, RejectsIncompleteOrMistypedItems) {
    const struct {
        const char* name;
        const char* json;
    } cases[] = {
        {"no expiration", R"({"accessToken":"a","refreshToken":"r"})"},
        {"no refresh token", R"({"accessToken":"a","expiration":1})"},
        {"expiration as text", R"({"accessToken":"a","refreshToken":"r","expiration":"1"})"},
        {"token as number", R"({"accessToken":1,"refreshToken":"r","expiration":1})"},
        {"not JSON", "accessToken=a"},
        {"an array", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(decodeAuthTokens(c.json), DecodingError);
    }
}

TEST(TokenStoreError, DescriptionsNameTheKeyring) {
    EXPECT_STREQ(TokenStoreError::unexpectedStatus(-25293).what(), "Keyring error -25293");
    EXPECT_STREQ(TokenStoreError::invalidData().what(), "Keyring data could not be decoded");
    const auto unavailable = TokenStoreError::unavailable();
    EXPECT_EQ(userFacingErrorMessage(unavailable), unavailable.what());
}

// Asks the bus daemon whether a Secret Service is running now. NameHasOwner does not start one, so
// a service that is merely installed counts as absent. The call waits at most 5000 ms, and a
// missing bus or a failed call gives false.
bool secretServiceOnBus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// The same behaviour from the in-memory store and the system keyring.
class TokenStoreItems : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::string_view(GetParam()) == "keyring") {
            if (!secretServiceOnBus())
                GTEST_SKIP() << "no Secret Service on the session bus";
            // A service text of its own, so a developer's real Nalvo items are never touched.
            auto keyring = std::make_unique<SecretServiceTokenStore>("com.orvendalim.Nalvo.Tests");
            // The raw pointer is taken before ownership moves to store_. It gives access to
            // itemCount, which the tests call on the concrete type, and stays valid as long as
            // store_ holds the object.
            keyring_ = keyring.get();
            store_ = std::move(keyring);
        } else {
            auto memory = std::make_unique<InMemoryTokenStore>();
            memory_ = memory.get();
            store_ = std::move(memory);
        }
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when store_ is still null.
        if (store_)
            store_->deleteTokens(account_);
    }

    std::size_t itemCount() {
        // The keyring counts the items of this account, while the in-memory store is asked for its
        // count without an account. A test that compares the number should therefore save under
        // account_ alone.
        return keyring_ ? keyring_->itemCount(account_.text(), TokenStore::tokensKey) : memory_->itemCount();
    }

    std::unique_ptr<TokenStore> store_;
    SecretServiceTokenStore* keyring_ = nullptr;
    InMemoryTokenStore* memory_ = nullptr;
    const UUID account_ = UUID::random();
};

TEST_P(TokenStoreItems, SavesReplacesAndDeletesOneItemPerAccount) {
    EXPECT_EQ(store_->loadTokens(account_), std::nullopt);

    store_->saveTokens(sampleTokens, account_);
    auto second = sampleTokens;
    second.accessToken = "ya29.second";
    store_->saveTokens(second, account_);
    EXPECT_EQ(store_->loadTokens(account_), second);
    // Loading the second value could also work with two items stored; the count shows that the
    // first was replaced.
    EXPECT_EQ(itemCount(), 1u);

    const UUID other = UUID::random();
    EXPECT_EQ(store_->loadTokens(other), std::nullopt) << "items are per account";

    store_->deleteTokens(account_);
    EXPECT_EQ(store_->loadTokens(account_), std::nullopt);
    EXPECT_NO_THROW(store_->deleteTokens(account_)) << "deleting a missing item is no error";
}

TEST_P(TokenStoreItems, ItemIsNamedByKeyAndUpperCaseUUID) {
    const auto id = *UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    EXPECT_EQ(TokenStore::itemAccount(id.text(), TokenStore::tokensKey), "tokens.0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    // Written past saveTokens, without an expiration. The DecodingError shows that loadTokens
    // looks under this same name and rejects the item rather than treating it as missing.
    store_->save(R"({"accessToken":"a","refreshToken":"r"})", account_.text(), "tokens");
    EXPECT_THROW(store_->loadTokens(account_), DecodingError);
}

INSTANTIATE_TEST_SUITE_P(TokenStore, TokenStoreItems, ::testing::Values("memory", "keyring"),
                         [](const auto& info) { return std::string(info.param); });

TEST(TokenStoreKeyring, NoSessionBusIsAnErrorNotAFallback) {
    // The threadsafe style runs the test binary again for the statement, so no bus connection that
    // an earlier test opened is carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process whose session bus address leads nowhere.
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nalvo-test-bus", 1);
            SecretServiceTokenStore store("com.orvendalim.Nalvo.Tests");
            int code = 1;
            try {
                store.saveTokens(sampleTokens, UUID::random());
            } catch (const TokenStoreError& error) {
                // Exit code 0 stands for the expected kind, 2 for another kind, and 1 for a save
                // that did not throw.
                code = error.kind() == TokenStoreError::Kind::unavailable ? 0 : 2;
            }
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nalvo::gmail
