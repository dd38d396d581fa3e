/*
 * Exports settings and accounts to a JSON file, imports such files, and checks what the app state
 * and its stores hold afterwards. Most tests build an AppState with make(), act through its
 * account list and read the outcome from the observable properties and the status line; some also
 * read the preferences file or the stored account rows. Where accounts matter, they are stored
 * before make() and then read in with reloadAccounts(). Property values are forced with
 * PropertyWriter, so a test can move the state away from what a file holds and see whether the
 * import brings it back.
 */
#include "AccountsFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace nalvo::state {
namespace {

class SettingsFile : public testing::AccountsFixture {
protected:
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }

    // Reads in binary mode, so that two results compare byte for byte. A file that does not exist
    // gives an empty string rather than a failure, the same as an empty file.
    static std::string contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // The temporary stream is closed at the end of the statement, so the text is complete on disk
    // before an import opens it. An existing file is replaced, which lets one name serve several
    // cases.
    void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

    // A file of the current format with the given members inside.
    static std::string snapshotText(const std::string& ints, const std::string& accounts, int version = 1) {
        // Both ints and accounts are pasted in as raw JSON, unchecked, so a caller can put a value
        // of the wrong type inside an otherwise complete file.
        return R"({"formatVersion":)" + std::to_string(version) +
               R"(,"exportedAt":"2026-03-10T10:00:00Z","bools":{"nalvo.showMailboxCounts":true},"strings":{},"ints":)" +
               ints + R"(,"accounts":)" + accounts + "}";
    }
};

TEST_F(SettingsFile, ExportCarriesSettingsAndSetUpButNeverTokens) {
    const std::string canary = "CANARY-7f3a-refresh-token";
    auto first = storedAccount("ada@example.com", 0);
    auto second = storedAccount("grace@example.com", 1);
    // Both tokens contain the marker text, so the single search for CANARY in the exported file
    // would catch either of them.
    tokens.saveTokens(gmail::AuthTokens{canary + "-access", canary, Instant::now()}, first.id);
    AppState& state = make();
    state.accountList().reloadAccounts();
    state.accountList().updateAccount(first.id, "Work", "teal", false);
    // The markup and the slash show that a signature comes back from JSON unaltered.
    state.accountList().setLocalSignature(second.id, std::string("<i>G</i>/x"));
    // One setting of each stored kind: a number, a flag and an order kept as text, like the ints,
    // bools and strings members of the file.
    PropertyWriter::set(state.preferences().readingZoomPercent, 150);
    PropertyWriter::set(state.preferences().showMailboxCounts, true);
    PropertyWriter::set(state.preferences().threadMessageOrder, model::ThreadMessageOrder::oldestFirst);

    const auto path = file("Nalvo Settings 2026-03-10.json");
    state.accountList().exportSettings(path);
    EXPECT_EQ(state.statusLine().statusMessage.get(), "Exported settings and 2 account(s)");
    const std::string text = contents(path);
    EXPECT_EQ(text.find("CANARY"), std::string::npos);
    // The space after the colon is part of the match, so this expects spaced JSON output; compact
    // output would fail here.
    EXPECT_NE(text.find("\"appVersion\": \"9.8.7\""), std::string::npos);

    // Everything changed here comes back from the file.
    state.accountList().updateAccount(first.id, "Other", "red", true);
    state.accountList().setLocalSignature(second.id, std::nullopt);
    PropertyWriter::set(state.preferences().readingZoomPercent, 80);
    PropertyWriter::set(state.preferences().showMailboxCounts, false);
    PropertyWriter::set(state.preferences().threadMessageOrder, model::ThreadMessageOrder::newestFirst);
    state.accountList().importSettings(path);

    EXPECT_EQ(state.statusLine().statusMessage.get(), "Imported settings and 2 account(s)");
    EXPECT_FALSE(state.statusLine().statusIsError.get());
    EXPECT_EQ(state.preferences().readingZoomPercent.get(), 150);
    EXPECT_TRUE(state.preferences().showMailboxCounts.get());
    EXPECT_EQ(state.preferences().threadMessageOrder.get(), model::ThreadMessageOrder::oldestFirst);
    // Asserted because the next lines index the list. Two entries also mean that the import
    // updated the known accounts instead of adding copies.
    ASSERT_EQ(state.accountList().accounts.get().size(), 2u);
    EXPECT_EQ(state.accountList().accounts.get()[0].customName, "Work");
    EXPECT_EQ(state.accountList().accounts.get()[0].colorName, "teal");
    EXPECT_FALSE(state.accountList().accounts.get()[0].includeInUnifiedInbox);
    EXPECT_EQ(state.accountList().accounts.get()[1].localSignatureHTML, "<i>G</i>/x");
    // Looks at the stored row as well, since the list alone would not show that the import was
    // saved.
    EXPECT_EQ(storedRow(first.id)->customName, "Work");
    EXPECT_TRUE(state.accountList().accountIDsNeedingSignIn.get().empty());
}

// Addresses are matched without regard to case. Of the three entries, the first updates Ada, and
// the other two are one new account that takes its colour and sort order from the later entry:
// pink and 2, not green and 1.
TEST_F(SettingsFile, NewAddressesNeedReconnectAndDuplicatesMakeOneAccount) {
    const auto existing = storedAccount("ada@example.com", 0);
    AppState& state = make();
    state.accountList().reloadAccounts();
    write(file("in.json"),
          snapshotText(R"({"nalvo.readingZoomPercent":95})",
                       R"([{"email":"ADA@example.com","colorName":"red","sortOrder":3,"includeInUnifiedInbox":true},
                           {"email":"new@example.com","colorName":"green","sortOrder":1,"includeInUnifiedInbox":true},
                           {"email":"New@Example.com","colorName":"pink","sortOrder":2,"includeInUnifiedInbox":false}])"));

    state.accountList().importSettings(file("in.json"));

    EXPECT_EQ(state.statusLine().statusMessage.get(), "Imported settings. 1 new account(s) need Reconnect in Settings > Accounts.");
    ASSERT_EQ(state.accountList().accounts.get().size(), 2u);
    const auto& created = state.accountList().accounts.get()[0];  // sort order 2, before Ada's 3
    EXPECT_EQ(created.email, "new@example.com");
    EXPECT_EQ(created.colorName, "pink");
    // The file brings no tokens, so an account made by the import cannot reach Gmail until the
    // user signs in.
    EXPECT_TRUE(state.accountList().accountIDsNeedingSignIn.get().contains(created.id));
    // The known account keeps its id; only its settings are taken from the file.
    EXPECT_EQ(state.accountList().accounts.get()[1].id, existing.id);
    EXPECT_EQ(state.accountList().accounts.get()[1].email, "ada@example.com");  // its own spelling kept
    EXPECT_EQ(state.accountList().accounts.get()[1].colorName, "red");
    // An unknown number does not refuse the file: 95 becomes 100 and the accounts are still
    // imported, unlike the text "big" in the next test.
    EXPECT_EQ(state.preferences().readingZoomPercent.get(), 100);  // not an offered level
}

// A file is taken as a whole or not at all. After each refusal the preferences file, the live zoom
// level and the stored accounts must equal what they were before the import.
TEST_F(SettingsFile, RefusedFilesChangeNothing) {
    const auto existing = storedAccount("ada@example.com", 0);
    AppState& state = make();
    state.accountList().reloadAccounts();
    PropertyWriter::set(state.preferences().readingZoomPercent, 125);
    // A valid account that is not stored yet, so writing accounts before the rest of the file has
    // been checked would leave an extra row behind.
    const std::string account = R"([{"email":"x@example.com","colorName":"red","sortOrder":0,"includeInUnifiedInbox":true}])";
    // A case without a status of its own is checked only for the common prefix; the newer format
    // has its full sentence compared.
    const struct {
        const char* name;
        std::string text;
        std::string status;
    } cases[] = {
        {"newer", snapshotText("{}", account, 2),
         "Could not import settings: This file was made by a newer Nalvo (format 2). Update Nalvo and try again."},
        {"not JSON", "{\"formatVersion\": 1,", ""},
        {"wrong type", snapshotText(R"({"nalvo.readingZoomPercent":"big"})", account), ""},
        {"bad template list", R"({"formatVersion":1,"exportedAt":"2026-03-10T10:00:00Z","bools":{},"ints":{},
            "strings":{"nalvo.templates":"not a list"},"accounts":[]})", ""},
        {"no accounts", R"({"formatVersion":1,"exportedAt":"2026-03-10T10:00:00Z","bools":{},"ints":{},"strings":{}})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(file("bad.json"), c.text);
        // Taken anew for each case, because all cases share one AppState and one preferences file.
        const std::string preferencesBefore = contents(folders.preferencesFile());
        state.accountList().importSettings(file("bad.json"));
        EXPECT_TRUE(state.statusLine().statusIsError.get());
        // The message is optional and is dereferenced next, so the test must stop here if there is
        // none.
        ASSERT_TRUE(state.statusLine().statusMessage.get());
        EXPECT_TRUE(state.statusLine().statusMessage.get()->starts_with("Could not import settings: ")) << *state.statusLine().statusMessage.get();
        if (!c.status.empty()) {
            EXPECT_EQ(state.statusLine().statusMessage.get(), c.status);
        }
        EXPECT_EQ(contents(folders.preferencesFile()), preferencesBefore);
        EXPECT_EQ(state.preferences().readingZoomPercent.get(), 125);
        EXPECT_EQ(accountStore().loadAccounts(), std::vector<model::MailAccount>{existing});
    }
    // A file that cannot be opened is reported with the same prefix as one that cannot be
    // understood.
    state.accountList().importSettings(file("missing.json"));
    EXPECT_TRUE(state.statusLine().statusMessage.get()->starts_with("Could not import settings: "));
}

TEST_F(SettingsFile, ReloadingAppliesTheMenuBarRuleAndKnownOrdersOnly) {
    AppState& state = make();
    PropertyWriter::set(state.preferences().threadMessageOrder, model::ThreadMessageOrder::oldestFirst);
    // These values go straight into the preferences store, past the state, and reloadPreferences()
    // is what brings them in.
    preferences->set("nalvo.showsMenuBarIcon", false);
    preferences->set("nalvo.hidesDockIcon", true);
    preferences->set("nalvo.threadMessageOrder", "sideways");
    preferences->set("nalvo.templates", "{broken");
    state.accountList().reloadPreferences();
    EXPECT_FALSE(state.preferences().showsMenuBarIcon.get());
    // Stored as true but read as false: with the menu bar icon off as well, the app would have no
    // icon in either place.
    EXPECT_FALSE(state.preferences().hidesDockIcon.get());
    // An unknown order leaves the live value alone, so the oldestFirst set above survives
    // "sideways".
    EXPECT_EQ(state.preferences().threadMessageOrder.get(), model::ThreadMessageOrder::oldestFirst);
    EXPECT_TRUE(state.preferences().templates.get().empty());
    // A stored text that could not be read is kept aside before the list is rewritten.
    EXPECT_EQ(preferences->readString("nalvo.templates.backup").value, "{broken");
}

// A name up to the file system's limit exports and imports: the temporary file
// beside it has a short name of its own.
TEST_F(SettingsFile, ExportToTheLongestNameWorks) {
    AppState& state = make();
    // 250 letters and ".json" make 255 characters, the usual limit for one file name. A temporary
    // name formed by adding to this one would be too long to create.
    const auto path = file(std::string(250, 's') + ".json");
    state.accountList().exportSettings(path);
    EXPECT_FALSE(state.statusLine().statusIsError.get()) << state.statusLine().statusMessage.get().value_or("");
    EXPECT_TRUE(std::filesystem::exists(path));
    state.accountList().importSettings(path);
    EXPECT_FALSE(state.statusLine().statusIsError.get()) << state.statusLine().statusMessage.get().value_or("");
    // Temporary files are made in the target's own folder, and none may remain there after the
    // export and the import.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".nalvo-settings")) << entry.path();
}

TEST_F(SettingsFile, ExportFailureIsShown) {
    AppState& state = make();
    // The parent folder does not exist, and the export must report that instead of creating it, as
    // the last check confirms.
    state.accountList().exportSettings(file("no-such-folder") / "out.json");
    EXPECT_TRUE(state.statusLine().statusIsError.get());
    ASSERT_TRUE(state.statusLine().statusMessage.get());
    EXPECT_TRUE(state.statusLine().statusMessage.get()->starts_with("Could not export settings: ")) << *state.statusLine().statusMessage.get();
    EXPECT_FALSE(std::filesystem::exists(file("no-such-folder")));
}

}  // namespace
}  // namespace nalvo::state
