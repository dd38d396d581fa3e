/*
 * Holds the user's settings as observable values, each starting from the default written here. A
 * change goes through Property::set, which compares, stores, runs the store step if one is
 * installed and announces only a value that differs. Several members are read by the other state
 * classes: profiles and activeProfileID together decide which accounts ProfilesState shows, and
 * ReadingState's invitation answers are kept in a map here.
 */
#pragma once

#include "base/UUID.h"
#include "model/ThreadMessageOrder.h"
#include "state/MailProfile.h"
#include "state/MailTemplate.h"
#include "state/MessageListFilter.h"
#include "state/Property.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nalvo::state {

// The user's stored preferences. Each property is backed by its "nalvo." key
// (PreferenceTable): read once when the state object is built, written on every
// assignment, with the side effects the table names. Main thread only.
class PreferencesState {
public:
    // Leaves only the defaults below in place. No store step is installed yet, so until the owner
    // adds them an assignment changes memory and writes nothing.
    PreferencesState() = default;
    // Observers connect to the signals inside these very members, and Property itself cannot be
    // copied.
    PreferencesState(const PreferencesState&) = delete;
    PreferencesState& operator=(const PreferencesState&) = delete;

    // How a settings control changes one of the properties below: stored, with its
    // side effects, like any assignment (also when the value is the same).
    template <class T>
    void assign(Property<T> PreferencesState::*property, T value) {
        (this->*property).set(std::move(value));
    }

    // In this and the other sets only membership counts: inserting an id twice changes nothing,
    // and two sets filled in a different order compare equal.
    Property<std::set<UUID>> expandedSidebarAccountIDs;
    Property<std::set<std::string>> expandedSidebarLabelPaths;
    Property<bool> useWhiteMessageBodyBackground{false};
    Property<bool> loadInsecureRemoteContent{false};
    Property<bool> showSenderPictures{true};
    Property<bool> gravatarPictures{false};
    Property<bool> domainIconPictures{false};
    Property<bool> showsHeaderDateAge{false};
    Property<bool> pasteAdoptsComposeFont{true};
    Property<bool> pasteKeepsColors{false};
    Property<std::vector<MailTemplate>> templates;
    Property<bool> templateShortcuts{false};
    Property<bool> markdownShortcuts{false};
    Property<bool> alwaysShowCcBcc{false};
    Property<bool> blockTrackers{true};
    Property<bool> showInboxCategories{false};
    Property<bool> showInboxCategoryCounts{false};
    Property<std::set<std::string>> hiddenInboxCategories;
    Property<bool> showMessageListFilter{false};
    // List order is part of the value, so a reordered list counts as a change. Lookup by id in
    // ProfilesState::activeProfile() takes the first match.
    Property<std::vector<MailProfile>> profiles;
    // Empty means that all accounts are shown. An id that matches no entry of `profiles` also
    // shows all accounts, until saveProfiles() clears it. Change it through
    // ProfilesState::setActiveProfileID, which also applies the choice to the mailbox view.
    Property<std::optional<UUID>> activeProfileID;
    Property<bool> snoozeEnabled{false};
    Property<bool> showLabelColors{false};
    Property<std::vector<std::string>> favoriteMailboxKeys;
    Property<std::set<std::string>> hiddenSidebarMailboxes;
    Property<bool> searchButtonInToolbar{false};
    Property<bool> dropOntoMailboxes{true};
    Property<bool> refreshOnlySelectedAccount{false};
    Property<bool> suggestRecipientsFromMail{true};
    Property<bool> moveToShowsMailboxes{true};
    Property<bool> previewComposeAttachments{true};
    Property<bool> saveAttachmentsToFolder{false};
    // Starts as an empty path, which names no folder.
    Property<std::filesystem::path> attachmentSaveFolder;
    Property<bool> keepReadMailInUnread{true};
    Property<std::int64_t> markReadDelay{0};
    // Whole percent, so 100 is the natural size and 125 a quarter larger. Nothing in this class
    // limits the range.
    Property<std::int64_t> readingZoomPercent{100};
    Property<std::int64_t> composeZoomPercent{100};
    Property<bool> collapseEarlierMessages{false};
    Property<bool> showSearchSuggestions{false};
    Property<std::vector<std::string>> recentSearches;
    Property<bool> foldQuotedText{false};
    Property<bool> showImageAttachmentPreviews{false};
    Property<bool> showMailboxCounts{false};
    Property<bool> showAccountMailboxes{false};
    Property<std::int64_t> undoSendDelay{0};
    Property<bool> keepComposeOpenUntilSent{false};
    Property<bool> sendAndArchiveEnabled{false};
    Property<bool> sendAndArchiveIsDefault{false};
    Property<bool> showEmailInSidebar{true};
    Property<model::ThreadMessageOrder> threadMessageOrder{model::ThreadMessageOrder::newestFirst};
    Property<bool> mailNotificationsEnabled{true};
    Property<bool> mailSoundEnabled{true};
    Property<bool> sentSoundEnabled{false};
    Property<bool> hidesDockIcon{false};
    Property<bool> showsMenuBarIcon{true};
    // The inner std::set needs MessageListFilter to be ordered, and the change test in Property
    // needs it to have ==. A key with an empty set differs from a missing key, so adding one is
    // announced as a change.
    Property<std::map<std::string, std::set<MessageListFilter>>> messageListFilters;
    Property<std::vector<std::string>> recentCommandIDs;
    // Keyed by ReadingState::invitationAnswerKey, "<ACCOUNT-UUID>|<uid>", so the same invitation
    // received in two accounts has two separate entries.
    Property<std::map<std::string, std::string>> invitationAnswers;
};

}  // namespace nalvo::state
