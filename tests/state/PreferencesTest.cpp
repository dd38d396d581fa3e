#include "model/StableMessageID.h"
#include "state/PreferenceKeys.h"
#include "state/PreferenceReading.h"

#include "AppStateFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace nalvo::state {
namespace {

using testing::AppStateFixture;
using testing::ChangeCounter;
using nlohmann::json;

struct BoolPreference {
    std::string_view key;
    Property<bool> AppState::*property;
    bool defaultOn;
};

// Every on/off preference with its default.
const BoolPreference boolPreferences[] = {
    {prefkeys::useWhiteMessageBodyBackground, &AppState::useWhiteMessageBodyBackground, false},
    {prefkeys::loadInsecureRemoteContent, &AppState::loadInsecureRemoteContent, false},
    {prefkeys::showSenderPictures, &AppState::showSenderPictures, true},
    {prefkeys::gravatarPictures, &AppState::gravatarPictures, false},
    {prefkeys::domainIconPictures, &AppState::domainIconPictures, false},
    {prefkeys::showsHeaderDateAge, &AppState::showsHeaderDateAge, false},
    {prefkeys::pasteAdoptsComposeFont, &AppState::pasteAdoptsComposeFont, true},
    {prefkeys::pasteKeepsColors, &AppState::pasteKeepsColors, false},
    {prefkeys::templateShortcuts, &AppState::templateShortcuts, false},
    {prefkeys::markdownShortcuts, &AppState::markdownShortcuts, false},
    {prefkeys::alwaysShowCcBcc, &AppState::alwaysShowCcBcc, false},
    {prefkeys::blockTrackers, &AppState::blockTrackers, true},
    {prefkeys::showInboxCategories, &AppState::showInboxCategories, false},
    {prefkeys::showInboxCategoryCounts, &AppState::showInboxCategoryCounts, false},
    {prefkeys::showMessageListFilter, &AppState::showMessageListFilter, false},
    {prefkeys::snoozeEnabled, &AppState::snoozeEnabled, false},
    {prefkeys::showLabelColors, &AppState::showLabelColors, false},
    {prefkeys::searchButtonInToolbar, &AppState::searchButtonInToolbar, false},
    {prefkeys::dropOntoMailboxes, &AppState::dropOntoMailboxes, true},
    {prefkeys::refreshOnlySelectedAccount, &AppState::refreshOnlySelectedAccount, false},
    {prefkeys::suggestRecipientsFromMail, &AppState::suggestRecipientsFromMail, true},
    {prefkeys::moveToShowsMailboxes, &AppState::moveToShowsMailboxes, true},
    {prefkeys::previewComposeAttachments, &AppState::previewComposeAttachments, true},
    {prefkeys::saveAttachmentsToFolder, &AppState::saveAttachmentsToFolder, false},
    {prefkeys::keepReadMailInUnread, &AppState::keepReadMailInUnread, true},
    {prefkeys::collapseEarlierMessages, &AppState::collapseEarlierMessages, false},
    {prefkeys::showSearchSuggestions, &AppState::showSearchSuggestions, false},
    {prefkeys::foldQuotedText, &AppState::foldQuotedText, false},
    {prefkeys::showImageAttachmentPreviews, &AppState::showImageAttachmentPreviews, false},
    {prefkeys::showMailboxCounts, &AppState::showMailboxCounts, false},
    {prefkeys::showAccountMailboxes, &AppState::showAccountMailboxes, false},
    {prefkeys::keepComposeOpenUntilSent, &AppState::keepComposeOpenUntilSent, false},
    {prefkeys::sendAndArchiveEnabled, &AppState::sendAndArchiveEnabled, false},
    {prefkeys::sendAndArchiveIsDefault, &AppState::sendAndArchiveIsDefault, false},
    {prefkeys::showEmailInSidebar, &AppState::showEmailInSidebar, true},
    {prefkeys::mailNotificationsEnabled, &AppState::mailNotificationsEnabled, true},
    {prefkeys::mailSoundEnabled, &AppState::mailSoundEnabled, true},
    {prefkeys::sentSoundEnabled, &AppState::sentSoundEnabled, false},
    {prefkeys::hidesDockIcon, &AppState::hidesDockIcon, false},
    {prefkeys::showsMenuBarIcon, &AppState::showsMenuBarIcon, true},
};

using Preferences = AppStateFixture;

TEST_F(Preferences, AnEmptyFileGivesEveryDefaultAndCreationWritesNothing) {
    AppState& state = make();

    int defaultOn = 0;
    for (const auto& preference : boolPreferences) {
        SCOPED_TRACE(preference.key);
        EXPECT_EQ((state.*preference.property).get(), preference.defaultOn);
        defaultOn += preference.defaultOn;
    }
    EXPECT_EQ(defaultOn, 12);

    EXPECT_TRUE(state.expandedSidebarAccountIDs.get().empty());
    EXPECT_TRUE(state.expandedSidebarLabelPaths.get().empty());
    EXPECT_TRUE(state.templates.get().empty());
    EXPECT_TRUE(state.hiddenInboxCategories.get().empty());
    EXPECT_TRUE(state.profiles.get().empty());
    EXPECT_EQ(state.activeProfileID.get(), std::nullopt);
    EXPECT_TRUE(state.favoriteMailboxKeys.get().empty());
    EXPECT_EQ(state.hiddenSidebarMailboxes.get(),
              (std::set<std::string>{"unified.IMPORTANT", "unified.ARCHIVE", "unified.SPAM", "account.IMPORTANT",
                                     "account.ARCHIVE", "account.SPAM"}));
    EXPECT_EQ(state.attachmentSaveFolder.get(), dir.path() / "Downloads");
    EXPECT_EQ(state.markReadDelay.get(), 0);
    EXPECT_EQ(state.readingZoomPercent.get(), 100);
    EXPECT_EQ(state.composeZoomPercent.get(), 100);
    EXPECT_TRUE(state.recentSearches.get().empty());
    EXPECT_EQ(state.undoSendDelay.get(), 0);
    EXPECT_EQ(state.threadMessageOrder.get(), model::ThreadMessageOrder::newestFirst);
    EXPECT_TRUE(state.messageListFilters.get().empty());
    EXPECT_TRUE(state.recentCommandIDs.get().empty());
    EXPECT_TRUE(state.invitationAnswers.get().empty());

    EXPECT_FALSE(std::filesystem::exists(folders.preferencesFile()));
}

TEST_F(Preferences, StoredValuesAreReadOnceAtCreation) {
    UUID account = UUID::random();
    UUID profile = UUID::random();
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
    EXPECT_FALSE(state.blockTrackers.get());
    EXPECT_EQ(state.markReadDelay.get(), -1);
    EXPECT_EQ(state.composeZoomPercent.get(), 175);
    EXPECT_EQ(state.threadMessageOrder.get(), model::ThreadMessageOrder::oldestFirst);
    EXPECT_EQ(state.expandedSidebarAccountIDs.get(), std::set<UUID>{account});
    EXPECT_EQ(state.activeProfileID.get(), profile);
    EXPECT_EQ(state.attachmentSaveFolder.get(), std::filesystem::path("/srv/mail files"));
    EXPECT_EQ(state.favoriteMailboxKeys.get(), (std::vector<std::string>{"starred", "allInboxes"}));
    EXPECT_EQ(state.recentCommandIDs.get(), (std::vector<std::string>{"sync", "compose"}));
    EXPECT_EQ(state.invitationAnswers.get(), (std::map<std::string, std::string>{{"uid-1", "ACCEPTED"}}));
}

// Readers against wrong kinds and odd values --------------------------------------

struct ReaderCase {
    const char* name;
    json stored;  // under the case's key; null: absent
    std::function<void(const PreferencesFile&, std::string_view)> check;
};

void runReaderCases(const test::TempDir& dir, std::string_view key, const std::vector<ReaderCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreferencesFile file(dir.path() / (std::string(c.name) + ".json"));
        if (!c.stored.is_null()) file.set(key, c.stored);
        c.check(file, key);
    }
}

template <class T>
std::function<void(const PreferencesFile&, std::string_view)> expect(T (*reader)(const PreferencesFile&), T expected) {
    return [=](const PreferencesFile& file, std::string_view) { EXPECT_EQ(reader(file), expected); };
}

TEST(PreferenceReaders, OnOffKeys) {
    test::TempDir dir;
    auto defaultOn = [](bool expected) {
        return [=](const PreferencesFile& f, std::string_view k) { EXPECT_EQ(prefs::readBoolDefaultOn(f, k), expected); };
    };
    auto defaultOff = [](bool expected) {
        return [=](const PreferencesFile& f, std::string_view k) { EXPECT_EQ(prefs::readBool(f, k), expected); };
    };
    runReaderCases(dir, prefkeys::blockTrackers,
                   {
                       {"on absent", nullptr, defaultOn(true)},
                       {"on false", false, defaultOn(false)},
                       {"on text NO", "NO", defaultOn(true)},
                       {"on zero", 0, defaultOn(true)},
                       {"on list", json::array(), defaultOn(true)},
                       {"off absent", nullptr, defaultOff(false)},
                       {"off true", true, defaultOff(true)},
                       {"off one", 1, defaultOff(true)},
                       {"off zero", 0, defaultOff(false)},
                       {"off text YES", "YES", defaultOff(true)},
                       {"off text other", "maybe", defaultOff(false)},
                       {"off list", json::array({true}), defaultOff(false)},
                   });
}

TEST(PreferenceReaders, Numbers) {
    test::TempDir dir;
    auto zoom = [](std::int64_t expected) {
        return [=](const PreferencesFile& f, std::string_view k) { EXPECT_EQ(prefs::readZoomPercent(f, k), expected); };
    };
    auto integer = [](std::int64_t expected) {
        return [=](const PreferencesFile& f, std::string_view k) { EXPECT_EQ(prefs::readInteger(f, k), expected); };
    };
    runReaderCases(dir, prefkeys::readingZoomPercent,
                   {
                       {"zoom absent", nullptr, zoom(100)},
                       {"zoom 95", 95, zoom(100)},
                       {"zoom 0", 0, zoom(100)},
                       {"zoom 175", 175, zoom(175)},
                       {"zoom 80", 80, zoom(80)},
                       {"zoom text", "big", zoom(100)},
                       {"int negative", -1, integer(-1)},
                       {"int fraction", 2.9, integer(2)},
                       {"int boolean", true, integer(1)},
                       {"int text", "5", integer(5)},
                       {"int list", json::array({5}), integer(0)},
                       {"int huge", 1e300, integer(0)},
                   });
}

TEST(PreferenceReaders, ListsSetsAndTexts) {
    test::TempDir dir;
    const UUID valid = UUID::random();
    std::string lowerCase = valid.text();
    for (auto& ch : lowerCase) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    runReaderCases(dir, prefkeys::expandedSidebarAccounts,
                   {
                       {"accounts one malformed", {lowerCase, "nope"},
                        expect(&prefs::readExpandedSidebarAccountIDs, std::set<UUID>{valid})},
                       {"accounts not texts", {valid.text(), 1},
                        expect(&prefs::readExpandedSidebarAccountIDs, std::set<UUID>{})},
                   });

    const std::set<std::string> defaultHidden = {"unified.IMPORTANT", "unified.ARCHIVE", "unified.SPAM",
                                                 "account.IMPORTANT", "account.ARCHIVE", "account.SPAM"};
    runReaderCases(dir, prefkeys::hiddenSidebarMailboxes,
                   {
                       {"hidden absent", nullptr, expect(&prefs::readHiddenSidebarMailboxes, defaultHidden)},
                       {"hidden empty", json::array(),
                        expect(&prefs::readHiddenSidebarMailboxes, std::set<std::string>{})},
                       {"hidden text", "unified.SPAM", expect(&prefs::readHiddenSidebarMailboxes, defaultHidden)},
                       {"hidden numbers", {1}, expect(&prefs::readHiddenSidebarMailboxes, defaultHidden)},
                       {"hidden list", {"account.SPAM"},
                        expect(&prefs::readHiddenSidebarMailboxes, std::set<std::string>{"account.SPAM"})},
                   });

    using Filters = std::map<std::string, std::set<MessageListFilter>>;
    runReaderCases(dir, prefkeys::messageListFilters,
                   {
                       {"filters one bad entry", {{"allInboxes", {"unread"}}, {"starred", 5}},
                        expect(&prefs::readMessageListFilters, Filters{})},
                       {"filters unknown only", {{"allInboxes", {"Unread", "flagged"}}},
                        expect(&prefs::readMessageListFilters, Filters{})},
                       {"filters mixed", {{"allInboxes", {"unread", "flagged"}}},
                        expect(&prefs::readMessageListFilters,
                               Filters{{"allInboxes", {MessageListFilter::unread}}})},
                       {"filters not a dictionary", {"unread"}, expect(&prefs::readMessageListFilters, Filters{})},
                   });

    using model::ThreadMessageOrder;
    runReaderCases(dir, prefkeys::threadMessageOrder,
                   {
                       {"order exact", "oldestFirst",
                        expect(&prefs::readThreadMessageOrder, ThreadMessageOrder::oldestFirst)},
                       {"order other case", "OldestFirst",
                        expect(&prefs::readThreadMessageOrder, ThreadMessageOrder::newestFirst)},
                       {"order number", 1, expect(&prefs::readThreadMessageOrder, ThreadMessageOrder::newestFirst)},
                   });

    runReaderCases(dir, prefkeys::activeProfile,
                   {
                       {"profile id malformed", "work",
                        expect(&prefs::readActiveProfileID, std::optional<UUID>{})},
                       {"profile id number", 7, expect(&prefs::readActiveProfileID, std::optional<UUID>{})},
                   });

    using Answers = std::map<std::string, std::string>;
    runReaderCases(dir, prefkeys::invitationAnswers,
                   {
                       {"answers one not text", {{"a", "ACCEPTED"}, {"b", 1}},
                        expect(&prefs::readInvitationAnswers, Answers{})},
                       {"answers texts", {{"a", "DECLINED"}}, expect(&prefs::readInvitationAnswers, Answers{{"a", "DECLINED"}})},
                   });
}

TEST(PreferenceReaders, UndecodableJSONListsReadEmptyAndStayStored) {
    test::TempDir dir;
    PreferencesFile file(dir.path() / "prefs.json");
    file.set(prefkeys::templates, "[{\"id\":");
    file.set(prefkeys::profiles, json::array());  // a list, not the JSON text of one
    EXPECT_TRUE(prefs::readTemplates(file).empty());
    EXPECT_TRUE(prefs::readProfiles(file).empty());
    EXPECT_EQ(file.readString(prefkeys::templates).value, "[{\"id\":");
}

// Setters --------------------------------------------------------------------------

TEST_F(Preferences, EveryAssignmentWritesTheFileAtOnceEvenWhenNothingChanged) {
    AppState& state = make();
    ChangeCounter delay(state.markReadDelay);

    state.markReadDelay.set(0);
    EXPECT_EQ(storedPreferences()["nalvo.markReadDelay"], 0);
    EXPECT_EQ(delay.changed + delay.willChange, 0);

    state.markReadDelay.set(5);
    EXPECT_EQ(storedPreferences()["nalvo.markReadDelay"], 5);
    EXPECT_EQ(delay.changed, 1);
}

TEST_F(Preferences, EachKeyIsWrittenInItsStoredForm) {
    AppState& state = make();
    UUID low = *UUID::parse("00000000-0000-4000-8000-000000000001");
    UUID high = *UUID::parse("f0000000-0000-4000-8000-000000000001");
    MailTemplate thanks{UUID::random(), "Thanks", "ty", "", "<p>Thanks</p>", std::nullopt};

    state.expandedSidebarAccountIDs.set({high, low});
    state.hiddenInboxCategories.set({"updates", "forums"});
    state.favoriteMailboxKeys.set({"starred", "allInboxes"});
    state.readingZoomPercent.set(95);  // stored unchecked
    state.threadMessageOrder.set(model::ThreadMessageOrder::oldestFirst);
    state.attachmentSaveFolder.set("/home/u/Saved");
    state.templates.set({thanks});
    state.messageListFilters.set({{"allInboxes", {MessageListFilter::unread, MessageListFilter::attachments}}});
    state.hiddenSidebarMailboxes.set({});

    json stored = storedPreferences();
    EXPECT_EQ(stored["nalvo.sidebar.expandedAccounts"], json({low.text(), high.text()}));
    EXPECT_EQ(stored["nalvo.hiddenInboxCategories"], json({"forums", "updates"}));
    EXPECT_EQ(stored["nalvo.favoriteMailboxes"], json({"starred", "allInboxes"}));
    EXPECT_EQ(stored["nalvo.readingZoomPercent"], 95);
    EXPECT_EQ(stored["nalvo.threadMessageOrder"], "oldestFirst");
    EXPECT_EQ(stored["nalvo.attachmentSaveFolder"], "/home/u/Saved");
    EXPECT_EQ(stored["nalvo.templates"], MailTemplate::encodeTemplates({thanks}));
    EXPECT_EQ(stored["nalvo.messageListFilters"], json({{"allInboxes", {"attachments", "unread"}}}));
    EXPECT_EQ(stored["nalvo.hiddenSidebarMailboxes"], json::array());

    // The next start reads back what was written.
    this->state.reset();
    AppState& again = make();
    EXPECT_EQ(again.expandedSidebarAccountIDs.get(), (std::set<UUID>{low, high}));
    EXPECT_EQ(again.templates.get(), std::vector<MailTemplate>{thanks});
    EXPECT_EQ(again.readingZoomPercent.get(), 100);
    EXPECT_TRUE(again.hiddenSidebarMailboxes.get().empty());
}

TEST_F(Preferences, NoActiveProfileRemovesItsKey) {
    AppState& state = make();
    UUID profile = UUID::random();
    state.activeProfileID.set(profile);
    EXPECT_EQ(storedPreferences()["nalvo.activeProfile"], profile.text());
    state.activeProfileID.set(std::nullopt);
    EXPECT_FALSE(storedPreferences().contains("nalvo.activeProfile"));
}

TEST_F(Preferences, TurningTheMenuBarIconOffBringsTheLauncherIconBack) {
    writePreferences({{"nalvo.hidesDockIcon", true}});
    AppState& state = make();
    ChangeCounter hides(state.hidesDockIcon);

    state.showsMenuBarIcon.set(false);

    EXPECT_FALSE(state.hidesDockIcon.get());
    EXPECT_EQ(hides.changed, 1);
    EXPECT_EQ(storedPreferences()["nalvo.showsMenuBarIcon"], false);
    EXPECT_EQ(storedPreferences()["nalvo.hidesDockIcon"], false);
    EXPECT_EQ(activationPolicyCalls, 1);
    EXPECT_EQ(activateCalls, 1);

    state.showsMenuBarIcon.set(true);  // nothing else
    EXPECT_EQ(activationPolicyCalls, 1);
}

TEST_F(Preferences, HidingTheLauncherIconAppliesThePolicyWithoutActivating) {
    AppState& state = make();
    state.hidesDockIcon.set(true);
    EXPECT_EQ(activationPolicyCalls, 1);
    EXPECT_EQ(activateCalls, 0);
    state.hidesDockIcon.set(true);  // unchanged, applied again
    EXPECT_EQ(activationPolicyCalls, 2);
}

TEST_F(Preferences, TurningSearchSuggestionsOffForgetsRecentSearches) {
    writePreferences({{"nalvo.showSearchSuggestions", true}, {"nalvo.recentSearches", {"invoice", "bob"}}});
    AppState& state = make();
    using Kind = SearchSuggestion::Kind;
    state.searchSuggestions.set({{Kind::recent, "invoice", std::nullopt, "invoice"},
                                 {Kind::person, "Bob", "bob@example.com", "from:bob@example.com"},
                                 {Kind::subject, "Invoice 7", std::nullopt, "Invoice 7"}});
    state.highlightedSearchSuggestionIndex.set(1);

    state.showSearchSuggestions.set(false);

    EXPECT_EQ(storedPreferences()["nalvo.recentSearches"], json::array());
    EXPECT_TRUE(state.recentSearches.get().empty());
    ASSERT_EQ(state.searchSuggestions.get().size(), 2u);
    EXPECT_EQ(state.searchSuggestions.get()[0].kind, Kind::person);
    EXPECT_EQ(state.searchSuggestions.get()[1].kind, Kind::subject);
    EXPECT_EQ(state.highlightedSearchSuggestionIndex.get(), std::nullopt);
}

TEST_F(Preferences, TheSuggestionListShowsOnlyWhenAllFourConditionsHold) {
    AppState& state = make();
    state.searchSuggestions.set({{SearchSuggestion::Kind::recent, "a", std::nullopt, "a"}});
    state.isSearchActive.set(true);
    EXPECT_FALSE(state.showsSearchSuggestionList());
    state.showSearchSuggestions.set(true);
    EXPECT_TRUE(state.showsSearchSuggestionList());
    state.searchSuggestionsDismissed.set(true);
    EXPECT_FALSE(state.showsSearchSuggestionList());
}

TEST_F(Preferences, TurningKeepReadMailOffReleasesKeptMessagesAndRebuildsTheListOnce) {
    AppState& state = make();
    model::MailAccount account;
    account.id = UUID::random();
    account.email = "me@example.com";
    account.colorName = "blue";
    state.accountStore().upsertAccount(account);
    state.accounts.set({account});
    state.messageStore().replaceLabels({{UUID::random(), account.id, "INBOX", "INBOX", "system", {}, {}, {}, {}}},
                                       account.id);
    model::MailMessage message;
    message.accountId = account.id;
    message.gmailMessageId = "m1";
    message.gmailThreadId = "t1";
    message.id = model::stableMessageID(account.id, "m1");
    message.labelIds = {"INBOX"};
    message.isUnread = true;
    state.messageStore().upsertMessage(message);

    state.stickyReadMessageIDs.set({UUID::random(), UUID::random()});
    ChangeCounter listed(state.messages);
    ChangeCounter sticky(state.stickyReadMessageIDs);

    state.keepReadMailInUnread.set(false);
    EXPECT_TRUE(state.stickyReadMessageIDs.get().empty());
    EXPECT_EQ(sticky.changed, 1);
    EXPECT_EQ(listed.changed, 1);
    EXPECT_EQ(state.messages.get().size(), 1u);

    state.keepReadMailInUnread.set(true);
    EXPECT_EQ(listed.changed, 1);
    EXPECT_EQ(storedPreferences()["nalvo.keepReadMailInUnread"], true);
}

TEST_F(Preferences, SenderPicturesRefreshOncePerAssignmentAfterTheSetterReturned) {
    AppState& state = make();
    int announced = 0;
    state.signalSenderAvatarsDidChange.connect([&] { ++announced; });

    state.gravatarPictures.set(true);
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(storedPreferences()["nalvo.gravatarPictures"], true);
    scheduler.runPending();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(senderCacheClears, 1);

    state.gravatarPictures.set(true);  // unchanged, still refreshed
    state.domainIconPictures.set(true);
    scheduler.runPending();
    EXPECT_EQ(announced, 3);
    EXPECT_EQ(senderCacheClears, 3);
}

}  // namespace
}  // namespace nalvo::state
