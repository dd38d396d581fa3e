/*
 * Names the keys under which preferences are stored and lists the zoom percentages on offer, all
 * as compile-time constants. The key texts are part of the stored format: after a change, a value
 * saved under the old text is no longer found and the preference reads as its default.
 * PreferenceTable.h spells the keys as literals beside each property, default, reader and stored
 * form, so a renamed key has to change in both places.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The "nalvo." keys of the preferences file that the state object reads and writes.
namespace nalvo::state::prefkeys {

// Stored as an ascending list of UUID texts; on reading, entries that do not parse are skipped and
// the others kept.
inline constexpr std::string_view expandedSidebarAccounts = "nalvo.sidebar.expandedAccounts";
inline constexpr std::string_view expandedSidebarLabelPaths = "nalvo.sidebar.expandedLabelPaths";
inline constexpr std::string_view useWhiteMessageBodyBackground = "nalvo.useWhiteMessageBodyBackground";
inline constexpr std::string_view loadInsecureRemoteContent = "nalvo.loadInsecureRemoteContent";
// On by default, so only a stored boolean false turns it off; a stored 0 still reads as on.
inline constexpr std::string_view showSenderPictures = "nalvo.showSenderPictures";
inline constexpr std::string_view gravatarPictures = "nalvo.gravatarPictures";
inline constexpr std::string_view domainIconPictures = "nalvo.domainIconPictures";
inline constexpr std::string_view showsHeaderDateAge = "nalvo.showsHeaderDateAge";
inline constexpr std::string_view pasteAdoptsComposeFont = "nalvo.pasteAdoptsComposeFont";
inline constexpr std::string_view pasteKeepsColors = "nalvo.pasteKeepsColors";
// The whole list is one text that itself holds JSON, not a JSON array, so readTextList would not
// accept it.
inline constexpr std::string_view templates = "nalvo.templates";
inline constexpr std::string_view templateShortcuts = "nalvo.templateShortcuts";
inline constexpr std::string_view markdownShortcuts = "nalvo.markdownShortcuts";
inline constexpr std::string_view alwaysShowCcBcc = "nalvo.alwaysShowCcBcc";
inline constexpr std::string_view blockTrackers = "nalvo.blockTrackers";
inline constexpr std::string_view showInboxCategories = "nalvo.showInboxCategories";
inline constexpr std::string_view showInboxCategoryCounts = "nalvo.showInboxCategoryCounts";
inline constexpr std::string_view hiddenInboxCategories = "nalvo.hiddenInboxCategories";
inline constexpr std::string_view showMessageListFilter = "nalvo.showMessageListFilter";
inline constexpr std::string_view profiles = "nalvo.profiles";
// Absent while no profile is active, because storing an empty optional removes the key.
inline constexpr std::string_view activeProfile = "nalvo.activeProfile";
inline constexpr std::string_view snoozeEnabled = "nalvo.snoozeEnabled";
inline constexpr std::string_view showLabelColors = "nalvo.showLabelColors";
// A list whose order is kept, unlike the hidden mailboxes below, which are read into a set and
// written back sorted.
inline constexpr std::string_view favoriteMailboxes = "nalvo.favoriteMailboxes";
// An empty list is not the same as an absent key: the first hides nothing, the second gives the
// default hidden mailboxes.
inline constexpr std::string_view hiddenSidebarMailboxes = "nalvo.hiddenSidebarMailboxes";
inline constexpr std::string_view searchButtonInToolbar = "nalvo.searchButtonInToolbar";
inline constexpr std::string_view dropOntoMailboxes = "nalvo.dropOntoMailboxes";
inline constexpr std::string_view refreshOnlySelectedAccount = "nalvo.refreshOnlySelectedAccount";
inline constexpr std::string_view suggestRecipientsFromMail = "nalvo.suggestRecipientsFromMail";
inline constexpr std::string_view moveToShowsMailboxes = "nalvo.moveToShowsMailboxes";
inline constexpr std::string_view previewComposeAttachments = "nalvo.previewComposeAttachments";
inline constexpr std::string_view saveAttachmentsToFolder = "nalvo.saveAttachmentsToFolder";
// While absent, it reads as the folder handed to the preference table, which depends on the
// machine.
inline constexpr std::string_view attachmentSaveFolder = "nalvo.attachmentSaveFolder";
inline constexpr std::string_view keepReadMailInUnread = "nalvo.keepReadMailInUnread";
// Read as a whole number without a range check: 2.9 gives 2, and the text "5" gives 5.
inline constexpr std::string_view markReadDelay = "nalvo.markReadDelay";
// A stored percentage that is not one of the zoom levels, such as 115, reads as 100.
inline constexpr std::string_view readingZoomPercent = "nalvo.readingZoomPercent";
inline constexpr std::string_view composeZoomPercent = "nalvo.composeZoomPercent";
inline constexpr std::string_view collapseEarlierMessages = "nalvo.collapseEarlierMessages";
inline constexpr std::string_view showSearchSuggestions = "nalvo.showSearchSuggestions";
// Turning showSearchSuggestions off also asks for the recent searches to be cleared.
inline constexpr std::string_view recentSearches = "nalvo.recentSearches";
inline constexpr std::string_view foldQuotedText = "nalvo.foldQuotedText";
inline constexpr std::string_view showImageAttachmentPreviews = "nalvo.showImageAttachmentPreviews";
inline constexpr std::string_view showMailboxCounts = "nalvo.showMailboxCounts";
inline constexpr std::string_view showAccountMailboxes = "nalvo.showAccountMailboxes";
inline constexpr std::string_view undoSendDelay = "nalvo.undoSendDelay";
inline constexpr std::string_view keepComposeOpenUntilSent = "nalvo.keepComposeOpenUntilSent";
inline constexpr std::string_view sendAndArchiveEnabled = "nalvo.sendAndArchiveEnabled";
inline constexpr std::string_view sendAndArchiveIsDefault = "nalvo.sendAndArchiveIsDefault";
inline constexpr std::string_view showEmailInSidebar = "nalvo.showEmailInSidebar";
inline constexpr std::string_view threadMessageOrder = "nalvo.threadMessageOrder";
inline constexpr std::string_view mailNotificationsEnabled = "nalvo.mailNotificationsEnabled";
inline constexpr std::string_view mailSoundEnabled = "nalvo.mailSoundEnabled";
inline constexpr std::string_view sentSoundEnabled = "nalvo.sentSoundEnabled";
inline constexpr std::string_view hidesDockIcon = "nalvo.hidesDockIcon";
inline constexpr std::string_view showsMenuBarIcon = "nalvo.showsMenuBarIcon";
// An object from mailbox key to a list of filter names; one entry that is not a list of texts
// makes the whole value read as the default.
inline constexpr std::string_view messageListFilters = "nalvo.messageListFilters";
inline constexpr std::string_view connectedAccounts = "nalvo.connectedAccounts";  // legacy, never written
inline constexpr std::string_view recentCommands = "nalvo.recentCommands";
inline constexpr std::string_view invitationAnswers = "nalvo.invitationAnswers";

}  // namespace nalvo::state::prefkeys

namespace nalvo::state {

// Zoom percentages for reading and composing, smallest first; 100 is normal size.
inline constexpr std::array<std::int64_t, 8> zoomLevels = {80, 90, 100, 110, 125, 150, 175, 200};

}  // namespace nalvo::state
