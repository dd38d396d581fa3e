// The preference-backed properties of the state object: reading every key once at
// creation, and the store step and side effects of each setter.

#include "state/AppState.h"
#include "state/PreferenceKeys.h"
#include "state/PreferenceReading.h"

#include "base/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace nalvo::state {

namespace keys = prefkeys;

void AppState::readPreferences() {
    const PreferencesFile& file = *preferences_;
    expandedSidebarAccountIDs.setInitial(prefs::readExpandedSidebarAccountIDs(file));
    expandedSidebarLabelPaths.setInitial(prefs::readTextSet(file, keys::expandedSidebarLabelPaths));
    useWhiteMessageBodyBackground.setInitial(prefs::readBool(file, keys::useWhiteMessageBodyBackground));
    loadInsecureRemoteContent.setInitial(prefs::readBool(file, keys::loadInsecureRemoteContent));
    showSenderPictures.setInitial(prefs::readBoolDefaultOn(file, keys::showSenderPictures));
    gravatarPictures.setInitial(prefs::readBool(file, keys::gravatarPictures));
    domainIconPictures.setInitial(prefs::readBool(file, keys::domainIconPictures));
    showsHeaderDateAge.setInitial(prefs::readBool(file, keys::showsHeaderDateAge));
    pasteAdoptsComposeFont.setInitial(prefs::readBoolDefaultOn(file, keys::pasteAdoptsComposeFont));
    pasteKeepsColors.setInitial(prefs::readBool(file, keys::pasteKeepsColors));
    templates.setInitial(prefs::readTemplates(file));
    templateShortcuts.setInitial(prefs::readBool(file, keys::templateShortcuts));
    markdownShortcuts.setInitial(prefs::readBool(file, keys::markdownShortcuts));
    alwaysShowCcBcc.setInitial(prefs::readBool(file, keys::alwaysShowCcBcc));
    blockTrackers.setInitial(prefs::readBoolDefaultOn(file, keys::blockTrackers));
    showInboxCategories.setInitial(prefs::readBool(file, keys::showInboxCategories));
    showInboxCategoryCounts.setInitial(prefs::readBool(file, keys::showInboxCategoryCounts));
    hiddenInboxCategories.setInitial(prefs::readTextSet(file, keys::hiddenInboxCategories));
    showMessageListFilter.setInitial(prefs::readBool(file, keys::showMessageListFilter));
    profiles.setInitial(prefs::readProfiles(file));
    activeProfileID.setInitial(prefs::readActiveProfileID(file));
    snoozeEnabled.setInitial(prefs::readBool(file, keys::snoozeEnabled));
    showLabelColors.setInitial(prefs::readBool(file, keys::showLabelColors));
    favoriteMailboxKeys.setInitial(prefs::readTextListOrEmpty(file, keys::favoriteMailboxes));
    hiddenSidebarMailboxes.setInitial(prefs::readHiddenSidebarMailboxes(file));
    searchButtonInToolbar.setInitial(prefs::readBool(file, keys::searchButtonInToolbar));
    dropOntoMailboxes.setInitial(prefs::readBoolDefaultOn(file, keys::dropOntoMailboxes));
    refreshOnlySelectedAccount.setInitial(prefs::readBool(file, keys::refreshOnlySelectedAccount));
    suggestRecipientsFromMail.setInitial(prefs::readBoolDefaultOn(file, keys::suggestRecipientsFromMail));
    moveToShowsMailboxes.setInitial(prefs::readBoolDefaultOn(file, keys::moveToShowsMailboxes));
    previewComposeAttachments.setInitial(prefs::readBoolDefaultOn(file, keys::previewComposeAttachments));
    saveAttachmentsToFolder.setInitial(prefs::readBool(file, keys::saveAttachmentsToFolder));
    attachmentSaveFolder.setInitial(prefs::readAttachmentSaveFolder(file, downloadsFolder_));
    keepReadMailInUnread.setInitial(prefs::readBoolDefaultOn(file, keys::keepReadMailInUnread));
    markReadDelay.setInitial(prefs::readInteger(file, keys::markReadDelay));
    readingZoomPercent.setInitial(prefs::readZoomPercent(file, keys::readingZoomPercent));
    composeZoomPercent.setInitial(prefs::readZoomPercent(file, keys::composeZoomPercent));
    collapseEarlierMessages.setInitial(prefs::readBool(file, keys::collapseEarlierMessages));
    showSearchSuggestions.setInitial(prefs::readBool(file, keys::showSearchSuggestions));
    recentSearches.setInitial(prefs::readTextListOrEmpty(file, keys::recentSearches));
    foldQuotedText.setInitial(prefs::readBool(file, keys::foldQuotedText));
    showImageAttachmentPreviews.setInitial(prefs::readBool(file, keys::showImageAttachmentPreviews));
    showMailboxCounts.setInitial(prefs::readBool(file, keys::showMailboxCounts));
    showAccountMailboxes.setInitial(prefs::readBool(file, keys::showAccountMailboxes));
    undoSendDelay.setInitial(prefs::readInteger(file, keys::undoSendDelay));
    keepComposeOpenUntilSent.setInitial(prefs::readBool(file, keys::keepComposeOpenUntilSent));
    sendAndArchiveEnabled.setInitial(prefs::readBool(file, keys::sendAndArchiveEnabled));
    sendAndArchiveIsDefault.setInitial(prefs::readBool(file, keys::sendAndArchiveIsDefault));
    showEmailInSidebar.setInitial(prefs::readBoolDefaultOn(file, keys::showEmailInSidebar));
    threadMessageOrder.setInitial(prefs::readThreadMessageOrder(file));
    mailNotificationsEnabled.setInitial(prefs::readBoolDefaultOn(file, keys::mailNotificationsEnabled));
    mailSoundEnabled.setInitial(prefs::readBoolDefaultOn(file, keys::mailSoundEnabled));
    sentSoundEnabled.setInitial(prefs::readBool(file, keys::sentSoundEnabled));
    hidesDockIcon.setInitial(prefs::readBool(file, keys::hidesDockIcon));
    showsMenuBarIcon.setInitial(prefs::readBoolDefaultOn(file, keys::showsMenuBarIcon));
    messageListFilters.setInitial(prefs::readMessageListFilters(file));
}

void AppState::readLatePreferences() {
    recentCommandIDs.setInitial(prefs::readTextListOrEmpty(*preferences_, keys::recentCommands));
    invitationAnswers.setInitial(prefs::readInvitationAnswers(*preferences_));
}

void AppState::installPreferenceStores() {
    auto storesBool = [this](Property<bool>& property, std::string_view key) {
        property.setStoreStep([this, key](const bool& value) { writePreference(key, value); });
    };
    auto storesInteger = [this](Property<std::int64_t>& property, std::string_view key) {
        property.setStoreStep([this, key](const std::int64_t& value) { writePreference(key, value); });
    };
    auto storesSortedList = [this](Property<std::set<std::string>>& property, std::string_view key) {
        property.setStoreStep(
            [this, key](const std::set<std::string>& value) { writePreference(key, prefs::sortedList(value)); });
    };
    auto storesList = [this](Property<std::vector<std::string>>& property, std::string_view key) {
        property.setStoreStep(
            [this, key](const std::vector<std::string>& value) { writePreference(key, nlohmann::json(value)); });
    };

    expandedSidebarAccountIDs.setStoreStep([this](const std::set<UUID>& value) {
        writePreference(keys::expandedSidebarAccounts, prefs::sortedList(value));
    });
    storesSortedList(expandedSidebarLabelPaths, keys::expandedSidebarLabelPaths);
    storesBool(useWhiteMessageBodyBackground, keys::useWhiteMessageBodyBackground);
    storesBool(loadInsecureRemoteContent, keys::loadInsecureRemoteContent);
    storesBool(showSenderPictures, keys::showSenderPictures);
    gravatarPictures.setStoreStep([this](const bool& value) {
        writePreference(keys::gravatarPictures, value);
        refreshSenderPictures();
    });
    domainIconPictures.setStoreStep([this](const bool& value) {
        writePreference(keys::domainIconPictures, value);
        refreshSenderPictures();
    });
    storesBool(showsHeaderDateAge, keys::showsHeaderDateAge);
    storesBool(pasteAdoptsComposeFont, keys::pasteAdoptsComposeFont);
    storesBool(pasteKeepsColors, keys::pasteKeepsColors);
    templates.setStoreStep([this](const std::vector<MailTemplate>& value) {
        writePreference(keys::templates, MailTemplate::encodeTemplates(value));
    });
    storesBool(templateShortcuts, keys::templateShortcuts);
    storesBool(markdownShortcuts, keys::markdownShortcuts);
    storesBool(alwaysShowCcBcc, keys::alwaysShowCcBcc);
    storesBool(blockTrackers, keys::blockTrackers);
    storesBool(showInboxCategories, keys::showInboxCategories);
    storesBool(showInboxCategoryCounts, keys::showInboxCategoryCounts);
    storesSortedList(hiddenInboxCategories, keys::hiddenInboxCategories);
    storesBool(showMessageListFilter, keys::showMessageListFilter);
    profiles.setStoreStep([this](const std::vector<MailProfile>& value) {
        writePreference(keys::profiles, MailProfile::encodeToJSONString(value));
    });
    activeProfileID.setStoreStep([this](const std::optional<UUID>& value) {
        if (value) {
            writePreference(keys::activeProfile, value->text());
        } else {
            removePreference(keys::activeProfile);
        }
    });
    storesBool(snoozeEnabled, keys::snoozeEnabled);
    storesBool(showLabelColors, keys::showLabelColors);
    storesList(favoriteMailboxKeys, keys::favoriteMailboxes);
    storesSortedList(hiddenSidebarMailboxes, keys::hiddenSidebarMailboxes);
    storesBool(searchButtonInToolbar, keys::searchButtonInToolbar);
    storesBool(dropOntoMailboxes, keys::dropOntoMailboxes);
    storesBool(refreshOnlySelectedAccount, keys::refreshOnlySelectedAccount);
    storesBool(suggestRecipientsFromMail, keys::suggestRecipientsFromMail);
    storesBool(moveToShowsMailboxes, keys::moveToShowsMailboxes);
    storesBool(previewComposeAttachments, keys::previewComposeAttachments);
    storesBool(saveAttachmentsToFolder, keys::saveAttachmentsToFolder);
    attachmentSaveFolder.setStoreStep([this](const std::filesystem::path& value) {
        writePreference(keys::attachmentSaveFolder, value.string());
    });
    keepReadMailInUnread.setStoreStep([this](const bool& value) {
        writePreference(keys::keepReadMailInUnread, value);
        releaseKeptMessages();
    });
    storesInteger(markReadDelay, keys::markReadDelay);
    // Stored unchecked: only reading falls back to 100.
    storesInteger(readingZoomPercent, keys::readingZoomPercent);
    storesInteger(composeZoomPercent, keys::composeZoomPercent);
    storesBool(collapseEarlierMessages, keys::collapseEarlierMessages);
    showSearchSuggestions.setStoreStep([this](const bool& value) {
        writePreference(keys::showSearchSuggestions, value);
        if (!value) clearRecentSearches();
    });
    storesList(recentSearches, keys::recentSearches);
    storesBool(foldQuotedText, keys::foldQuotedText);
    storesBool(showImageAttachmentPreviews, keys::showImageAttachmentPreviews);
    showMailboxCounts.setStoreStep([this](const bool& value) {
        writePreference(keys::showMailboxCounts, value);
        showMailboxCountsChanged();
    });
    showAccountMailboxes.setStoreStep([this](const bool& value) {
        writePreference(keys::showAccountMailboxes, value);
        showAccountMailboxesChanged();
    });
    storesInteger(undoSendDelay, keys::undoSendDelay);
    storesBool(keepComposeOpenUntilSent, keys::keepComposeOpenUntilSent);
    storesBool(sendAndArchiveEnabled, keys::sendAndArchiveEnabled);
    storesBool(sendAndArchiveIsDefault, keys::sendAndArchiveIsDefault);
    storesBool(showEmailInSidebar, keys::showEmailInSidebar);
    threadMessageOrder.setStoreStep([this](const model::ThreadMessageOrder& value) {
        writePreference(keys::threadMessageOrder, std::string(model::storedText(value)));
    });
    storesBool(mailNotificationsEnabled, keys::mailNotificationsEnabled);
    storesBool(mailSoundEnabled, keys::mailSoundEnabled);
    storesBool(sentSoundEnabled, keys::sentSoundEnabled);
    hidesDockIcon.setStoreStep([this](const bool& value) {
        writePreference(keys::hidesDockIcon, value);
        applyDockPolicy();
    });
    showsMenuBarIcon.setStoreStep([this](const bool& value) {
        writePreference(keys::showsMenuBarIcon, value);
        keepApplicationReachable();
    });
    messageListFilters.setStoreStep([this](const std::map<std::string, std::set<MessageListFilter>>& value) {
        writePreference(keys::messageListFilters, prefs::messageListFiltersValue(value));
    });
    storesList(recentCommandIDs, keys::recentCommands);
    invitationAnswers.setStoreStep([this](const std::map<std::string, std::string>& value) {
        writePreference(keys::invitationAnswers, nlohmann::json(value));
    });
}

void AppState::writePreference(std::string_view key, nlohmann::json value) {
    try {
        preferences_->set(key, std::move(value));
    } catch (const std::exception& error) {
        log::error(logCategory, "could not write preference " + std::string(key) + ": " + error.what());
    }
}

void AppState::removePreference(std::string_view key) {
    try {
        preferences_->remove(key);
    } catch (const std::exception& error) {
        log::error(logCategory, "could not remove preference " + std::string(key) + ": " + error.what());
    }
}

void AppState::refreshSenderPictures() {
    // On a later turn, never inside the setter; each assignment clears and posts once.
    scheduler_->post([this, alive = std::weak_ptr<int>(lifetime_)] {
        if (alive.expired()) return;
        if (hooks_.clearSenderPictureCache) hooks_.clearSenderPictureCache();
        signalSenderAvatarsDidChange.emit();
    });
}

void AppState::releaseKeptMessages() {
    if (keepReadMailInUnread.get() || stickyReadMessageIDs.get().empty()) return;
    stickyReadMessageIDs.set({});
    reloadMailbox();
}

void AppState::applyDockPolicy() {
    if (hooks_.applyActivationPolicy) hooks_.applyActivationPolicy();
    if (!hidesDockIcon.get() && hooks_.activateApplication) hooks_.activateApplication();
}

void AppState::keepApplicationReachable() {
    // Without the menu-bar icon a hidden launcher icon would leave no way back in.
    if (!showsMenuBarIcon.get() && hidesDockIcon.get()) hidesDockIcon.set(false);
}

void AppState::clearRecentSearches() {
    recentSearches.set({});
    std::vector<SearchSuggestion> kept;
    std::ranges::copy_if(searchSuggestions.get(), std::back_inserter(kept), [](const SearchSuggestion& suggestion) {
        return suggestion.kind != SearchSuggestion::Kind::recent;
    });
    searchSuggestions.set(std::move(kept));
    highlightedSearchSuggestionIndex.set(std::nullopt);
}

bool AppState::showsSearchSuggestionList() const {
    return showSearchSuggestions.get() && isSearchActive.get() && !searchSuggestionsDismissed.get() &&
           !searchSuggestions.get().empty();
}

}  // namespace nalvo::state
