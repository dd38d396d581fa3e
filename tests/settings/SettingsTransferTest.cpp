/*
 * Checks the export of settings and accounts as JSON and the way back. makeSnapshot gathers
 * preferences and account setups, encodeSnapshot writes them as text, decodeSnapshot reads and
 * checks that text, and applyDefaults and applyAccounts bring the result into another preferences
 * file and account list. Decoding has to succeed as a whole before anything is applied. Each test
 * gets its own directory and a fixed export time, so the written text can be compared exactly.
 */
#include "settings/SettingsTransfer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nalvo::settings {
namespace {

// The id is random, so an imported setup can be matched to an existing account by address but not
// by id.
model::MailAccount account(std::string email, std::int64_t sortOrder) {
    model::MailAccount a;
    a.id = UUID::random();
    a.email = std::move(email);
    a.colorName = "green";
    a.sortOrder = sortOrder;
    return a;
}

class SettingsTransferTest : public ::testing::Test {
protected:
    // Declared before defaults, which takes its path from it; members are built in this order and
    // destroyed in reverse.
    test::TempDir dir;
    PreferencesFile defaults{dir / "preferences.json"};
    // A whole second, because exportedAt is written without a fraction and the round trip compares
    // snapshots for equality.
    const Instant now = Instant::fromUnixMicroseconds(1'773'136'800'000'000);  // 2026-03-10T10:00:00Z
};

TEST_F(SettingsTransferTest, GoldenExportWithSortedKeys) {
    defaults.set("nalvo.showsMenuBarIcon", false);
    defaults.set("nalvo.blockTrackers", true);
    defaults.set("nalvo.undoSendDelay", 10);
    defaults.set("nalvo.threadMessageOrder", "oldestFirst");
    defaults.set("nalvo.favoriteMailboxes", std::vector<std::string>{"unified/INBOX"});
    // This key is in none of the exported lists, so it must be missing from the text below.
    defaults.set("nalvo.activeProfile", "not carried");
    auto work = account("work@example.com", 1);
    work.customName = "Work";
    work.composeFontSize = 14.5;
    auto home = account("home@example.com", 0);
    const auto snapshot = SettingsTransfer::makeSnapshot(defaults, {work, home}, "1.2", now);
    // Besides the sorted keys, the text fixes the rest of the format. Values are grouped by type,
    // optional account members without a value are left out, as with home's customName, and "/" is
    // written as "\/", which a plain nlohmann::json dump doesn't do. The accounts go in as work,
    // home and come out as home, work, in line with their sortOrder.
    EXPECT_EQ(SettingsTransfer::encodeSnapshot(snapshot), R"({
  "accounts": [
    {
      "colorName": "green",
      "email": "home@example.com",
      "includeInUnifiedInbox": true,
      "signatureOnReplies": false,
      "sortOrder": 0
    },
    {
      "colorName": "green",
      "composeFontSize": 14.5,
      "customName": "Work",
      "email": "work@example.com",
      "includeInUnifiedInbox": true,
      "signatureOnReplies": false,
      "sortOrder": 1
    }
  ],
  "appVersion": "1.2",
  "bools": {
    "nalvo.blockTrackers": true,
    "nalvo.showsMenuBarIcon": false
  },
  "exportedAt": "2026-03-10T10:00:00Z",
  "formatVersion": 1,
  "ints": {
    "nalvo.undoSendDelay": 10
  },
  "stringArrays": {
    "nalvo.favoriteMailboxes": [
      "unified\/INBOX"
    ]
  },
  "strings": {
    "nalvo.threadMessageOrder": "oldestFirst"
  }
})");
}

TEST_F(SettingsTransferTest, RoundTripIntoAnotherComputer) {
    defaults.set("nalvo.gravatarPictures", true);
    defaults.set("nalvo.markReadDelay", 5);
    defaults.set("nalvo.profiles", "[]");
    defaults.set("nalvo.hiddenInboxCategories", std::vector<std::string>{"social"});
    auto mine = account("Ann@Example.com", 0);
    mine.localSignatureHTML = "<b>Ann</b>";
    mine.signatureOnReplies = true;
    const auto snapshot = SettingsTransfer::makeSnapshot(defaults, {mine}, std::nullopt, now);
    const auto decoded = SettingsTransfer::decodeSnapshot(SettingsTransfer::encodeSnapshot(snapshot));
    EXPECT_EQ(decoded, snapshot);

    PreferencesFile target(dir / "other.json");
    // Applying merges into the target: keys in the snapshot are set, and others keep their value.
    target.set("nalvo.showSenderPictures", false);  // not in the file: kept
    SettingsTransfer::applyDefaults(decoded, target);
    EXPECT_EQ(target.value("nalvo.gravatarPictures"), true);
    EXPECT_EQ(target.value("nalvo.markReadDelay"), 5);
    EXPECT_EQ(target.value("nalvo.profiles"), "[]");
    EXPECT_EQ(target.value("nalvo.hiddenInboxCategories"), nlohmann::json({"social"}));
    EXPECT_EQ(target.value("nalvo.showSenderPictures"), false);

    // The address differs from the exported one in case alone, so this account must be updated and
    // not doubled.
    auto existing = account("ann@example.com", 4);
    existing.customName = "Old";
    auto applied = SettingsTransfer::applyAccounts(decoded.accounts, {existing}, now);
    ASSERT_EQ(applied.updated.size(), 1u);
    EXPECT_TRUE(applied.created.empty());
    // The existing id has to survive, since whatever refers to the account does so by id.
    EXPECT_EQ(applied.updated[0].id, existing.id);
    EXPECT_EQ(applied.updated[0].email, "ann@example.com");  // keeps its own spelling
    EXPECT_FALSE(applied.updated[0].customName);              // cleared by the file
    EXPECT_EQ(applied.updated[0].localSignatureHTML, "<b>Ann</b>");
    EXPECT_TRUE(applied.updated[0].signatureOnReplies);
    EXPECT_EQ(applied.updated[0].sortOrder, 0);

    // Without a matching account the setup becomes a new one, with the file's spelling of the
    // address and the given time as its creation date.
    auto fresh = SettingsTransfer::applyAccounts(decoded.accounts, {}, now);
    ASSERT_EQ(fresh.created.size(), 1u);
    EXPECT_EQ(fresh.created[0].email, "Ann@Example.com");
    EXPECT_EQ(fresh.created[0].createdAt, now);
    EXPECT_FALSE(fresh.created[0].lastSyncAt);
}

// Every export reads again: the year always has four digits.
TEST_F(SettingsTransferTest, ExportDatesReadAgainInEveryYear) {
    // The years 1 and 999 need leading zeros, and their times before 1970 are negative counts. The
    // last case is the final second that fits four digits.
    const std::pair<Instant, const char*> cases[] = {
        {Instant::fromUnixMicroseconds(0), "1970-01-01T00:00:00Z"},
        {Instant::fromUnixMicroseconds(-30'610'310'400'000'000), "0999-12-31T00:00:00Z"},
        {Instant::fromUnixMicroseconds(-62'135'596'800'000'000), "0001-01-01T00:00:00Z"},
        {Instant::fromUnixMicroseconds(253'402'300'799'000'000), "9999-12-31T23:59:59Z"},
    };
    for (const auto& [when, text] : cases) {
        SCOPED_TRACE(text);
        const auto snapshot = SettingsTransfer::makeSnapshot(defaults, {}, std::nullopt, when);
        const std::string encoded = SettingsTransfer::encodeSnapshot(snapshot);
        // The space after the colon belongs to the indented layout, so this search depends on it.
        EXPECT_NE(encoded.find(std::string("\"exportedAt\": \"") + text + "\""), std::string::npos) << encoded;
        EXPECT_EQ(SettingsTransfer::decodeSnapshot(encoded).exportedAt, when);
    }
}

TEST_F(SettingsTransferTest, SetupsOfOneAddressMakeOneAccount) {
    SettingsTransfer::AccountSetup first{.email = "new@example.com", .colorName = "red", .sortOrder = 1};
    SettingsTransfer::AccountSetup second{.email = "NEW@example.com", .colorName = "blue", .sortOrder = 2};
    // The two addresses differ in case alone. The later setup wins, hence "blue", and a member
    // that neither setup gives, such as signatureOnReplies, takes its default.
    auto applied = SettingsTransfer::applyAccounts({first, second}, {}, now);
    ASSERT_EQ(applied.created.size(), 1u);
    EXPECT_EQ(applied.created[0].colorName, "blue");
    EXPECT_FALSE(applied.created[0].signatureOnReplies);
}

TEST_F(SettingsTransferTest, MalformedFilesAreRefusedWhole) {
    // The smallest document the cases build on. It has no appVersion and no stringArrays, so both
    // are optional when reading.
    const std::string valid = R"({"formatVersion":1,"exportedAt":"2026-03-10T10:00:00Z","bools":{},"ints":{},
        "strings":{},"accounts":[]})";
    // If this text were refused, every case below would pass for the wrong reason, so the test
    // stops here.
    ASSERT_NO_THROW(SettingsTransfer::decodeSnapshot(valid));
    // Works on a copy and changes the first occurrence. The searched text must be present:
    // otherwise find returns npos and std::string::replace throws std::out_of_range.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = valid;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each text breaks one thing, so a refusal can be traced to it. nalvo.profiles is a string
    // that itself holds a JSON list, so its content is checked as well as its type.
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{"},
        {"not an object", "[]"},
        {"no accounts", replace(R"(,"accounts":[])", "")},
        {"no exportedAt", replace(R"("exportedAt":"2026-03-10T10:00:00Z",)", "")},
        {"date with fraction", replace("10:00:00Z", "10:00:00.000Z")},
        {"date without zone", replace("10:00:00Z", "10:00:00")},
        {"bool as text", replace(R"("bools":{})", R"("bools":{"nalvo.blockTrackers":"yes"})")},
        {"fractional int", replace(R"("ints":{})", R"("ints":{"nalvo.undoSendDelay":1.5})")},
        {"version as text", replace(R"("formatVersion":1)", R"("formatVersion":"1")")},
        {"profiles not a list", replace(R"("strings":{})", R"("strings":{"nalvo.profiles":"{oops"})")},
        {"list with a number", replace(R"(,"accounts")", R"(,"stringArrays":{"nalvo.favoriteMailboxes":[1]},"accounts")")},
        {"account without email", replace(R"("accounts":[])", R"("accounts":[{"colorName":"red","sortOrder":0,"includeInUnifiedInbox":true}])")},
        {"font size as text",
         replace(R"("accounts":[])",
                 R"("accounts":[{"email":"a@b.c","colorName":"red","sortOrder":0,"includeInUnifiedInbox":true,"composeFontSize":"12"}])")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(SettingsTransfer::decodeSnapshot(text), SettingsFileError);
    }

    // A refused file changes nothing: importing reads the whole file before applying.
    test::TempDir files;
    const auto path = files / "bad.json";
    // The first 60 characters end inside the key "bools", which leaves broken JSON. The stream is
    // a temporary, closed at the end of this statement, so the file is complete before it is read.
    std::ofstream(path) << replace(R"("bools":{})", R"("bools":{"nalvo.blockTrackers":false})").substr(0, 60);
    defaults.set("nalvo.blockTrackers", true);
    EXPECT_THROW(SettingsTransfer::readFile(path), SettingsFileError);
    EXPECT_EQ(defaults.value("nalvo.blockTrackers"), true);
    // A file that can't be opened gives the same error type as a malformed one, so callers need a
    // single handler.
    EXPECT_THROW(SettingsTransfer::readFile(files / "missing.json"), SettingsFileError);

    // A try block instead of EXPECT_THROW, because the version and the message of the error are
    // checked too. FAIL covers the case that nothing is thrown.
    try {
        SettingsTransfer::decodeSnapshot(replace(R"("formatVersion":1)", R"("formatVersion":2)"));
        FAIL() << "a newer format was read";
    } catch (const TransferError& error) {
        EXPECT_EQ(error.formatVersion(), 2);
        EXPECT_STREQ(error.what(), "This file was made by a newer Nalvo (format 2). Update Nalvo and try again.");
    }
    EXPECT_NO_THROW(SettingsTransfer::decodeSnapshot(replace(R"("formatVersion":1)", R"("formatVersion":0)")));
    // Unknown members and keys of no list are ignored.
    auto snapshot = SettingsTransfer::decodeSnapshot(
        replace(R"("bools":{})", R"("extra":1,"bools":{"nalvo.undoSendDelay":true,"nalvo.other":false})"));
    PreferencesFile target(files / "t.json");
    SettingsTransfer::applyDefaults(snapshot, target);
    // This key belongs to the integers, so a value for it under "bools" is dropped and can't put a
    // boolean where a number is expected.
    EXPECT_FALSE(target.contains("nalvo.undoSendDelay"));
    EXPECT_FALSE(target.contains("nalvo.other"));
}

TEST_F(SettingsTransferTest, NumbersAreClampedToWhatTheSettingsOffer) {
    const std::string text = R"({"formatVersion":1,"exportedAt":"2026-03-10T10:00:00Z","bools":{},"strings":{},
        "ints":{"nalvo.undoSendDelay":100000,"nalvo.markReadDelay":-40,"nalvo.readingZoomPercent":5000,
                "nalvo.composeZoomPercent":116},
        "accounts":[{"email":"a@example.com","colorName":"red","sortOrder":0,"includeInUnifiedInbox":true,
                     "composeFontSize":1000}]})";
    // Limits are applied while decoding, so applyDefaults and applyAccounts receive values already
    // in range. For example, 100000 becomes 30, and a font size of 1000 becomes 72.
    const auto snapshot = SettingsTransfer::decodeSnapshot(text);
    EXPECT_EQ(snapshot.ints.at("nalvo.undoSendDelay"), 30);
    // The lower limit here is -1, not 0, so -40 ends at -1.
    EXPECT_EQ(snapshot.ints.at("nalvo.markReadDelay"), -1);
    EXPECT_EQ(snapshot.ints.at("nalvo.readingZoomPercent"), 200);
    EXPECT_EQ(snapshot.ints.at("nalvo.composeZoomPercent"), 116);  // a level is chosen on reading
    EXPECT_EQ(snapshot.accounts.at(0).composeFontSize, 72.0);
    EXPECT_EQ(SettingsTransfer::clampedInteger("nalvo.markReadDelay", 12), 12);
    EXPECT_EQ(SettingsTransfer::clampedFontSize(2), 8.0);
}

TEST_F(SettingsTransferTest, EmptyExportHasEmptyMapsAndNoVersion) {
    // With no preferences set, the empty maps and the empty account list are still written,
    // because decodeSnapshot refuses a file without accounts. A missing version is left out
    // altogether.
    const auto snapshot = SettingsTransfer::makeSnapshot(defaults, {}, std::nullopt, now);
    const auto text = SettingsTransfer::encodeSnapshot(snapshot);
    EXPECT_EQ(text.find("appVersion"), std::string::npos);
    EXPECT_NE(text.find("\"stringArrays\": {}"), std::string::npos);
    EXPECT_NE(text.find("\"accounts\": []"), std::string::npos);
    // These sizes pin the key lists: adding or removing an exported setting must change the
    // numbers here too.
    EXPECT_EQ(SettingsTransfer::boolKeys().size(), 40u);
    EXPECT_EQ(SettingsTransfer::intKeys().size() + SettingsTransfer::stringKeys().size() +
                  SettingsTransfer::stringArrayKeys().size(),
              10u);
}

}  // namespace
}  // namespace nalvo::settings
