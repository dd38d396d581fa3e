/*
 * Checks the JSON form of MailAccount in both directions, for single objects and for whole lists.
 * Most tests start from minimalObject, change one key and decode, so a failure points at that key.
 * Decoding reports bad input through an empty optional, and one bad object empties the result for
 * its whole list. Encoding is checked for the keys it writes and by decoding its output again.
 */
#include "model/MailAccountJSON.h"

#include <gtest/gtest.h>

namespace nalvo::model {
namespace {

using nlohmann::json;

// Holds just the keys that have no default. createdAt counts seconds from 2001-01-01 UTC, not from
// the Unix epoch: 730000000.5 is 2024-02-19T01:46:40.500Z. A key added here is no longer absent in
// the tests for defaults.
json minimalObject() {
    return json{{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                {"email", "ada@example.com"},
                {"colorName", "blue"},
                {"provider", "gmail"},
                {"createdAt", 730000000.5}};
}

TEST(MailAccountJSONTest, MissingOrNullDefaultedKeysTakeTheirDefaults) {
    // The first round leaves the keys out, the second sets them to null; both must give the same
    // account.
    for (bool withNulls : {false, true}) {
        SCOPED_TRACE(withNulls ? "nulls" : "absent");
        json object = minimalObject();
        if (withNulls) {
            for (const char* key : {"sortOrder", "includeInUnifiedInbox", "googleContactsEnabled",
                                    "signatureOnReplies", "displayName", "lastSyncAt", "composeFontSize"}) {
                object[key] = nullptr;
            }
        }
        auto account = mailAccountFromJSON(object);
        // Stops the test here on a failed decode, since the lines below dereference the optional.
        ASSERT_TRUE(account);
        EXPECT_EQ(account->sortOrder, 0);
        EXPECT_TRUE(account->includeInUnifiedInbox);
        EXPECT_FALSE(account->googleContactsEnabled);
        EXPECT_FALSE(account->signatureOnReplies);
        EXPECT_FALSE(account->displayName);
        EXPECT_FALSE(account->lastSyncAt);
        EXPECT_FALSE(account->composeFontSize);
        EXPECT_EQ(account->createdAt.iso8601(), "2024-02-19T01:46:40.500Z");
    }
}

TEST(MailAccountJSONTest, LowerCaseIdDecodesAndIsWrittenUpperCase) {
    json object = minimalObject();
    object["id"] = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    auto account = mailAccountFromJSON(object);
    ASSERT_TRUE(account);
    // The id is compared in its canonical upper-case text, so the case of the input is lost on
    // purpose.
    EXPECT_EQ(account->id.text(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(toJSON(*account)["id"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
}

TEST(MailAccountJSONTest, BadObjectsFailToDecode) {
    struct Case {
        const char* name;
        const char* key;
        json value;  // null with remove = the key is removed
        bool remove;
    };
    // Types are not converted: the text "1" is no number and the number 1 is no boolean.
    // 18446744073709551615 is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed
    // one, so a decoder that simply cast it would store -1.
    const Case cases[] = {
        {"no provider", "provider", nullptr, true},
        {"null provider", "provider", nullptr, false},
        {"no id", "id", nullptr, true},
        {"no createdAt", "createdAt", nullptr, true},
        {"id not UUID text", "id", "6F9619FF8B86D011B42D00C04FC964FF", false},
        {"id a number", "id", 12, false},
        {"email a number", "email", 1, false},
        {"createdAt as text", "createdAt", "2024-01-01T00:00:00.000Z", false},
        {"sortOrder fractional", "sortOrder", 1.5, false},
        {"sortOrder as text", "sortOrder", "1", false},
        {"sortOrder beyond 64 bits", "sortOrder", json(18446744073709551615ull), false},
        {"includeInUnifiedInbox as number", "includeInUnifiedInbox", 1, false},
        {"signatureOnReplies as text", "signatureOnReplies", "true", false},
        {"customName a number", "customName", 3, false},
        {"lastSyncAt a string", "lastSyncAt", "yesterday", false},
        {"composeFontSize a string", "composeFontSize", "13", false},
        {"date out of range", "createdAt", 1e300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json object = minimalObject();
        // A removed key and a null one are separate cases, because a required key must fail both
        // ways.
        if (c.remove) {
            object.erase(c.key);
        } else {
            object[c.key] = c.value;
        }
        EXPECT_FALSE(mailAccountFromJSON(object));
    }
    EXPECT_FALSE(mailAccountFromJSON(json::array()));
    EXPECT_FALSE(mailAccountFromJSON(json("text")));
}

TEST(MailAccountJSONTest, EncodingLeavesOutOptionalsWithoutValue) {
    MailAccount account = *mailAccountFromJSON(minimalObject());
    json encoded = toJSON(account);
    EXPECT_FALSE(encoded.contains("customName"));
    EXPECT_FALSE(encoded.contains("lastSyncAt"));
    EXPECT_EQ(encoded["sortOrder"], 0);
    EXPECT_EQ(encoded["includeInUnifiedInbox"], true);
    // An optional without a value must drop its key, not write null.
    for (const auto& [key, value] : encoded.items()) {
        EXPECT_FALSE(value.is_null()) << key;
    }
}

TEST(MailAccountJSONTest, FullAccountRoundTrips) {
    MailAccount account;
    account.id = UUID::random();
    account.email = "ada@example.com";
    account.displayName = "Ada";
    // Present but empty, which has to stay distinct from having no custom name.
    account.customName = "";
    account.colorName = "green";
    account.createdAt = *Instant::fromReferenceDateSeconds(700000000.123456);
    // A negative value lies before 2001 and must keep its sign and its fraction.
    account.lastSyncAt = *Instant::fromReferenceDateSeconds(-10.25);
    account.sortOrder = -3;
    account.gmailSignatureHTML = "<b>Ada</b>";
    account.localSignatureHTML = "—Ada";
    account.signatureFetchedAt = account.createdAt;
    account.gmailDisplayName = "Ada L";
    account.localSendingName = "A";
    account.includeInUnifiedInbox = false;
    account.composeFontFamily = "Serif";
    account.composeFontSize = 12.5;
    account.googleContactsEnabled = true;
    account.googleContactsFetchedAt = account.createdAt;
    account.signatureOnReplies = true;
    // The same account goes in twice and two must come out: the list is not deduplicated by id.
    auto decoded = decodeMailAccountList(encodeMailAccountList({account, account}));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[0], account);
    // The 19 fields set above and the required provider make 20 keys. Since optionals without a
    // value are left out, a new field has to be set here and the number raised for the round trip
    // to cover it.
    EXPECT_EQ(toJSON(account).size(), 20u);
}

TEST(MailAccountJSONTest, OneBadObjectFailsTheWholeList) {
    json good = minimalObject();
    json bad = minimalObject();
    bad.erase("email");
    EXPECT_TRUE(decodeMailAccountList(json::array({good, good}).dump()));
    EXPECT_FALSE(decodeMailAccountList(json::array({good, bad}).dump()));
    // An empty list is a success with no accounts, unlike the empty text below, which is no JSON
    // at all.
    EXPECT_EQ(decodeMailAccountList("[]")->size(), 0u);
    // The inputs fail at different stages: some do not parse, "{}" and "null" parse but are no
    // list, "[1]" holds something that is no object, and two contain bytes that are not UTF-8.
    for (const char* malformed : {"", "[", "{}", "null", "[1]", "[{\"id\":", "\xff\xfe", "[\"\xff\"]"}) {
        SCOPED_TRACE(malformed);
        EXPECT_FALSE(decodeMailAccountList(malformed));
    }
}

TEST(MailAccountJSONTest, UnknownKeysAreIgnored) {
    json object = minimalObject();
    object["somethingNew"] = json::array({1, 2});
    EXPECT_TRUE(mailAccountFromJSON(object));
}

}  // namespace
}  // namespace nalvo::model
