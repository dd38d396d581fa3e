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

    std::string_view key;
    Property<T> AppState::*property;
    T defaultValue;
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

template <class Visit>
void PreferenceTable::forEach(const std::filesystem::path& downloadsFolder, Visit&& visit) {
    using namespace prefs;
    using Texts = std::vector<std::string>;
    using TextSet = std::set<std::string>;
    using Filters = std::map<std::string, std::set<MessageListFilter>>;
    using Dictionary = std::map<std::string, std::string>;
    using Path = std::filesystem::path;
    const auto onOff = [&](std::string_view key, Property<bool> AppState::*property, bool defaultValue,
                           void (*sideEffect)(AppState&) = nullptr) {
        visit(Preference<bool>{key, property, defaultValue, readSwitch, storeAsIs<bool>, sideEffect});
    };
    const auto number = [&](std::string_view key, Property<std::int64_t> AppState::*property,
                            std::int64_t defaultValue, auto read) {
        visit(Preference<std::int64_t>{key, property, defaultValue, read, storeAsIs<std::int64_t>});
    };
    const auto refreshSenderPictures = [](AppState& state) { state.refreshSenderPictures(); };

    visit(Preference<std::set<UUID>>{"nalvo.sidebar.expandedAccounts", &AppState::expandedSidebarAccountIDs, {},
                                     readUUIDSet, storeSortedUUIDs});
    visit(Preference<TextSet>{"nalvo.sidebar.expandedLabelPaths", &AppState::expandedSidebarLabelPaths, {},
                              readTextSet, storeSortedTexts});
    onOff("nalvo.useWhiteMessageBodyBackground", &AppState::useWhiteMessageBodyBackground, false);
    onOff("nalvo.loadInsecureRemoteContent", &AppState::loadInsecureRemoteContent, false);
    onOff("nalvo.showSenderPictures", &AppState::showSenderPictures, true);
    onOff("nalvo.gravatarPictures", &AppState::gravatarPictures, false, refreshSenderPictures);
    onOff("nalvo.domainIconPictures", &AppState::domainIconPictures, false, refreshSenderPictures);
    onOff("nalvo.showsHeaderDateAge", &AppState::showsHeaderDateAge, false);
    onOff("nalvo.pasteAdoptsComposeFont", &AppState::pasteAdoptsComposeFont, true);
    onOff("nalvo.pasteKeepsColors", &AppState::pasteKeepsColors, false);
    visit(Preference<std::vector<MailTemplate>>{"nalvo.templates", &AppState::templates, {}, readTemplates,
                                                storeTemplates});
    onOff("nalvo.templateShortcuts", &AppState::templateShortcuts, false);
    onOff("nalvo.markdownShortcuts", &AppState::markdownShortcuts, false);
    onOff("nalvo.alwaysShowCcBcc", &AppState::alwaysShowCcBcc, false);
    onOff("nalvo.blockTrackers", &AppState::blockTrackers, true);
    onOff("nalvo.showInboxCategories", &AppState::showInboxCategories, false);
    onOff("nalvo.showInboxCategoryCounts", &AppState::showInboxCategoryCounts, false);
    visit(Preference<TextSet>{"nalvo.hiddenInboxCategories", &AppState::hiddenInboxCategories, {}, readTextSet,
                              storeSortedTexts});
    onOff("nalvo.showMessageListFilter", &AppState::showMessageListFilter, false);
    visit(Preference<std::vector<MailProfile>>{"nalvo.profiles", &AppState::profiles, {}, readProfiles,
                                               storeProfiles});
    visit(Preference<std::optional<UUID>>{"nalvo.activeProfile", &AppState::activeProfileID, std::nullopt, readUUID,
                                          storeUUID});
    onOff("nalvo.snoozeEnabled", &AppState::snoozeEnabled, false);
    onOff("nalvo.showLabelColors", &AppState::showLabelColors, false);
    visit(Preference<Texts>{"nalvo.favoriteMailboxes", &AppState::favoriteMailboxKeys, {}, readTextList,
                            storeAsIs<Texts>});
    // A stored list is kept as it is, even empty.
    visit(Preference<TextSet>{"nalvo.hiddenSidebarMailboxes", &AppState::hiddenSidebarMailboxes,
                              defaultHiddenSidebarMailboxes(), readTextSet, storeSortedTexts});
    onOff("nalvo.searchButtonInToolbar", &AppState::searchButtonInToolbar, false);
    onOff("nalvo.dropOntoMailboxes", &AppState::dropOntoMailboxes, true);
    onOff("nalvo.refreshOnlySelectedAccount", &AppState::refreshOnlySelectedAccount, false);
    onOff("nalvo.suggestRecipientsFromMail", &AppState::suggestRecipientsFromMail, true);
    onOff("nalvo.moveToShowsMailboxes", &AppState::moveToShowsMailboxes, true);
    onOff("nalvo.previewComposeAttachments", &AppState::previewComposeAttachments, true);
    onOff("nalvo.saveAttachmentsToFolder", &AppState::saveAttachmentsToFolder, false);
    // The default is never written.
    visit(Preference<Path>{"nalvo.attachmentSaveFolder", &AppState::attachmentSaveFolder, downloadsFolder, readPath,
                           storePath});
    onOff("nalvo.keepReadMailInUnread", &AppState::keepReadMailInUnread, true,
          [](AppState& state) { state.releaseKeptMessages(); });
    number("nalvo.markReadDelay", &AppState::markReadDelay, 0, readInteger);
    // Stored unchecked: only reading falls back to 100.
    number("nalvo.readingZoomPercent", &AppState::readingZoomPercent, 100, readZoomPercent);
    number("nalvo.composeZoomPercent", &AppState::composeZoomPercent, 100, readZoomPercent);
    onOff("nalvo.collapseEarlierMessages", &AppState::collapseEarlierMessages, false);
    onOff("nalvo.showSearchSuggestions", &AppState::showSearchSuggestions, false, [](AppState& state) {
        if (!state.showSearchSuggestions.get()) state.clearRecentSearches();
    });
    visit(Preference<Texts>{"nalvo.recentSearches", &AppState::recentSearches, {}, readTextList, storeAsIs<Texts>});
    onOff("nalvo.foldQuotedText", &AppState::foldQuotedText, false);
    onOff("nalvo.showImageAttachmentPreviews", &AppState::showImageAttachmentPreviews, false);
    onOff("nalvo.showMailboxCounts", &AppState::showMailboxCounts, false,
          [](AppState& state) { state.showMailboxCountsChanged(); });
    onOff("nalvo.showAccountMailboxes", &AppState::showAccountMailboxes, false,
          [](AppState& state) { state.showAccountMailboxesChanged(); });
    number("nalvo.undoSendDelay", &AppState::undoSendDelay, 0, readInteger);
    onOff("nalvo.keepComposeOpenUntilSent", &AppState::keepComposeOpenUntilSent, false);
    onOff("nalvo.sendAndArchiveEnabled", &AppState::sendAndArchiveEnabled, false);
    onOff("nalvo.sendAndArchiveIsDefault", &AppState::sendAndArchiveIsDefault, false);
    onOff("nalvo.showEmailInSidebar", &AppState::showEmailInSidebar, true);
    visit(Preference<model::ThreadMessageOrder>{"nalvo.threadMessageOrder", &AppState::threadMessageOrder,
                                                model::ThreadMessageOrder::newestFirst, readThreadMessageOrder,
                                                storeThreadMessageOrder});
    onOff("nalvo.mailNotificationsEnabled", &AppState::mailNotificationsEnabled, true);
    onOff("nalvo.mailSoundEnabled", &AppState::mailSoundEnabled, true);
    onOff("nalvo.sentSoundEnabled", &AppState::sentSoundEnabled, false);
    onOff("nalvo.hidesDockIcon", &AppState::hidesDockIcon, false, [](AppState& state) { state.applyDockPolicy(); });
    onOff("nalvo.showsMenuBarIcon", &AppState::showsMenuBarIcon, true,
          [](AppState& state) { state.keepApplicationReachable(); });
    visit(Preference<Filters>{"nalvo.messageListFilters", &AppState::messageListFilters, {}, readMessageListFilters,
                              storeMessageListFilters});
    visit(Preference<Texts>{"nalvo.recentCommands", &AppState::recentCommandIDs, {}, readTextList, storeAsIs<Texts>});
    visit(Preference<Dictionary>{"nalvo.invitationAnswers", &AppState::invitationAnswers, {}, readTextDictionary,
                                 storeAsIs<Dictionary>});
}

}  // namespace nalvo::state
