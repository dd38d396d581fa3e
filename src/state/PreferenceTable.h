/*
 * Describes every preference as data, so that code which loads, stores or checks them can run over
 * one list. PreferenceTable::forEach builds one typed Preference after another and passes each to
 * the visitor, which combines the member pointer with a PreferencesState, reads through the
 * entry's reader and writes through its store function. Small local helpers build the switches and
 * numbers, while other kinds of value are spelled out. The reader and store function of an entry
 * must agree on the JSON form, or a saved value falls back to the default at the next start.
 */
#pragma once

#include "state/AppState.h"
#include "state/PreferenceReading.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace nalvo::state {

// One preference of the state object: its key in the preferences file, the property it
// fills, what an absent key reads as, how a stored value is read, its stored form and
// what an assignment does besides storing.
template <class T>
struct Preference {
    using Value = T;

    // A view, not a copy: forEach passes string literals, which live as long as the program, so a
    // visitor may keep the key after the call.
    std::string_view key;
    // A pointer to member names the property without tying the entry to an object; the visitor
    // supplies the PreferencesState.
    Property<T> PreferencesState::*property;
    // Held by value, so the entry stays valid even after the argument it was built from is gone.
    T defaultValue;
    // The default is taken by const reference for every T, even bool and integers, so that one
    // pointer type fits all readers; a reader taking a plain bool would not convert to it.
    T (*read)(const PreferencesFile&, std::string_view key, const T& defaultValue);
    // None removes the key.
    std::optional<nlohmann::json> (*stored)(const T&);
    // Runs on every assignment, after the value was stored.
    void (*sideEffect)(AppState&) = nullptr;
};

// Every preference, in the order of the properties. Reading at creation, the store
// steps and the preference test all walk this one table.
struct PreferenceTable {
    // Calls `visit` with each Preference<T> in turn. `downloadsFolder` is the default of
    // the attachment folder (it depends on the machine).
    template <class Visit>
    static void forEach(const std::filesystem::path& downloadsFolder, Visit&& visit);
};

// The entries differ in type, so the visitor must be callable with Preference<T> for each T used
// here, for instance a generic lambda. It is called many times and therefore never forwarded as an
// rvalue. Entries are temporaries: a visitor that needs one later must copy it.
template <class Visit>
void PreferenceTable::forEach(const std::filesystem::path& downloadsFolder, Visit&& visit) {
    using namespace prefs;
    using Texts = std::vector<std::string>;
    using TextSet = std::set<std::string>;
    using Filters = std::map<std::string, std::set<MessageListFilter>>;
    using Dictionary = std::map<std::string, std::string>;
    using Path = std::filesystem::path;
    // Besides being the value for an absent key, defaultValue selects how readSwitch treats odd
    // stored values, so changing a default from false to true also changes what a stored 0 or text
    // means.
    const auto onOff = [&](std::string_view key, Property<bool> PreferencesState::*property, bool defaultValue,
                           void (*sideEffect)(AppState&) = nullptr) {
        visit(Preference<bool>{key, property, defaultValue, readSwitch, storeAsIs<bool>, sideEffect});
    };
    // The reader is a parameter because plain numbers and zoom percentages differ only there; both
    // are stored as they are. Numbers get no side effect.
    const auto number = [&](std::string_view key, Property<std::int64_t> PreferencesState::*property,
                            std::int64_t defaultValue, auto read) {
        visit(Preference<std::int64_t>{key, property, defaultValue, read, storeAsIs<std::int64_t>});
    };
    // It captures nothing, so it converts to the plain function pointer in Preference; a lambda
    // with a capture would not compile here.
    const auto refreshSenderPictures = [](AppState& state) { state.refreshSenderPictures(); };

    // The empty default means that no account is expanded until the user's choice has been stored.
    visit(Preference<std::set<UUID>>{"nalvo.sidebar.expandedAccounts", &PreferencesState::expandedSidebarAccountIDs, {},
                                     readUUIDSet, storeSortedUUIDs});
    visit(Preference<TextSet>{"nalvo.sidebar.expandedLabelPaths", &PreferencesState::expandedSidebarLabelPaths, {},
                              readTextSet, storeSortedTexts});
    onOff("nalvo.useWhiteMessageBodyBackground", &PreferencesState::useWhiteMessageBodyBackground, false);
    onOff("nalvo.loadInsecureRemoteContent", &PreferencesState::loadInsecureRemoteContent, false);
    onOff("nalvo.showSenderPictures", &PreferencesState::showSenderPictures, true);
    // The refresh follows each assignment, whether the switch goes on or off; the next entry
    // shares it.
    onOff("nalvo.gravatarPictures", &PreferencesState::gravatarPictures, false, refreshSenderPictures);
    onOff("nalvo.domainIconPictures", &PreferencesState::domainIconPictures, false, refreshSenderPictures);
    onOff("nalvo.showsHeaderDateAge", &PreferencesState::showsHeaderDateAge, false);
    onOff("nalvo.pasteAdoptsComposeFont", &PreferencesState::pasteAdoptsComposeFont, true);
    onOff("nalvo.pasteKeepsColors", &PreferencesState::pasteKeepsColors, false);
    // Stored as one text with JSON inside, so both functions have to be replaced together if the
    // form changes.
    visit(Preference<std::vector<MailTemplate>>{"nalvo.templates", &PreferencesState::templates, {}, readTemplates,
                                                storeTemplates});
    onOff("nalvo.templateShortcuts", &PreferencesState::templateShortcuts, false);
    onOff("nalvo.markdownShortcuts", &PreferencesState::markdownShortcuts, false);
    onOff("nalvo.alwaysShowCcBcc", &PreferencesState::alwaysShowCcBcc, false);
    onOff("nalvo.blockTrackers", &PreferencesState::blockTrackers, true);
    onOff("nalvo.showInboxCategories", &PreferencesState::showInboxCategories, false);
    onOff("nalvo.showInboxCategoryCounts", &PreferencesState::showInboxCategoryCounts, false);
    // Order carries no meaning for this value, so it is a set: duplicates in the file collapse and
    // the list is written back sorted.
    visit(Preference<TextSet>{"nalvo.hiddenInboxCategories", &PreferencesState::hiddenInboxCategories, {}, readTextSet,
                              storeSortedTexts});
    onOff("nalvo.showMessageListFilter", &PreferencesState::showMessageListFilter, false);
    visit(Preference<std::vector<MailProfile>>{"nalvo.profiles", &PreferencesState::profiles, {}, readProfiles,
                                               storeProfiles});
    // The only entry whose store function can give none: clearing the active profile removes the
    // key, and the absent key then reads as nullopt again.
    visit(Preference<std::optional<UUID>>{"nalvo.activeProfile", &PreferencesState::activeProfileID, std::nullopt, readUUID,
                                          storeUUID});
    onOff("nalvo.snoozeEnabled", &PreferencesState::snoozeEnabled, false);
    onOff("nalvo.showLabelColors", &PreferencesState::showLabelColors, false);
    // A list and not a set, because the order of the favorites is kept both when reading and when
    // storing.
    visit(Preference<Texts>{"nalvo.favoriteMailboxes", &PreferencesState::favoriteMailboxKeys, {}, readTextList,
                            storeAsIs<Texts>});
    // A stored list is kept as it is, even empty.
    visit(Preference<TextSet>{"nalvo.hiddenSidebarMailboxes", &PreferencesState::hiddenSidebarMailboxes,
                              defaultHiddenSidebarMailboxes(), readTextSet, storeSortedTexts});
    onOff("nalvo.searchButtonInToolbar", &PreferencesState::searchButtonInToolbar, false);
    onOff("nalvo.dropOntoMailboxes", &PreferencesState::dropOntoMailboxes, true);
    onOff("nalvo.refreshOnlySelectedAccount", &PreferencesState::refreshOnlySelectedAccount, false);
    onOff("nalvo.suggestRecipientsFromMail", &PreferencesState::suggestRecipientsFromMail, true);
    onOff("nalvo.moveToShowsMailboxes", &PreferencesState::moveToShowsMailboxes, true);
    onOff("nalvo.previewComposeAttachments", &PreferencesState::previewComposeAttachments, true);
    onOff("nalvo.saveAttachmentsToFolder", &PreferencesState::saveAttachmentsToFolder, false);
    // The default is never written.
    visit(Preference<Path>{"nalvo.attachmentSaveFolder", &PreferencesState::attachmentSaveFolder, downloadsFolder, readPath,
                           storePath});
    // The side effect does not look at the new value, so kept messages are released when the
    // switch is turned on as well as when it is turned off.
    onOff("nalvo.keepReadMailInUnread", &PreferencesState::keepReadMailInUnread, true,
          [](AppState& state) { state.releaseKeptMessages(); });
    // Neither reading nor storing limits the range; a negative number in the file reaches the
    // property unchanged, so code using the delay has to expect one.
    number("nalvo.markReadDelay", &PreferencesState::markReadDelay, 0, readInteger);
    // Stored unchecked: only reading falls back to 100.
    number("nalvo.readingZoomPercent", &PreferencesState::readingZoomPercent, 100, readZoomPercent);
    // Follows the same rule as the reading zoom: an assigned 115 is stored, but reads as 100 at
    // the next start.
    number("nalvo.composeZoomPercent", &PreferencesState::composeZoomPercent, 100, readZoomPercent);
    onOff("nalvo.collapseEarlierMessages", &PreferencesState::collapseEarlierMessages, false);
    // Side effects receive no value, so this one reads the property back and therefore depends on
    // running after the assignment. Turning the switch on leaves the recent searches alone.
    onOff("nalvo.showSearchSuggestions", &PreferencesState::showSearchSuggestions, false, [](AppState& state) {
        if (!state.preferences().showSearchSuggestions.get()) state.search().clearRecentSearches();
    });
    // Kept as a list so that the order of the searches survives storing.
    visit(Preference<Texts>{"nalvo.recentSearches", &PreferencesState::recentSearches, {}, readTextList, storeAsIs<Texts>});
    onOff("nalvo.foldQuotedText", &PreferencesState::foldQuotedText, false);
    onOff("nalvo.showImageAttachmentPreviews", &PreferencesState::showImageAttachmentPreviews, false);
    onOff("nalvo.showMailboxCounts", &PreferencesState::showMailboxCounts, false,
          [](AppState& state) { state.showMailboxCountsChanged(); });
    onOff("nalvo.showAccountMailboxes", &PreferencesState::showAccountMailboxes, false,
          [](AppState& state) { state.showAccountMailboxesChanged(); });
    // As with markReadDelay, any whole number is accepted; absent or unconvertible values give 0.
    number("nalvo.undoSendDelay", &PreferencesState::undoSendDelay, 0, readInteger);
    onOff("nalvo.keepComposeOpenUntilSent", &PreferencesState::keepComposeOpenUntilSent, false);
    onOff("nalvo.sendAndArchiveEnabled", &PreferencesState::sendAndArchiveEnabled, false);
    onOff("nalvo.sendAndArchiveIsDefault", &PreferencesState::sendAndArchiveIsDefault, false);
    onOff("nalvo.showEmailInSidebar", &PreferencesState::showEmailInSidebar, true);
    // Stored by name instead of by enum number, so reordering the enumerators leaves saved values
    // intact, while changing a stored name makes them read as newestFirst.
    visit(Preference<model::ThreadMessageOrder>{"nalvo.threadMessageOrder", &PreferencesState::threadMessageOrder,
                                                model::ThreadMessageOrder::newestFirst, readThreadMessageOrder,
                                                storeThreadMessageOrder});
    onOff("nalvo.mailNotificationsEnabled", &PreferencesState::mailNotificationsEnabled, true);
    onOff("nalvo.mailSoundEnabled", &PreferencesState::mailSoundEnabled, true);
    onOff("nalvo.sentSoundEnabled", &PreferencesState::sentSoundEnabled, false);
    onOff("nalvo.hidesDockIcon", &PreferencesState::hidesDockIcon, false, [](AppState& state) { state.applyDockPolicy(); });
    onOff("nalvo.showsMenuBarIcon", &PreferencesState::showsMenuBarIcon, true,
          [](AppState& state) { state.keepApplicationReachable(); });
    // Reading drops mailboxes without a known filter, so an entry stored with an empty set is gone
    // after the next load.
    visit(Preference<Filters>{"nalvo.messageListFilters", &PreferencesState::messageListFilters, {}, readMessageListFilters,
                              storeMessageListFilters});
    // The order matters: filterPaletteCommands lists recent commands in the order of the ids it is
    // given and passes over ids that no longer have a command.
    visit(Preference<Texts>{"nalvo.recentCommands", &PreferencesState::recentCommandIDs, {}, readTextList, storeAsIs<Texts>});
    // A map of texts becomes a JSON object, the form readTextDictionary expects; a single value in
    // it that is not a text makes the whole dictionary read as empty.
    visit(Preference<Dictionary>{"nalvo.invitationAnswers", &PreferencesState::invitationAnswers, {}, readTextDictionary,
                                 storeAsIs<Dictionary>});
}

}  // namespace nalvo::state
