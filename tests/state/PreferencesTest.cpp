/*
 * Checks how preferences travel between the properties of the state and the file. A table joins
 * each key with its property, default, reader and stored form, and the general tests walk that
 * table with one generic lambda. The file is read when the state is made, so a test that prepares
 * one must call writePreferences before make; after that each assignment writes its key at once.
 * The reader tests feed odd values to the table's own readers without a state, and the last tests
 * cover assignments that also change other parts of the state. A new preference needs its key in
 * the expected list and a sample overload for its type.
 */
#include "model/StableMessageID.h"
#include "state/PreferenceReading.h"
#include "state/PreferenceTable.h"

#include "AppStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <type_traits>

namespace nalvo::state {
namespace {

using testing::AppStateFixture;
using testing::ChangeCounter;
using nlohmann::json;

using Preferences = AppStateFixture;

// A value of each kind that differs from any default, to see it stored and read back.
bool sample(const Preference<bool>& preference) { return !preference.defaultValue; }
// The overload is chosen by the value type of the table entry, so an entry of a type not covered
// here does not compile. One number serves delays and zoom alike, which is why it has to be a
// level that the zoom reader accepts; 95 would come back as 100.
std::int64_t sample(const Preference<std::int64_t>&) { return 125; }  // also a zoom level
std::set<std::string> sample(const Preference<std::set<std::string>>&) { return {"b", "a"}; }
// A list has to come back as b, a, while the set above has no order of its own to keep. Sorting a
// list on its way to the file would fail the round trip.
std::vector<std::string> sample(const Preference<std::vector<std::string>>&) { return {"b", "a"}; }
std::set<UUID> sample(const Preference<std::set<UUID>>&) {
    return {*UUID::parse("f0000000-0000-4000-8000-000000000001"), *UUID::parse("00000000-0000-4000-8000-000000000001")};
}
std::optional<UUID> sample(const Preference<std::optional<UUID>>&) {
    return UUID::parse("10000000-0000-4000-8000-000000000001");
}
std::filesystem::path sample(const Preference<std::filesystem::path>&) { return "/srv/mail files"; }
model::ThreadMessageOrder sample(const Preference<model::ThreadMessageOrder>&) {
    return model::ThreadMessageOrder::oldestFirst;
}
std::vector<MailTemplate> sample(const Preference<std::vector<MailTemplate>>&) {
    return {{*UUID::parse("20000000-0000-4000-8000-000000000001"), "Thanks", "ty", "", "<p>Thanks</p>", std::nullopt}};
}
std::vector<MailProfile> sample(const Preference<std::vector<MailProfile>>&) {
    MailProfile work;
    work.id = *UUID::parse("30000000-0000-4000-8000-000000000001");
    work.name = "Work";
    work.accountEmails = {"me@example.com"};
    return {work};
}
std::map<std::string, std::set<MessageListFilter>> sample(
    const Preference<std::map<std::string, std::set<MessageListFilter>>>&) {
    return {{"allInboxes", {MessageListFilter::unread, MessageListFilter::attachments}}};
}
std::map<std::string, std::string> sample(const Preference<std::map<std::string, std::string>>&) {
    return {{"uid-1", "ACCEPTED"}};
}

TEST_F(Preferences, TheTableHoldsEveryKeyOnce) {
    // The file's format: a renamed key would lose the user's setting.
    const std::set<std::string> expected = {
        "nalvo.sidebar.expandedAccounts", "nalvo.sidebar.expandedLabelPaths", "nalvo.useWhiteMessageBodyBackground",
        "nalvo.loadInsecureRemoteContent", "nalvo.showSenderPictures", "nalvo.gravatarPictures",
        "nalvo.domainIconPictures", "nalvo.showsHeaderDateAge", "nalvo.pasteAdoptsComposeFont",
        "nalvo.pasteKeepsColors", "nalvo.templates", "nalvo.templateShortcuts", "nalvo.markdownShortcuts",
        "nalvo.alwaysShowCcBcc", "nalvo.blockTrackers", "nalvo.showInboxCategories", "nalvo.showInboxCategoryCounts",
        "nalvo.hiddenInboxCategories", "nalvo.showMessageListFilter", "nalvo.profiles", "nalvo.activeProfile",
        "nalvo.snoozeEnabled", "nalvo.showLabelColors", "nalvo.favoriteMailboxes", "nalvo.hiddenSidebarMailboxes",
        "nalvo.searchButtonInToolbar", "nalvo.dropOntoMailboxes", "nalvo.refreshOnlySelectedAccount",
        "nalvo.suggestRecipientsFromMail", "nalvo.moveToShowsMailboxes", "nalvo.previewComposeAttachments",
        "nalvo.saveAttachmentsToFolder", "nalvo.attachmentSaveFolder", "nalvo.keepReadMailInUnread",
        "nalvo.markReadDelay", "nalvo.readingZoomPercent", "nalvo.composeZoomPercent", "nalvo.collapseEarlierMessages",
        "nalvo.showSearchSuggestions", "nalvo.recentSearches", "nalvo.foldQuotedText",
        "nalvo.showImageAttachmentPreviews", "nalvo.showMailboxCounts", "nalvo.showAccountMailboxes",
        "nalvo.undoSendDelay", "nalvo.keepComposeOpenUntilSent", "nalvo.sendAndArchiveEnabled",
        "nalvo.sendAndArchiveIsDefault", "nalvo.showEmailInSidebar", "nalvo.threadMessageOrder",
        "nalvo.mailNotificationsEnabled", "nalvo.mailSoundEnabled", "nalvo.sentSoundEnabled", "nalvo.hidesDockIcon",
        "nalvo.showsMenuBarIcon", "nalvo.messageListFilters", "nalvo.recentCommands", "nalvo.invitationAnswers",
    };
    std::vector<std::string> keys;
    // The properties have different types, so their addresses serve as identities. Two entries
    // bound to the same property would give one address and leave the set too small.
    std::set<const void*> properties;
    AppState& state = make();
    PreferenceTable::forEach(dir.path(), [&](const auto& preference) {
        keys.emplace_back(preference.key);
        properties.insert(&(state.preferences().*preference.property));
    });
    // Comparing sets finds missing and extra keys but hides a repeated one; the size of the vector
    // below shows that.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);
    EXPECT_EQ(keys.size(), expected.size()) << "a key twice";
    EXPECT_EQ(properties.size(), expected.size()) << "a property twice";
}

TEST_F(Preferences, AnEmptyFileGivesEveryDefaultAndCreationWritesNothing) {
    AppState& state = make();

    // Collects the keys of on/off preferences that are on by default, so that a changed default
    // appears as a missing or an extra name in the list below.
    std::set<std::string> switchedOn;
    // The folder given here becomes the default of attachmentSaveFolder. It has to be the folder
    // the fixture's state uses, or that one entry would differ from its property.
    PreferenceTable::forEach(dir.path() / "Downloads", [&](const auto& preference) {
        SCOPED_TRACE(preference.key);
        EXPECT_TRUE((state.preferences().*preference.property).get() == preference.defaultValue);
        if constexpr (std::is_same_v<typename std::decay_t<decltype(preference)>::Value, bool>)
            if (preference.defaultValue) switchedOn.emplace(preference.key);
    });
    // The defaults themselves.
    EXPECT_EQ(switchedOn, (std::set<std::string>{
                              "nalvo.showSenderPictures", "nalvo.pasteAdoptsComposeFont", "nalvo.blockTrackers",
                              "nalvo.dropOntoMailboxes", "nalvo.suggestRecipientsFromMail",
                              "nalvo.moveToShowsMailboxes", "nalvo.previewComposeAttachments",
                              "nalvo.keepReadMailInUnread", "nalvo.showEmailInSidebar",
                              "nalvo.mailNotificationsEnabled", "nalvo.mailSoundEnabled", "nalvo.showsMenuBarIcon"}));
    EXPECT_TRUE(state.preferences().expandedSidebarAccountIDs.get().empty());
    EXPECT_TRUE(state.preferences().expandedSidebarLabelPaths.get().empty());
    EXPECT_TRUE(state.preferences().templates.get().empty());
    EXPECT_TRUE(state.preferences().hiddenInboxCategories.get().empty());
    EXPECT_TRUE(state.preferences().profiles.get().empty());
    EXPECT_EQ(state.preferences().activeProfileID.get(), std::nullopt);
    EXPECT_TRUE(state.preferences().favoriteMailboxKeys.get().empty());
    EXPECT_EQ(state.preferences().hiddenSidebarMailboxes.get(),
              (std::set<std::string>{"unified.IMPORTANT", "unified.ARCHIVE", "unified.SPAM", "account.IMPORTANT",
                                     "account.ARCHIVE", "account.SPAM"}));
    EXPECT_EQ(state.preferences().attachmentSaveFolder.get(), dir.path() / "Downloads");
    EXPECT_EQ(state.preferences().markReadDelay.get(), 0);
    EXPECT_EQ(state.preferences().readingZoomPercent.get(), 100);
    EXPECT_EQ(state.preferences().composeZoomPercent.get(), 100);
    EXPECT_TRUE(state.preferences().recentSearches.get().empty());
    EXPECT_EQ(state.preferences().undoSendDelay.get(), 0);
    EXPECT_EQ(state.preferences().threadMessageOrder.get(), model::ThreadMessageOrder::newestFirst);
    EXPECT_TRUE(state.preferences().messageListFilters.get().empty());
    EXPECT_TRUE(state.preferences().recentCommandIDs.get().empty());
    EXPECT_TRUE(state.preferences().invitationAnswers.get().empty());

    // With no file to read, the defaults come from the table, and starting up must not turn them
    // into stored choices.
    EXPECT_FALSE(std::filesystem::exists(folders.preferencesFile()));
}

// Each preference in turn: an assignment writes its stored form at once, and the next
// start reads back what the last one held.
TEST_F(Preferences, EveryPreferenceIsStoredAtOnceAndReadBackAtTheNextStart) {
    AppState& state = make();
    PreferenceTable::forEach(dir.path() / "Downloads", [&](const auto& preference) {
        SCOPED_TRACE(preference.key);
        const auto value = sample(preference);
        ASSERT_FALSE(value == preference.defaultValue);
        PropertyWriter::set(state.preferences().*preference.property, value);
        // The file is read without running the scheduler first, so a write that was put off would
        // be missed and fail here.
        const json stored = storedPreferences();
        // stored gives no value when a setting is kept by leaving its key out, as for no active
        // profile. The file then has to lack the key too.
        const auto expected = preference.stored(value);
        ASSERT_EQ(stored.contains(preference.key), expected.has_value());
        if (expected) {
            EXPECT_EQ(stored[std::string(preference.key)], *expected);
        }
        // Reads the value back through the table's own reader from the live file, before any
        // restart is involved.
        EXPECT_TRUE(preference.read(*preferences, preference.key, preference.defaultValue) == value);
    });

    // The values have many types, so each comparison is wrapped in a function of one common type
    // that can wait until the second state exists.
    std::vector<std::function<void(const AppState&)>> checks;
    PreferenceTable::forEach(dir.path() / "Downloads", [&](const auto& preference) {
        // Takes the value held after all the assignments instead of calling sample again, since
        // one assignment can change another preference: turning showsMenuBarIcon off sets
        // hidesDockIcon back to false. Entry and value are captured as copies, because the first
        // state is destroyed before the check runs.
        checks.push_back([preference, held = (state.preferences().*preference.property).get()](const AppState& again) {
            SCOPED_TRACE(preference.key);
            EXPECT_TRUE((again.preferences().*preference.property).get() == held);
        });
    });
    // Work that the setters put off, such as refreshing sender pictures, has to run while the
    // first state still exists.
    scheduler.runPending();
    // The local reference named state hides the fixture's member, hence this->. After the reset
    // that reference is dangling and must not be used.
    this->state.reset();
    const AppState& again = make();
    for (const auto& check : checks) check(again);
}

TEST_F(Preferences, StoredValuesAreReadOnceAtCreation) {
    UUID account = UUID::random();
    UUID profile = UUID::random();
    // The file has to be written before make, because the values are picked up when the state is
    // created.
    writePreferences({
        {"nalvo.blockTrackers", false},
        {"nalvo.markReadDelay", -1},
        {"nalvo.composeZoomPercent", 175},
        {"nalvo.threadMessageOrder", "oldestFirst"},
        {"nalvo.sidebar.expandedAccounts", {account.text(), "not-a-uuid"}},
        {"nalvo.activeProfile", profile.text()},
        {"nalvo.attachmentSaveFolder", "/srv/mail files"},
        {"nalvo.favoriteMailboxes", {"starred", "allInboxes"}},
        {"nalvo.recentCommands", {"sync", "compose"}},
        {"nalvo.invitationAnswers", {{"uid-1", "ACCEPTED"}}},
    });
    AppState& state = make();
    EXPECT_FALSE(state.preferences().blockTrackers.get());
    // A negative delay is kept as it is, neither raised to zero nor replaced by the default.
    EXPECT_EQ(state.preferences().markReadDelay.get(), -1);
    EXPECT_EQ(state.preferences().composeZoomPercent.get(), 175);
    EXPECT_EQ(state.preferences().threadMessageOrder.get(), model::ThreadMessageOrder::oldestFirst);
    // The text that is not a UUID is dropped on its own; the valid account beside it stays.
    EXPECT_EQ(state.preferences().expandedSidebarAccountIDs.get(), std::set<UUID>{account});
    EXPECT_EQ(state.preferences().activeProfileID.get(), profile);
    EXPECT_EQ(state.preferences().attachmentSaveFolder.get(), std::filesystem::path("/srv/mail files"));
    EXPECT_EQ(state.preferences().favoriteMailboxKeys.get(), (std::vector<std::string>{"starred", "allInboxes"}));
    EXPECT_EQ(state.preferences().recentCommandIDs.get(), (std::vector<std::string>{"sync", "compose"}));
    EXPECT_EQ(state.preferences().invitationAnswers.get(), (std::map<std::string, std::string>{{"uid-1", "ACCEPTED"}}));
}

// Readers against wrong kinds and odd values --------------------------------------

// Reads `stored` under `key` the way the table reads that key at creation.
template <class T>
void expectRead(std::string_view key, const json& stored, const T& expected) {
    // Works on a file of its own in a temporary folder, so cases cannot influence one another and
    // no state is needed.
    test::TempDir dir;
    PreferencesFile file(dir.path() / "preferences.json");
    // A null stands for a key that is absent, so it is not written; each other value goes into the
    // file exactly as given, whatever its kind.
    if (!stored.is_null()) file.set(key, stored);
    int found = 0;
    PreferenceTable::forEach(dir.path() / "Downloads", [&](const auto& preference) {
        if (preference.key != key) return;
        ++found;
        // The lambda is compiled for the type of each table entry, also those the key check skips
        // at run time. Without if constexpr the comparison of, say, a bool with a map would not
        // compile.
        if constexpr (std::is_same_v<typename std::decay_t<decltype(preference)>::Value, T>) {
            EXPECT_EQ(preference.read(file, key, preference.defaultValue), expected);
        } else {
            ADD_FAILURE() << key << " holds another kind of value";
        }
    });
    // A misspelled key matches no entry, and then nothing above would be compared; the count turns
    // that into a failure.
    EXPECT_EQ(found, 1) << key;
}

TEST(PreferenceReaders, OnOffKeys) {
    // The two groups follow different rules. A key that is on by default is turned off by a real
    // false, while the text NO, 0 and a list leave it on. A key that is off by default is turned
    // on by true and also by 1 or the text YES, while 0, other text and a list leave it off.
    const struct {
        const char* name;
        const char* key;
        json stored;  // null: absent
        bool expected;
    } cases[] = {
        {"on absent", "nalvo.blockTrackers", nullptr, true},
        {"on false", "nalvo.blockTrackers", false, false},
        {"on text NO", "nalvo.blockTrackers", "NO", true},
        {"on zero", "nalvo.blockTrackers", 0, true},
        {"on list", "nalvo.blockTrackers", json::array(), true},
        {"off absent", "nalvo.showMailboxCounts", nullptr, false},
        {"off true", "nalvo.showMailboxCounts", true, true},
        {"off one", "nalvo.showMailboxCounts", 1, true},
        {"off zero", "nalvo.showMailboxCounts", 0, false},
        {"off text YES", "nalvo.showMailboxCounts", "YES", true},
        {"off text other", "nalvo.showMailboxCounts", "maybe", false},
        {"off list", "nalvo.showMailboxCounts", json::array({true}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRead(c.key, c.stored, c.expected);
    }
}

TEST(PreferenceReaders, Numbers) {
    // Zoom accepts certain levels: 80 and 175 are kept, while 95, 0 and text fall back to 100. The
    // delays are read more loosely: 2.9 is cut to 2, true becomes 1 and the text 5 becomes 5. A
    // list, or 1e300, which is far beyond 64 bits, gives the default 0.
    const struct {
        const char* name;
        const char* key;
        json stored;
        std::int64_t expected;
    } cases[] = {
        {"zoom absent", "nalvo.readingZoomPercent", nullptr, 100},
        {"zoom 95", "nalvo.readingZoomPercent", 95, 100},
        {"zoom 0", "nalvo.composeZoomPercent", 0, 100},
        {"zoom 175", "nalvo.composeZoomPercent", 175, 175},
        {"zoom 80", "nalvo.readingZoomPercent", 80, 80},
        {"zoom text", "nalvo.readingZoomPercent", "big", 100},
        {"int negative", "nalvo.markReadDelay", -1, -1},
        {"int fraction", "nalvo.markReadDelay", 2.9, 2},
        {"int boolean", "nalvo.undoSendDelay", true, 1},
        {"int text", "nalvo.undoSendDelay", "5", 5},
        {"int list", "nalvo.markReadDelay", json::array({5}), 0},
        {"int huge", "nalvo.markReadDelay", 1e300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRead(c.key, c.stored, c.expected);
    }
}

TEST(PreferenceReaders, ListsSetsAndTexts) {
    const UUID valid = UUID::random();
    std::string lowerCase = valid.text();
    // The id has to be recognised in lower case whichever case text() writes. The cast to unsigned
    // char is needed because tolower is undefined for negative values other than EOF.
    for (auto& ch : lowerCase) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    {
        SCOPED_TRACE("accounts one malformed");
        expectRead("nalvo.sidebar.expandedAccounts", {lowerCase, "nope"}, std::set<UUID>{valid});
    }
    {
        SCOPED_TRACE("accounts not texts");
        // One element that is not text voids the whole list, the valid id included, whereas a
        // malformed text in the case above costs just itself.
        expectRead("nalvo.sidebar.expandedAccounts", {valid.text(), 1}, std::set<UUID>{});
    }

    const std::set<std::string> defaultHidden = {"unified.IMPORTANT", "unified.ARCHIVE", "unified.SPAM",
                                                 "account.IMPORTANT", "account.ARCHIVE", "account.SPAM"};
    // An empty list is a choice to hide nothing and has to stay empty. An absent key, a bare text
    // or a list of numbers is no such choice and gives the six defaults.
    const struct {
        const char* name;
        json stored;
        std::set<std::string> expected;
    } hidden[] = {
        {"hidden absent", nullptr, defaultHidden},
        {"hidden empty", json::array(), {}},
        {"hidden text", "unified.SPAM", defaultHidden},
        {"hidden numbers", {1}, defaultHidden},
        {"hidden list", {"account.SPAM"}, {"account.SPAM"}},
    };
    for (const auto& c : hidden) {
        SCOPED_TRACE(c.name);
        expectRead("nalvo.hiddenSidebarMailboxes", c.stored, c.expected);
    }

    using Filters = std::map<std::string, std::set<MessageListFilter>>;
    // A value of the wrong kind, such as the 5 under starred, voids the whole map, even the good
    // allInboxes entry. An unknown filter name is dropped by itself, with case counting, so Unread
    // is unknown; a mailbox left without filters disappears from the map.
    const struct {
        const char* name;
        json stored;
        Filters expected;
    } filters[] = {
        {"filters one bad entry", {{"allInboxes", {"unread"}}, {"starred", 5}}, {}},
        {"filters unknown only", {{"allInboxes", {"Unread", "flagged"}}}, {}},
        {"filters mixed", {{"allInboxes", {"unread", "flagged"}}}, {{"allInboxes", {MessageListFilter::unread}}}},
        {"filters not a dictionary", {"unread"}, {}},
    };
    for (const auto& c : filters) {
        SCOPED_TRACE(c.name);
        expectRead("nalvo.messageListFilters", c.stored, c.expected);
    }

    using model::ThreadMessageOrder;
    // The name has to match exactly, including case; anything else falls back to newestFirst.
    const struct {
        const char* name;
        json stored;
        ThreadMessageOrder expected;
    } orders[] = {
        {"order exact", "oldestFirst", ThreadMessageOrder::oldestFirst},
        {"order other case", "OldestFirst", ThreadMessageOrder::newestFirst},
        {"order number", 1, ThreadMessageOrder::newestFirst},
    };
    for (const auto& c : orders) {
        SCOPED_TRACE(c.name);
        expectRead("nalvo.threadMessageOrder", c.stored, c.expected);
    }

    // Text that is no UUID and a value that is no text both mean no active profile. The dump
    // serves as the name of the case in a failure.
    for (const json& stored : {json("work"), json(7)}) {
        SCOPED_TRACE(stored.dump());
        expectRead("nalvo.activeProfile", stored, std::optional<UUID>{});
    }

    using Answers = std::map<std::string, std::string>;
    {
        SCOPED_TRACE("answers one not text");
        // nlohmann reads a brace list made up of pairs that start with a text as an object, so
        // this is a map whose b holds a number. That one value voids the answer under a as well.
        expectRead("nalvo.invitationAnswers", {{"a", "ACCEPTED"}, {"b", 1}}, Answers{});
    }
    {
        SCOPED_TRACE("answers texts");
        expectRead("nalvo.invitationAnswers", {{"a", "DECLINED"}}, Answers{{"a", "DECLINED"}});
    }
}

TEST(PreferenceReaders, UndecodableJSONListsReadEmptyAndStayStored) {
    test::TempDir dir;
    PreferencesFile file(dir.path() / "prefs.json");
    // Templates are kept as JSON text inside a string value. This text breaks off in the middle of
    // an object, so it cannot be parsed.
    file.set("nalvo.templates", "[{\"id\":");
    file.set("nalvo.profiles", json::array());  // a list, not the JSON text of one
    expectRead("nalvo.templates", "[{\"id\":", std::vector<MailTemplate>{});
    expectRead("nalvo.profiles", json::array(), std::vector<MailProfile>{});
    // expectRead used a separate file, so the reader is called directly on this one. The next line
    // can then show that reading left the undecodable text in place instead of replacing it with
    // an empty list.
    EXPECT_TRUE(prefs::readTemplates(file, "nalvo.templates", {}).empty());
    EXPECT_EQ(file.readString("nalvo.templates").value, "[{\"id\":");
}

TEST_F(Preferences, TemplatesThatCannotBeReadWholeAreBackedUpBeforeAnyWrite) {
    const std::string good = R"({"id":"0a1b2c3d-4e5f-4789-abcd-ef0123456789","name":"kept","shortcut":"",)"
                             R"("subject":"","bodyHTML":""})";
    // A list that parses as JSON but decodes in part: the first entry is complete, the second has
    // no id and is skipped.
    const std::string stored = "[" + good + R"(,{"name":"no id"}])";
    writePreferences({{"nalvo.templates", stored}});
    AppState& state = make();
    ASSERT_EQ(state.preferences().templates.get().size(), 1u);
    EXPECT_EQ(state.preferences().templates.get()[0].name, "kept");
    // The backup holds the whole original text, with the entry that was skipped. The next
    // assignment writes just the decoded templates, so without the copy that entry would be lost.
    EXPECT_EQ(storedPreferences()["nalvo.templates.backup"], stored);
    EXPECT_EQ(storedPreferences()["nalvo.templates"], stored);  // reading writes nothing over it

    // Emptying the list replaces the main key and has to leave the backup as it was.
    PropertyWriter::set(state.preferences().templates, {});
    EXPECT_EQ(storedPreferences()["nalvo.templates"], "[]");
    EXPECT_EQ(storedPreferences()["nalvo.templates.backup"], stored);
}

TEST_F(Preferences, ReadableTemplatesLeaveNoBackup) {
    // An empty list decodes completely, so there is nothing to preserve; a backup is made for
    // skipped or unreadable content and not for finding no templates.
    writePreferences({{"nalvo.templates", "[]"}});
    make();
    EXPECT_FALSE(storedPreferences().contains("nalvo.templates.backup"));
}

// Setters --------------------------------------------------------------------------

TEST_F(Preferences, EveryAssignmentWritesTheFileAtOnceEvenWhenNothingChanged) {
    AppState& state = make();
    ChangeCounter delay(state.preferences().markReadDelay);

    // 0 is the default and so already the value. The key is written all the same, which turns a
    // default into a stored value, but observers hear of no change, neither before nor after.
    PropertyWriter::set(state.preferences().markReadDelay, 0);
    EXPECT_EQ(storedPreferences()["nalvo.markReadDelay"], 0);
    EXPECT_EQ(delay.changed + delay.willChange, 0);

    PropertyWriter::set(state.preferences().markReadDelay, 5);
    EXPECT_EQ(storedPreferences()["nalvo.markReadDelay"], 5);
    EXPECT_EQ(delay.changed, 1);
}

TEST_F(Preferences, EachKeyIsWrittenInItsStoredForm) {
    AppState& state = make();
    // The two ids differ in their first digit, which fixes their sorted order; random ids would
    // not allow a fixed expectation for the stored list.
    UUID low = *UUID::parse("00000000-0000-4000-8000-000000000001");
    UUID high = *UUID::parse("f0000000-0000-4000-8000-000000000001");
    MailTemplate thanks{UUID::random(), "Thanks", "ty", "", "<p>Thanks</p>", std::nullopt};

    PropertyWriter::set(state.preferences().expandedSidebarAccountIDs, {high, low});
    PropertyWriter::set(state.preferences().hiddenInboxCategories, {"updates", "forums"});
    PropertyWriter::set(state.preferences().favoriteMailboxKeys, {"starred", "allInboxes"});
    PropertyWriter::set(state.preferences().readingZoomPercent, 95);  // stored unchecked
    PropertyWriter::set(state.preferences().threadMessageOrder, model::ThreadMessageOrder::oldestFirst);
    PropertyWriter::set(state.preferences().attachmentSaveFolder, "/home/u/Saved");
    PropertyWriter::set(state.preferences().templates, {thanks});
    PropertyWriter::set(state.preferences().messageListFilters, {{"allInboxes", {MessageListFilter::unread, MessageListFilter::attachments}}});
    PropertyWriter::set(state.preferences().hiddenSidebarMailboxes, {});

    json stored = storedPreferences();
    // Sets are written sorted: the id starting with f was given first and comes out second, and
    // forums comes before updates. The favorites are a list, so starred stays in front of
    // allInboxes.
    EXPECT_EQ(stored["nalvo.sidebar.expandedAccounts"], json({low.text(), high.text()}));
    EXPECT_EQ(stored["nalvo.hiddenInboxCategories"], json({"forums", "updates"}));
    EXPECT_EQ(stored["nalvo.favoriteMailboxes"], json({"starred", "allInboxes"}));
    EXPECT_EQ(stored["nalvo.readingZoomPercent"], 95);
    EXPECT_EQ(stored["nalvo.threadMessageOrder"], "oldestFirst");
    EXPECT_EQ(stored["nalvo.attachmentSaveFolder"], "/home/u/Saved");
    EXPECT_EQ(stored["nalvo.templates"], MailTemplate::encodeTemplates({thanks}));
    // Filters are stored by name in alphabetical order, so attachments comes before unread
    // although it was given second.
    EXPECT_EQ(stored["nalvo.messageListFilters"], json({{"allInboxes", {"attachments", "unread"}}}));
    // The empty set has to be written as an empty list. If the key were left out, the next start
    // would bring back the six mailboxes that are hidden by default.
    EXPECT_EQ(stored["nalvo.hiddenSidebarMailboxes"], json::array());

    // The next start reads back what was written.
    this->state.reset();
    AppState& again = make();
    EXPECT_EQ(again.preferences().expandedSidebarAccountIDs.get(), (std::set<UUID>{low, high}));
    EXPECT_EQ(again.preferences().templates.get(), std::vector<MailTemplate>{thanks});
    // The setter let 95 into the file, but the reader does not accept it as a zoom level, so the
    // value changes to 100 at the restart. The check takes place on reading alone.
    EXPECT_EQ(again.preferences().readingZoomPercent.get(), 100);
    EXPECT_TRUE(again.preferences().hiddenSidebarMailboxes.get().empty());
}

TEST_F(Preferences, NoActiveProfileRemovesItsKey) {
    AppState& state = make();
    UUID profile = UUID::random();
    PropertyWriter::set(state.preferences().activeProfileID, profile);
    EXPECT_EQ(storedPreferences()["nalvo.activeProfile"], profile.text());
    PropertyWriter::set(state.preferences().activeProfileID, std::nullopt);
    // Having no profile is stored as the lack of the key and not as a null, so the next start
    // finds the same file as one where no profile was ever chosen.
    EXPECT_FALSE(storedPreferences().contains("nalvo.activeProfile"));
}

TEST_F(Preferences, TurningTheMenuBarIconOffBringsTheLauncherIconBack) {
    writePreferences({{"nalvo.hidesDockIcon", true}});
    AppState& state = make();
    ChangeCounter hides(state.preferences().hidesDockIcon);

    // With the launcher icon already hidden, this would leave neither icon showing. The assignment
    // therefore sets hidesDockIcon back to false, stores both keys, and applies the activation
    // policy and activates the app once each.
    PropertyWriter::set(state.preferences().showsMenuBarIcon, false);

    EXPECT_FALSE(state.preferences().hidesDockIcon.get());
    EXPECT_EQ(hides.changed, 1);
    EXPECT_EQ(storedPreferences()["nalvo.showsMenuBarIcon"], false);
    EXPECT_EQ(storedPreferences()["nalvo.hidesDockIcon"], false);
    EXPECT_EQ(activationPolicyCalls, 1);
    EXPECT_EQ(activateCalls, 1);

    PropertyWriter::set(state.preferences().showsMenuBarIcon, true);  // nothing else
    EXPECT_EQ(activationPolicyCalls, 1);
}

TEST_F(Preferences, HidingTheLauncherIconAppliesThePolicyWithoutActivating) {
    AppState& state = make();
    PropertyWriter::set(state.preferences().hidesDockIcon, true);
    EXPECT_EQ(activationPolicyCalls, 1);
    // Hiding the icon does not bring the app forward; in the test above, getting the icon back
    // did.
    EXPECT_EQ(activateCalls, 0);
    PropertyWriter::set(state.preferences().hidesDockIcon, true);  // unchanged, applied again
    EXPECT_EQ(activationPolicyCalls, 2);
}

TEST_F(Preferences, TurningSearchSuggestionsOffForgetsRecentSearches) {
    // Suggestions are off by default, so the file has to switch them on for the assignment below
    // to be a real change from on to off.
    writePreferences({{"nalvo.showSearchSuggestions", true}, {"nalvo.recentSearches", {"invoice", "bob"}}});
    AppState& state = make();
    using Kind = SearchSuggestion::Kind;
    PropertyWriter::set(state.search().searchSuggestions,
                        {{Kind::recent, "invoice", std::nullopt, "invoice"},
                         {Kind::person, "Bob", "bob@example.com", "from:bob@example.com"},
                         {Kind::subject, "Invoice 7", std::nullopt, "Invoice 7"}});
    PropertyWriter::set(state.search().highlightedSearchSuggestionIndex, 1);

    PropertyWriter::set(state.preferences().showSearchSuggestions, false);

    // The recent searches are also cleared in the file, so they do not return at the next start.
    EXPECT_EQ(storedPreferences()["nalvo.recentSearches"], json::array());
    EXPECT_TRUE(state.preferences().recentSearches.get().empty());
    ASSERT_EQ(state.search().searchSuggestions.get().size(), 2u);
    EXPECT_EQ(state.search().searchSuggestions.get()[0].kind, Kind::person);
    EXPECT_EQ(state.search().searchSuggestions.get()[1].kind, Kind::subject);
    // Index 1 stood for Bob, who moves to 0 when the recent entry goes. The highlight is dropped
    // instead of being carried along; left at 1 it would now mark Invoice 7.
    EXPECT_EQ(state.search().highlightedSearchSuggestionIndex.get(), std::nullopt);
}

TEST_F(Preferences, TheSuggestionListShowsOnlyWhenAllFourConditionsHold) {
    AppState& state = make();
    // A filled list and an active search are two of the conditions and hold from here on. The
    // preference is the third and is off by default; the fourth is that the list has not been
    // dismissed.
    PropertyWriter::set(state.search().searchSuggestions, {{SearchSuggestion::Kind::recent, "a", std::nullopt, "a"}});
    PropertyWriter::set(state.search().isSearchActive, true);
    EXPECT_FALSE(state.search().showsSearchSuggestionList());
    PropertyWriter::set(state.preferences().showSearchSuggestions, true);
    EXPECT_TRUE(state.search().showsSearchSuggestionList());
    PropertyWriter::set(state.search().searchSuggestionsDismissed, true);
    EXPECT_FALSE(state.search().showsSearchSuggestionList());
}

TEST_F(Preferences, TurningKeepReadMailOffReleasesKeptMessagesAndRebuildsTheListOnce) {
    AppState& state = make();
    model::MailAccount account;
    account.id = UUID::random();
    account.email = "me@example.com";
    account.colorName = "blue";
    // The account goes into the store and into the account list property as well, because writing
    // to the store here is not followed by a reload of that list.
    state.accountStore().upsertAccount(account);
    PropertyWriter::set(state.accountList().accounts, {account});
    state.messageStore().replaceLabels({{UUID::random(), account.id, "INBOX", "INBOX", "system", {}, {}, {}, {}}},
                                       account.id);
    model::MailMessage message;
    message.accountId = account.id;
    message.gmailMessageId = "m1";
    message.gmailThreadId = "t1";
    // Local ids are derived from the account and the Gmail id, so this has to be built the same
    // way as for synced mail.
    message.id = model::stableMessageID(account.id, "m1");
    message.labelIds = {"INBOX"};
    message.isUnread = true;
    state.messageStore().upsertMessage(message);

    // These ids belong to no stored message; what matters is that the set is not empty, so that
    // clearing it counts as a change.
    PropertyWriter::set(state.mailboxList().stickyReadMessageIDs, {UUID::random(), UUID::random()});
    // The counters are attached after the setup, so they count just what the switch causes.
    ChangeCounter listed(state.mailboxList().messages);
    ChangeCounter sticky(state.mailboxList().stickyReadMessageIDs);

    PropertyWriter::set(state.preferences().keepReadMailInUnread, false);
    EXPECT_TRUE(state.mailboxList().stickyReadMessageIDs.get().empty());
    EXPECT_EQ(sticky.changed, 1);
    EXPECT_EQ(listed.changed, 1);
    // The message was stored without a reload, so it appears in the list because the switch
    // rebuilt it from the store.
    EXPECT_EQ(state.mailboxList().messages.get().size(), 1u);

    PropertyWriter::set(state.preferences().keepReadMailInUnread, true);
    // Turning the preference on again stores the value but does not rebuild the list, so the count
    // stays at one.
    EXPECT_EQ(listed.changed, 1);
    EXPECT_EQ(storedPreferences()["nalvo.keepReadMailInUnread"], true);
}

TEST_F(Preferences, SenderPicturesRefreshOncePerAssignmentAfterTheSetterReturned) {
    AppState& state = make();
    int announced = 0;
    state.signalSenderAvatarsDidChange.connect([&] { ++announced; });

    PropertyWriter::set(state.preferences().gravatarPictures, true);
    // The refresh is queued and not run inside the setter, so nothing has been announced yet,
    // although the file already holds the new value.
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(storedPreferences()["nalvo.gravatarPictures"], true);
    scheduler.runPending();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(senderCacheClears, 1);

    PropertyWriter::set(state.preferences().gravatarPictures, true);  // unchanged, still refreshed
    PropertyWriter::set(state.preferences().domainIconPictures, true);
    // Two assignments queue two refreshes that are not merged into one: the earlier one plus these
    // two makes three, for the signal and for the cache alike.
    scheduler.runPending();
    EXPECT_EQ(announced, 3);
    EXPECT_EQ(senderCacheClears, 3);
}

}  // namespace
}  // namespace nalvo::state
