#pragma once

#include "base/Folders.h"
#include "calendar/CalendarInvite.h"
#include "calendar/InvitationReply.h"
#include "base/Instant.h"
#include "base/PreferencesFile.h"
#include "base/Scheduler.h"
#include "base/SharedTask.h"
#include "base/Task.h"
#include "base/TaskHandle.h"
#include "base/UUID.h"
#include "gmail/GmailAPIClient.h"
#include "gmail/GoogleAuthService.h"
#include "gmail/HTTPClient.h"
#include "gmail/SignInClient.h"
#include "gmail/TokenStore.h"
#include "gmail/MessageMetadata.h"
#include "gmail/UserFacingError.h"
#include "model/MailAttachment.h"
#include "model/MailMessageBody.h"
#include "model/ParsedAttachmentInfo.h"
#include "model/AccountMailboxCounts.h"
#include "model/MailAccount.h"
#include "model/MailAttachment.h"
#include "model/MailLabel.h"
#include "model/MailMessage.h"
#include "model/MailThread.h"
#include "model/MailboxSelection.h"
#include "model/MailtoLink.h"
#include "model/ParsedAttachmentInfo.h"
#include "model/ComposeAttachment.h"
#include "compose/MIMEMessage.h"
#include "model/Snooze.h"
#include "model/ThreadMessageOrder.h"
#include "state/AddressBook.h"
#include "state/ChangeKey.h"
#include "state/CommandPanelItem.h"
#include "state/ComposeDraft.h"
#include "state/ComposeState.h"
#include "state/FinishedPendingSend.h"
#include "state/InboxCategory.h"
#include "state/LabelPickerRequest.h"
#include "state/MailColumnFocus.h"
#include "state/MailProfile.h"
#include "state/MailTemplate.h"
#include "state/MessageLinkPayloads.h"
#include "state/MessageListFilter.h"
#include "state/MoveToMailbox.h"
#include "state/PaletteCommand.h"
#include "state/PendingSend.h"
#include "state/PreferencesState.h"
#include "state/InvitationCalendar.h"
#include "state/SenderPictures.h"
#include "state/StatusLine.h"
#include "state/TemplateList.h"
#include "state/Property.h"
#include "state/SearchPanelMode.h"
#include "state/SearchPanelRows.h"
#include "state/SearchSuggestion.h"
#include "state/SettingsSection.h"
#include "state/TaskProperty.h"
#include "state/UndoableChange.h"
#include "store/AccountStore.h"
#include "store/Database.h"
#include "store/DatabaseError.h"
#include "store/MessageStore.h"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <array>
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::sync {
struct MailboxSyncResult;
class SyncService;
}  // namespace nalvo::sync

namespace nalvo::state {

// The one application-state object: everything the windows show, every
// long-running task the program started, every user preference, and the services
// that reach the database and Gmail. Created once, lives until the process ends.
//
// Main thread only. Every observed property is a Property: an assignment that
// does not change the value announces nothing; an in-place edit of a collection
// and a raised token always announce; task handles compare by task identity.
// Preference-backed properties write their "nalvo." key on every assignment.
//
// Its operations are declared here and defined one file per concern.
class AppState {
public:
    // What the state object reaches outside the core: the desktop shell and the
    // sender-picture service. Any of them may be empty (tests, no display).
    struct PlatformHooks {
        // Reads "nalvo.showsMenuBarIcon" and "nalvo.hidesDockIcon" and shows or
        // hides the launcher icon accordingly.
        std::function<void()> applyActivationPolicy;
        // Brings the application to the front.
        std::function<void()> activateApplication;
        // Empties the sender-picture service's cache of looked-up pictures.
        std::function<void()> clearSenderPictureCache;
        // The new-mail notifications and launcher badge: handed the All Inboxes
        // listing (read and unread) after each rebuild.
        std::function<Task<void>(std::vector<model::MailMessage>)> postNewMailNotifications;
        // Forgets which messages were announced; the next post announces none.
        std::function<void()> resetNewMailAnnouncements;
        // "Back from Snooze" for the message (subject, sender, its id), unless
        // notifications are off or working hours hold them back.
        std::function<Task<void>(model::MailMessage)> postBackFromSnoozeNotification;
        // Replaces the clipboard's content with the link's payloads.
        std::function<void(MessageLinkPayloads)> writeLinkToClipboard;

        // Compose and send: the bundled sound of that name ("MailSent").
        std::function<void(std::string name)> playSound;
        // A desktop notification (plain text, no markup).
        std::function<void(std::string title, std::string body)> postDesktopNotification;
        // Offers a written .eml file with an application chooser; `text` (subject
        // and link) goes to the clipboard when present.
        std::function<void(std::filesystem::path file, std::optional<std::string> text)> shareFile;
        // Prints a print document through the print dialog, or into `pdfFile`
        // without asking.
        struct PrintRequest {
            std::string document;
            std::string title;
            std::optional<std::filesystem::path> pdfFile;
            bool allowsInsecureContent = false;
            bool blocksTrackers = true;
        };
        std::function<void(PrintRequest)> printDocument;

        // Launch and accounts. Asks once for permission to post notifications; the
        // answer changes nothing here.
        std::function<Task<bool>()> requestNotificationAuthorization;
        // Installs what the notification code asks before posting (true: post
        // nothing) and what a clicked notification opens.
        std::function<void(std::function<bool()>)> installNotificationSuppressionFilter;
        std::function<void(std::function<void(UUID messageID)>)> installNotificationOpenHandler;
        // The message of a notification clicked before the open handler existed,
        // handed over once.
        std::function<std::optional<UUID>()> takePendingNotificationMessageID;
        // The account pictures by address, for the sender-picture service.
        std::function<void(std::map<std::string, std::string> picturesByAddress)> setAccountPictures;
        // Attachments: opens a file with its default application (a file URI, never
        // a shell); the folder and save dialogs (none: cancelled). The save dialog
        // proposes `suggestedName` and limits itself to `mimeType` when known.
        std::function<void(std::filesystem::path file)> openFile;
        std::function<Task<std::optional<std::filesystem::path>>(std::filesystem::path startFolder)>
            chooseAttachmentsFolder;
        std::function<Task<std::optional<std::filesystem::path>>(std::string suggestedName, std::string mimeType)>
            chooseAttachmentSaveURL;
    };

    // Everything creation needs; tests point it at temporary folders and a
    // loopback address.
    struct Dependencies {
        Folders folders;
        std::shared_ptr<PreferencesFile> preferences;
        std::shared_ptr<const gmail::HTTPClient> http;
        std::string gmailBaseURL = std::string(gmail::GmailAPIClient::kDefaultBaseURL);
        // Hands out an account's bearer token before each Gmail call (the sign-in
        // service); none: every sync fails as needing sign-in.
        std::function<Task<std::string>(UUID accountID)> accessTokens;
        Scheduler* scheduler = nullptr;  // the main thread's; must outlive the object
        PlatformHooks hooks;
        // Default of `attachmentSaveFolder` when none is stored; none: the user's
        // Downloads folder, else the home folder.
        std::optional<std::filesystem::path> downloadsFolder;
        // Google sign-in and the token store (the system keyring). Without the sign-in
        // service adding and reconnecting fail; without the store every account
        // needs sign-in.
        gmail::GoogleAuthService* auth = nullptr;
        gmail::TokenStore* tokenStore = nullptr;
        // The program's version, carried in exported settings files.
        std::optional<std::string> appVersion;
    };

    // The list selection saved while settings are shown. No equality: every
    // assignment is announced.
    struct SelectionBeforeSettings {
        std::set<UUID> ids;
        std::optional<UUID> lastID;
    };

    using MoveToMailbox = state::MoveToMailbox;
    using FinishedPendingSend = state::FinishedPendingSend;
    using UndoableChange = state::UndoableChange;
    using ChangeKey = state::ChangeKey;

    // The state object's log category.
    static constexpr std::string_view logCategory = "sync";

    // Builds every property, reads every preference once, opens and migrates the
    // database and builds the services. No network access, no task, no preference
    // written. A database that cannot be opened leaves the services unbuilt and
    // its sentence in the status line as an error.
    explicit AppState(Dependencies dependencies);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Observed properties, in declaration order ---------------------------------

    Property<std::vector<model::MailAccount>> accounts;
    Property<std::vector<model::MailMessage>> messages;
    Property<std::vector<model::MailThread>> threads;
    Property<std::vector<model::MailMessage>> threadMessages;
    Property<model::MailboxSelection> mailboxSelection{
        model::MailboxSelection(model::MailboxSelection::Kind::allInboxes)};
    Property<MailColumnFocus> mailColumnFocus{MailColumnFocus::sidebar};
    Property<std::set<UUID>> selectedMessageIDs;
    Property<std::optional<UUID>> lastSelectedMessageID;
    Property<std::optional<UUID>> selectionAnchorMessageID;
    Property<bool> messageListFocusShouldSelectRow{true};
    Property<bool> showsBulkTrashConfirmation{false};
    Property<bool> isSyncing{false};
    Property<std::optional<model::MailtoLink>> pendingMailtoLink;
    Property<bool> hasLoadedAccounts{false};
    Property<std::optional<LabelPickerRequest>> labelPickerRequest;
    Property<std::int64_t> messageListFocusToken{0};
    Property<std::int64_t> messageListScrollToTopToken{0};
    Property<std::int64_t> sidebarFocusToken{0};
    Property<std::map<UUID, std::vector<model::MailLabel>>> labelsByAccount;
    Property<bool> canLoadMore{false};
    Property<bool> isLoadingMore{false};
    Property<bool> loadMoreFailed{false};
    Property<bool> showsSettings{false};
    Property<bool> isSearchActive{false};
    Property<std::string> searchQuery;
    Property<std::vector<model::MailThread>> searchThreads;
    Property<std::vector<model::MailMessage>> remoteSearchResults;
    Property<std::optional<std::string>> remoteSearchQuery;
    // Shared and never changed once read: a keystroke hands it to the search without a copy.
    using MessageSnapshot = std::shared_ptr<const std::vector<model::MailMessage>>;
    Property<MessageSnapshot> searchCacheSnapshot;
    TaskProperty localSearchTask;
    TaskProperty searchSnapshotTask;
    Property<std::set<std::string>> recentlyArrivedThreadIDs;
    // The conversations whose highlight ended when the set above was last emptied:
    // the list fades them out over kArrivalFade, easing out.
    Property<std::set<std::string>> fadingArrivedThreadIDs;
    static constexpr std::chrono::milliseconds kArrivalFade{1000};
    TaskProperty arrivalHighlightTask;
    Property<bool> isSearchingRemotely{false};
    Property<std::int64_t> searchFocusToken{0};
    Property<std::vector<model::Snooze>> snoozes;
    Property<std::optional<std::vector<model::MailMessage>>> snoozePickerTargets;
    Property<std::optional<model::MailLabel>> editingLabel;
    Property<std::vector<AddressBook::Entry>> addressBook;
    Property<std::optional<Instant>> addressBookBuiltAt;
    Property<std::vector<SearchSuggestion>> searchSuggestions;
    Property<std::optional<std::int64_t>> highlightedSearchSuggestionIndex;
    Property<bool> searchSuggestionsDismissed{false};
    Property<std::map<UUID, model::AccountMailboxCounts>> mailboxCounts;
    Property<std::set<UUID>> accountIDsNeedingSignIn;
    Property<std::set<UUID>> accountIDsWithPicture;
    Property<std::optional<PendingSend>> pendingSend;
    Property<std::optional<FinishedPendingSend>> finishedPendingSend;
    TaskProperty pendingSendTask;
    Property<std::vector<model::MailMessage>> unreadInbox;
    Property<std::optional<Instant>> lastSyncedAt;
    TaskProperty backgroundRefreshTask;
    Property<std::optional<sigc::connection>, NoEquality> becomeActiveObserver;
    // The one running inbox sync of each account; edits are always announced.
    Property<std::map<UUID, SharedTask<sync::MailboxSyncResult>>> inboxSyncTasks;
    Property<std::map<UUID, std::string>> inboxPageTokens;
    Property<std::map<std::string, std::string>> labelPageTokens;  // "<ACCOUNT-UUID>|<label id>"
    Property<std::optional<model::MailboxSelection>> mailboxBeforeSearch;
    TaskProperty searchTask;
    TaskProperty bodyPrefetchTask;
    Property<std::map<std::string, Instant>> threadSyncedAt;
    Property<std::optional<model::MailboxSelection>> lastReloadedMailbox;
    Property<std::set<UUID>> stickyReadMessageIDs;
    Property<std::set<UUID>> filterKeptMessageIDs;
    Property<std::map<std::string, InboxCategory>> selectedInboxCategories;
    Property<std::optional<SelectionBeforeSettings>, NoEquality> selectionBeforeSettings;

    // Constants ------------------------------------------------------------------

    // Preference key of the legacy account list.
    const std::string accountsStorageKey = "nalvo.connectedAccounts";

    // The services. Each is a small value copied freely into tasks. The stores and
    // the sync service throw the database's open error when it could not be opened.
    const store::AccountStore& accountStore() const;
    const store::MessageStore& messageStore() const;
    const sync::SyncService& syncService() const;
    const gmail::GmailAPIClient& gmailClient() const { return *gmailClient_; }
    // Why the database could not be opened, if it could not.
    const std::optional<store::DatabaseError>& databaseError() const { return databaseError_; }

    Property<std::optional<SettingsSection>> requestedSettingsSection;
    Property<std::optional<UUID>> sourceWindowMessageID;
    Property<std::int64_t> sourceWindowToken{0};
    Property<bool> showsSearchPanel{false};
    Property<std::optional<std::int64_t>> searchPanelHighlight;
    Property<SearchPanelMode> searchPanelMode{SearchPanelMode::search};
    Property<std::string> commandQuery;
    Property<std::optional<UUID>> pendingSearchSelectionID;
    Property<std::optional<UndoableChange>> pendingUndo;
    TaskProperty pendingUndoTask;
    Property<std::map<UUID, std::string>> rfc822MessageIDs;

    // "NalvoSenderAvatarsDidChange": every sender picture looks itself up again.
    // Emitted on a later turn of the main loop after each assignment of
    // `gravatarPictures` or `domainIconPictures`.
    sigc::signal<void()> signalSenderAvatarsDidChange;

    // Operations of the preferences --------------------------------------------

    // Forgets the recent-search history: empties `recentSearches` (written even
    // when already empty), drops the recent rows of `searchSuggestions`, and
    // clears the highlighted suggestion.
    void clearRecentSearches();
    // Whether the suggestion list under the search field is shown.
    bool showsSearchSuggestionList() const;

    // ==== The visible message list, profiles, list filters, inbox categories and
    // ==== search mode (AppStateMessageList, AppStateProfiles, AppStateListFilters,
    // ==== AppStateSearchMode) ====================================================

    // How the list view animates a change of `threads` inside one mailbox.
    struct ListAnimation {
        enum class Curve { linear, spring };
        Curve curve = Curve::spring;
        double duration = 0;         // linear only, seconds
        double response = 0;         // spring only, seconds
        double dampingFraction = 0;  // spring only
        double blendDuration = 0;    // spring only, seconds
        friend bool operator==(const ListAnimation&, const ListAnimation&) = default;
    };
    // Linear 0.12 s with reduced motion, else a spring (0.3 s, damping 1, no blend).
    static ListAnimation listAnimation(bool reduceMotion);
    // Set by the view layer from the desktop's animation setting.
    Property<bool> reduceMotion{false};
    // While `threads` announces a change, the animation that change asks for; none
    // for a plain assignment.
    const std::optional<ListAnimation>& threadsChangeAnimation() const { return threadsChangeAnimation_; }

    static constexpr std::int64_t mailboxListLimit = 200;
    static constexpr std::int64_t notificationFeedLimit = 200;

    // Rebuilds `messages` and `threads` of the shown mailbox from the store (at most
    // the 200 newest messages; Snoozed: its conversations), or reruns the local
    // search while searching. Never fails: a failed read gives an empty list.
    void reloadMailbox();
    // The list as shown: search results or `threads`, narrowed to the selected
    // inbox category and the active list filters. Order kept.
    std::vector<model::MailThread> visibleThreads() const;
    // Keeps read messages of the unified Unread mailbox on screen while they stay
    // in the inbox. Called only by reloadMailbox.
    void retainStickyReadMessages();
    // Hands the All Inboxes listing to the new-mail notifications.
    Task<void> updateNewMailNotifications();

    // The profile whose id is `activeProfileID`, if any.
    std::optional<MailProfile> activeProfile() const;
    // The accounts in view: all, or those of the active profile (addresses compared
    // ignoring case), in account order.
    std::vector<model::MailAccount> visibleAccounts() const;
    // None without an active profile, else the ids of visibleAccounts().
    std::optional<std::vector<UUID>> profileAccountIDs() const;
    // True only outside the enabled working hours of the active profile, now, in
    // the local time zone.
    bool isOutsideWorkingHours() const;
    // The one way to change the active profile: stores, writes the preference and
    // applies it. Choosing the active profile again does nothing.
    void setActiveProfileID(std::optional<UUID> id);
    // Replaces the profile list and saves it (also when unchanged).
    void setProfiles(std::vector<MailProfile> list);
    // Writes the profile list, then drops an active profile that no longer exists or
    // re-applies the active one.
    void saveProfiles();
    // Leaves a mailbox of an account outside the profile, forgets announced mail,
    // rebuilds and feeds the notifications.
    void applyActiveProfile();

    // The list filters of the shown mailbox; empty while they do not apply.
    std::set<MessageListFilter> activeMessageListFilters() const;
    void toggleMessageListFilter(MessageListFilter filter);
    // An empty set clears the shown mailbox's filters.
    void setMessageListFilters(std::set<MessageListFilter> filters);
    bool inboxCategoriesActive() const;
    std::vector<InboxCategory> visibleInboxCategories() const;
    InboxCategory selectedInboxCategory() const;
    void selectInboxCategory(InboxCategory category);
    // Unread conversations of `threads` per category; categories without any have
    // no entry.
    std::map<InboxCategory, std::int64_t> inboxCategoryUnreadCounts() const;
    // Changes whenever the list's rows mean something else (mailbox, tab, search).
    std::string messageListIdentity() const;
    std::string mailboxTitle() const;

    // Enters search mode, or only focuses the field when already searching.
    void beginSearch();
    void refreshSearchSuggestions(const std::vector<model::MailMessage>& messages);
    void recordRecentSearch(std::string_view query);

    // ==== Selection, sidebar mailboxes and labels, mailbox counts, and the compose
    // ==== registry (AppStateSelection, AppStateSidebar, AppStateMailboxCounts,
    // ==== AppStateCompose) ========================================================

    // Shows a mailbox: ends a search, clears the selection and the open
    // conversation, rebuilds, and syncs labels and system mailboxes.
    void selectMailbox(model::MailboxSelection selection);
    // The list's selection. An empty set never clears a selection. `keepsAnchor`:
    // the keyboard extension moves the anchor itself.
    void selectMessages(std::set<UUID> ids, bool keepsAnchor);
    void validateSelectionAnchor();
    void restoreSelectionAfterSettings();
    // The message single-message commands act on; none with several rows selected.
    std::optional<model::MailMessage> selectedMessage() const;
    std::optional<model::MailMessage> lastSelectedMessage() const;
    // Search results, the list, the open conversation, then the store.
    std::optional<model::MailMessage> findMessage(const UUID& messageID) const;
    std::vector<model::MailMessage> orderedThreadMessages() const;
    std::vector<model::MailMessage> messagesInThread(const UUID& messageID) const;
    std::vector<model::MailMessage> selectedConversationMessages(const model::MailMessage& message) const;
    bool isVisibleThreadHead(const UUID& messageID) const;
    bool isMessageInVisibleThreads(const UUID& messageID) const;
    void requestLabelPicker(LabelPickerRequest::Kind kind);
    // The picker of the request opened: the request is taken.
    void takeLabelPickerRequest();
    void requestBulkTrash();
    // The bulk-trash question went away, however it was answered.
    void dismissBulkTrashConfirmation();
    bool canTransferMessage(const model::MailMessage& message) const;

    // Each account's user labels (no categories), name order; every account has an entry.
    void loadLabels();
    // labelsByAccount without labels hidden in Gmail's label list (unless selected).
    std::map<UUID, std::vector<model::MailLabel>> visibleLabelsByAccount() const;
    // The favourites that still resolve, in favourite order.
    std::vector<model::MailboxSelection> favoriteMailboxes() const;
    void toggleFavoriteMailbox(const model::MailboxSelection& selection);
    // Moves the shown favourites at `from` before position `to` (positions before
    // the move); favourites that do not resolve are dropped.
    void favoriteSidebarKeys(const std::set<std::size_t>& from, std::size_t to);
    struct MailboxDisplayName {
        std::string title;
        std::optional<std::string> accountName;
        friend bool operator==(const MailboxDisplayName&, const MailboxDisplayName&) = default;
    };
    MailboxDisplayName mailboxDisplayName(const model::MailboxSelection& selection) const;
    // `kind`: "UNREAD", "STARRED", ...; `accountScope`: the per-account mailboxes.
    bool isUnifiedMailboxShown(std::string_view kind, bool accountScope) const;
    void setUnifiedMailboxShown(std::string_view kind, bool accountScope, bool shown);
    std::vector<model::MailboxSelection> visibleUnifiedMailboxes() const;
    std::vector<std::string> visibleAccountMailboxes() const;
    void toggleSidebarAccountExpanded(const UUID& accountID);
    void setSidebarLabelPathExpanded(const std::string& pathKey, bool expanded);
    // Expands every folder above the label.
    void revealLabelInSidebar(const UUID& accountID, const std::string& gmailLabelID);
    void expandSidebarAccount(const UUID& accountID);
    // Opens the label editor for the label.
    void editLabel(model::MailLabel label);
    // The label editor's save: one update of the label in Gmail, then the account's
    // labels read again. False, with the error in the status line ("Could not save
    // the label"), when it failed; false and silent when the account is gone.
    Task<bool> updateLabel(model::MailLabel label, nlohmann::json body);
    // A new user label of the account with that full name and `extras` (colour,
    // visibilities) in Gmail, then the account's labels read again. None, with the
    // error in the status line ("Could not create the label"), when it failed.
    Task<std::optional<model::MailLabel>> createLabel(UUID accountID, std::string name, nlohmann::json extras);
    // The label editor closed.
    void endLabelEditing();

    // ==== Keeping mail current: sync scheduling, refresh, paging, counts, batches ====
    // AppStateSync.cpp, AppStateRefresh.cpp, AppStateCounts.cpp,
    // AppStateBatches.cpp; AppStateSyncNeighbours.cpp holds the least of other areas'
    // operations these need (accounts, labels, notifications), to be extended there.

    // Scheduling (AppStateSync.cpp).
    // The main window emits this when it becomes active (notify::is-active); the
    // first startBackgroundRefresh connects it to handleDidBecomeActive.
    sigc::signal<void()> signalDidBecomeActive;
    // Connects the become-active input once and (re)starts the background loop.
    void startBackgroundRefresh();
    // Starts an unstored task running syncIfStale.
    void handleDidBecomeActive();
    // Syncs all inboxes unless the last complete sync is under 30 seconds old.
    Task<void> syncIfStale();
    // Sync all, wake snoozes, sleep 60 seconds, until cancelled.
    Task<void> runBackgroundRefreshLoop();
    // The signed-in accounts one after another; the first failure ends the pass.
    Task<void> syncAllInboxes();
    // The per-account gate: joins the account's running inbox sync or starts one.
    Task<sync::MailboxSyncResult> syncAccountInbox(model::MailAccount account);
    // Stores the result's last sync time and page token (label none: an inbox sync).
    void applySyncResult(const sync::MailboxSyncResult& result, const std::optional<std::string>& labelId);
    void updateCanLoadMore();
    // "<ACCOUNT-UUID>|<label id>", the key of `labelPageTokens`.
    static std::string labelPageKey(const UUID& accountID, std::string_view labelId);
    // `isSyncing` counts the operations running: true while any is.
    void beginSyncing();
    void endSyncing();
    // Drops the account's finished inbox sync from `inboxSyncTasks`.
    void forgetInboxSync(const UUID& accountID);

    // User refresh, paging, follow-up syncs (AppStateRefresh.cpp).
    // The user's sync command; never fails.
    Task<void> refresh();
    Task<void> syncSelectedMailbox(bool includeOtherInboxes);
    // The one account a refresh is limited to, if any.
    std::optional<model::MailAccount> refreshTargetAccount() const;
    void resetPageTokensForSelection();
    // Starts loadMore when a page is known and nothing blocks automatic loading.
    void loadMoreIfNeeded();
    Task<void> loadMore();
    // After a send: syncs the user's other signed-in accounts among the recipients
    // (To, Cc and Bcc texts) about 4 and 19 seconds later.
    void scheduleFollowUpInboxSync(const UUID& sendingAccountID, const std::vector<std::string>& recipientTexts);
    // Two passes, 4 and 15 more seconds apart; holds the object weakly.
    Task<void> followUpInboxSync(std::vector<model::MailAccount> accounts);
    void endSearch(bool restoreMailbox);
    std::string syncedStatusText(const std::set<UUID>& syncedAccountIDs) const;

    // Counts, unread inbox, arrival highlight, fall-backs (AppStateCounts.cpp).
    Task<std::optional<std::int64_t>> fetchInboxUnreadCount(std::string accessToken) const;
    Task<std::optional<std::int64_t>> fetchStarredCount(std::string accessToken) const;
    Task<std::optional<std::int64_t>> fetchDraftsCount(std::string accessToken) const;
    // Each signed-in account's three counts; a failing account keeps its old figures.
    Task<void> refreshMailboxCounts();
    // The count shown beside a mailbox; 0 shows nothing.
    std::int64_t mailboxCount(const model::MailboxSelection& selection) const;
    std::vector<UUID> unifiedInboxAccountIDs() const;
    void refreshUnreadInbox();
    void highlightNewArrivals(const std::vector<std::string>& threadIDs);
    Task<void> clearArrivalHighlight();
    // Falls back to All Inboxes when the selected account label is gone.
    void resetSelectionIfLabelMissing();
    void restoreActiveProfile();

    // Per-message requests in batches (AppStateBatches.cpp).
    using MessageAction =
        std::function<Task<void>(gmail::GmailAPIClient client, std::string accessToken, model::MailMessage message)>;
    static constexpr std::size_t kMessageActionBatchSize = 8;
    // Runs `action` per message, one account at a time, at most 8 at once, with a
    // token asked for before each batch; returns the ids of the messages whose
    // request failed. Never fails itself.
    Task<std::set<UUID>> postMessageAction(std::vector<model::MailMessage> messages, MessageAction action);

    // What the above use of other areas (AppStateSyncNeighbours.cpp).
    std::vector<model::MailAccount> signedInAccounts() const;
    std::optional<model::MailAccount> accountWithID(const UUID& accountID) const;

private:
    Instant wallNow() const;
    int syncingCount_ = 0;

public:
    // ==== End of: keeping mail current ====

    // ===== Message actions: status line, label changes, archive/trash/spam, undo =====
    // The status line is the StatusLine collaborator. Defined in AppStateLabelChanges.cpp, AppStateListRemoval.cpp,
    // AppStateActions.cpp and AppStateUndo.cpp; per-message calls go through
    // postMessageAction above. Every action changes Gmail first and the store after,
    // then rebuilds the list once; it never throws and reports through the status line.

    // Brings the store, the open conversation and the list in line with a label
    // change Gmail has accepted. Never talks to Gmail.
    void applyLocalLabelChanges(std::vector<model::MailMessage> messages, std::vector<std::string> added,
                                std::vector<std::string> removed);
    // Adds (or removes) one label on messages of any accounts: Gmail first, one
    // account after the other, stopping at the first failure; the store only
    // once every account accepted.
    Task<void> setLabel(std::string labelId, bool add, std::vector<model::MailMessage> messages);

    // Takes the messages' conversations out of the shown lists at once and moves
    // the selection on. With `removedLabelIds`, only mailboxes listing one of
    // them lose the rows; without, every mailbox but Trash does.
    void removeThreadsFromList(const std::vector<model::MailMessage>& messages,
                               const std::optional<std::set<std::string>>& removedLabelIds);
    void deselectThreadMessages(const model::MailThread& thread);

    Task<void> archiveThread(model::MailThread thread);
    Task<void> trashThread(model::MailThread thread);
    Task<void> trashSelectedThreads();
    Task<void> trashMessage(model::MailMessage message);
    Task<void> reportThreadAsSpam(model::MailThread thread);
    // The listed conversation of the message (same account and Gmail thread), else
    // the message alone: a list showing other mail does not widen a command of the
    // reading pane to messages the user cannot see.
    Task<void> archiveMessageThread(model::MailMessage message);
    Task<void> reportMessageThreadAsSpam(model::MailMessage message);
    // Archive and spam over exactly these messages of the conversation.
    Task<void> archiveConversationMessages(model::MailThread thread, std::vector<model::MailMessage> all);
    Task<void> reportConversationMessagesAsSpam(model::MailThread thread, std::vector<model::MailMessage> all);
    // The messages a command for the selection acts on: with fewer than two ids the
    // selected message; else the newest message of each listed conversation whose
    // newest message is selected, in list order.
    std::vector<model::MailMessage> selectedMessages() const;
    // Trashes each message in Gmail, marks the trashed ones locally; the number
    // that failed.
    Task<std::size_t> trashMessagesCountingFailures(std::vector<model::MailMessage> messages);
    void markTrashedLocally(const std::vector<model::MailMessage>& messages);

    // The per-message call of trashing, for postMessageAction.
    static Task<void> trashAction(gmail::GmailAPIClient client, std::string accessToken, model::MailMessage message);

    // The one undoable change, pending for 6 seconds.
    void registerUndoableChange(UndoableChange::Kind kind, std::string title, std::vector<model::MailMessage> messages);
    Task<void> undoPendingChange();
    // The user closed the undo banner: the change stays done.
    void dismissPendingUndo();
    // Body of `pendingUndoTask`: ends the change after its delay unless a newer
    // one replaced it.
    Task<void> expirePendingUndo(UndoableChange change);
    std::string moveToLabelTitle(std::string_view labelId, std::optional<UUID> accountID, std::size_t count) const;

    // The account's access token, asked for just before the requests that need it.
    Task<std::string> accessToken(UUID accountID) const;

    // ===== end of message actions =====

    // ---- Entry operations: launch, links, new messages, opening one message,
    // ---- settings, zoom (AppStateEntry.cpp) ----

    // The Message-ID of the last "nalvo://message/" link handed on to be opened.
    Property<std::optional<std::string>> pendingDeepLinkMessageID;

    // A mail link the desktop opened in Nalvo: composed at once once the accounts
    // are loaded, else kept in `pendingMailtoLink` (a later link replaces it).
    void receiveMailtoLink(model::MailtoLink link);
    // A new draft from the link for the default compose account; without accounts
    // the error "Add an account before composing mail.".
    void composeMailtoLink(model::MailtoLink link);
    // A blank draft for the account (the default compose account when none or
    // unknown), with its signature.
    void composeNewMessage(std::optional<UUID> accountID);
    // "nalvo://message/<Message-ID>": a usable id (decoded once, checked) brings the
    // application forward and is looked up in every account; anything else is
    // ignored.
    void handleDeepLink(std::string_view url);
    // Shows the message in All Inboxes (closing settings and search) and opens its
    // conversation; an unknown id does nothing.
    void openMessage(const UUID& messageID);
    // Enters settings, keeping the list selection for the way back.
    void showSettings();
    // Leaves settings and puts back the list selection kept on the way in.
    void leaveSettings();
    // Enters settings at a given pane.
    void showSettings(SettingsSection section);
    // The pane asked for, cleared: the settings view is its only reader.
    std::optional<SettingsSection> takeRequestedSettingsSection();
    // One zoom step along the zoom levels: the compose zoom when a compose window is
    // key, else the reading zoom; step 0 resets to 100.
    void adjustZoom(std::int64_t step, bool composeWindowIsKey);

    // The start-up sequence, run when a main window shows. Its one-time steps
    // (legacy move, accounts and tokens, pending links, send-as, hooks, the refresh
    // loop, first sync) run once per process; a later call only refreshes.
    Task<void> launch();
    // Before the main window first paints: the stored accounts and the cached list, so
    // the first frame already holds rows. Reads only the database; the launch still reads
    // the keyring and applies the accounts again. Does nothing once the launch started.
    void showCachedMailbox();
    // Moves the account list of older versions ("nalvo.connectedAccounts") into an
    // empty account table; the key goes once every account in it was written.
    void migrateLegacyAccounts();
    // Reads the accounts from the store and which of them hold tokens.
    void reloadAccounts();
    // The account's Gmail signature and sending name (and the Google profile name
    // when Gmail has none); failures go to the status line.
    Task<void> refreshSendAsSettings(UUID accountID);
    // The profile chosen from outside ("nalvo --profile", a running instance's
    // action) was written to the preference: apply it.
    sigc::signal<void()> signalFocusProfileChanged;

private:
    // Which of the accounts have no readable tokens; blocking keyring reads.
    std::set<UUID> accountsWithoutTokens(const std::vector<model::MailAccount>& list) const;
    void applyLoadedAccounts(std::vector<model::MailAccount> list, std::set<UUID> needingSignIn);
    void installProcessHooks();
    bool launchStarted_ = false;

public:
    // ---- end of entry operations ----

    // ---- Accounts and settings files (AppStateAccounts.cpp, AppStateAccountEdits.cpp,
    // ---- AppStateSettingsTransfer.cpp) ----

    // The colours a new account gets, in turn.
    static constexpr std::array<std::string_view, 8> accountColorPalette = {"blue",   "green", "orange", "purple",
                                                                           "pink",   "red",   "teal",   "indigo"};
    // Signs a Google account in through `presenting` (the browser the sign-in page
    // opens in; empty: "No window available for sign-in"), stores it last, runs its
    // first sync and its send-as refresh. Failures go to the status line; tokens
    // written for an account that was not added are deleted again.
    Task<void> addAccount(gmail::BrowserOpener presenting);
    // Signs the account in again (the same address only) and syncs it.
    Task<void> reconnectAccount(model::MailAccount account, gmail::BrowserOpener presenting);
    // Stops the account's running work, then deletes its tokens, its rows, its picture
    // and its counts. A token deletion that fails is reported.
    void removeAccount(model::MailAccount account);
    void updateAccount(const UUID& accountID, std::string customName, std::string colorName,
                       bool includeInUnifiedInbox);
    // List-move of the accounts at `from` before `to`; all sort orders renumbered
    // and written in one transaction.
    void moveAccounts(const std::set<std::size_t>& from, std::size_t to);
    void setSignatureOnReplies(const UUID& accountID, bool on);
    void setLocalSignature(const UUID& accountID, std::optional<std::string> html);
    void setComposeFont(const UUID& accountID, std::optional<std::string> family, std::optional<double> size);
    void setLocalSendingName(const UUID& accountID, std::optional<std::string> name);
    void removeGmailSignature(const UUID& accountID);
    void removeGmailDisplayName(const UUID& accountID);
    // "AccountPictures/<ACCOUNT-UUID>.png" under the application data folder.
    std::filesystem::path accountPicturePath(const UUID& accountID) const;
    // Reads every account's picture file and hands them to the sender pictures.
    void reloadAccountPictures();
    // Stores the image file's centred square as the account's picture (decoded off
    // the main thread; pictures above 50 megapixels are refused unread), then reloads
    // the pictures. A file that cannot be used leaves the earlier picture and says so.
    Task<void> setAccountPicture(UUID accountID, std::filesystem::path imageFile);
    // Deletes the account's picture (a missing one is no error) and reloads.
    void removeAccountPicture(const UUID& accountID);

    // Writes the settings file (preferences carried and each account's set-up, never
    // tokens); the status line says how it went.
    void exportSettings(const std::filesystem::path& file);
    // Reads a settings file, checked whole before anything is written, then applies
    // the preferences and merges the accounts by address.
    void importSettings(const std::filesystem::path& file);
    // Assigns the fifty carried preferences from the preferences file, through their
    // setters (side effects included).
    void reloadPreferences();

private:
    // Edits the first account with the id: store (failure ignored), then the list.
    void editAccount(const UUID& accountID, const std::function<void(model::MailAccount&)>& change);
    // Cancels what runs for the account (its inbox sync).
    void stopAccountWork(const UUID& accountID);
    gmail::GoogleAuthService* auth_ = nullptr;
    gmail::TokenStore* tokenStore_ = nullptr;
    std::optional<std::string> appVersion_;

public:
    // ---- end of accounts and settings files ----

    // ==== Reading path: opening conversations and drafts, bodies and inline images,
    // ==== prefetch and mark-as-read, message source (AppStateThreads.cpp,
    // ==== AppStateBodies.cpp, AppStatePrefetch.cpp, AppStateMessageSource.cpp;
    // ==== AppStateReadingNeighbours.cpp holds least forms of other areas' operations) ====

    // A conversation synced less than this long ago opens from the store alone.
    static constexpr std::chrono::seconds threadResyncInterval{120};
    // A fetched body stays fresh for 90 days.
    static constexpr std::chrono::seconds bodyLifetime{7'776'000};
    static constexpr std::chrono::milliseconds prefetchDelay{400};

    // Fills `threadMessages` from the store, syncs the conversation unless synced in
    // the last 120 s, starts the neighbours' prefetch and awaits the delayed
    // mark-as-read. Never fails.
    Task<void> loadThread(UUID messageID);
    // Reopens a message of Drafts as an editable draft in a compose window.
    Task<void> openDraft(model::MailMessage message);
    // The draft rebuilt from a fetched Gmail draft message.
    static ComposeDraft draftFromGmailMessage(const model::MailMessage& message,
                                              const gmail::GmailFullMessageDTO& fetched, std::string gmailDraftId);

    // The stored body while it has no expiry or expires after now.
    std::optional<model::MailMessageBody> freshCachedBody(const model::MailMessage& message) const;
    // As freshCachedBody, but none while stored inline images still need resolving.
    std::optional<model::MailMessageBody> cachedBodyForDisplay(const model::MailMessage& message) const;
    // The body from the cache, else from Gmail (stored for 90 days). None on failure;
    // a 404 removes the message locally.
    Task<std::optional<model::MailMessageBody>> fetchMessageBody(model::MailMessage message, bool reportFailures);
    // Makes sure a body is cached; the listed attachments.
    Task<std::vector<model::MailAttachment>> loadMessageBody(model::MailMessage message);
    // Turns "cid:" images into data URIs; stores the body only when all were found.
    Task<model::MailMessageBody> resolveInlineImages(model::MailMessage message, model::MailMessageBody body,
                                                     std::optional<std::vector<model::MailAttachment>> attachments);
    // Replaces the message's attachment rows (new ids) and writes embedded bytes.
    std::vector<model::MailAttachment> storeFetchedAttachments(const std::vector<model::ParsedAttachmentInfo>& parts,
                                                               const model::MailMessage& message);
    void syncHasAttachments(const model::MailMessage& message, const std::vector<model::MailAttachment>& attachments);
    // Removes a message Gmail no longer has from the store, the selection and the list.
    void removeDeletedMessage(const model::MailMessage& message, bool showStatus);
    // A listed attachment: disposition attachment, or no Content-ID.
    static bool isListedAttachment(const model::MailAttachment& attachment);

    // Cancels the running prefetch and starts one for the neighbours of the message's
    // conversation (i+1, i-1, i+2, i-2; three newest messages each).
    void scheduleBodyPrefetch(const UUID& messageID);
    // Body of `bodyPrefetchTask`: waits 0.4 s, then fetches missing or stale bodies
    // one by one, quietly. Holds the object weakly.
    Task<void> prefetchMessageBodies(std::vector<model::MailMessage> messages);
    Task<void> markReadAfterDelay(UUID messageID);
    Task<void> markMessageRead(UUID messageID);
    // Marks the messages read in the store, the open conversation and the list.
    void applyLocalReadState(const std::vector<model::MailMessage>& messages);

    // What the source window shows.
    struct MessageSourceData {
        std::string rawData;
        std::string rawText;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // A source that cannot be had; `code` 404 (not stored) or 422 (undecodable).
    class MessageSourceError : public std::runtime_error, public gmail::UserFacingError {
    public:
        MessageSourceError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
        int code() const noexcept { return code_; }
        std::string errorDescription() const override { return what(); }

    private:
        int code_;
    };
    static constexpr std::string_view sourceNotStoredText = "This message is no longer on this computer.";
    static constexpr std::string_view sourceUnreadableText = "Gmail sent a source Nalvo could not read.";
    void showMessageSource(const UUID& messageID);
    // Fetches and decodes the message's raw source; nothing is cached.
    Task<MessageSourceData> loadMessageSource(UUID messageID);
    // Gmail's base64url "raw" text decoded; throws MessageSourceError 422.
    static MessageSourceData decodeMessageSource(std::string_view raw);

private:
    Folders folders_;

public:
    // ==== End of: reading path ====

    // ===== Moving conversations: restore, read/star/important, label picker, moves,
    // ===== drops, transfer between accounts, keyboard moves =====
    // Defined in AppStateRestore.cpp, AppStateReadStar.cpp, AppStateMoves.cpp,
    // AppStateTransfer.cpp and AppStateKeyboardMoves.cpp.

    // Restore from Trash. A conversation's failures are counted in one banner; only
    // messages Gmail untrashed are restored in the store.
    Task<void> restoreThreadFromTrash(model::MailThread thread);
    Task<void> restoreMessageFromTrash(model::MailMessage message);
    // Every listed conversation holding a selected message, in one pass: the
    // selection is cleared and the failures are reported as one total.
    Task<void> restoreSelectedFromTrash();
    // Drops "TRASH" (and adds "INBOX" where the back-to-Inbox rule holds) in the
    // store, then rebuilds the list once.
    void applyRestoreLocally(const std::vector<model::MailMessage>& messages);
    static Task<void> restoreAction(gmail::GmailAPIClient client, std::string accessToken,
                                    model::MailMessage message);

    // One message's label change; true when Gmail accepted it.
    Task<bool> modifyMessageLabels(model::MailMessage message, std::vector<std::string> add,
                                   std::vector<std::string> remove);
    // Setting touches the newest message only; clearing every message that has the state.
    Task<void> setThreadUnread(model::MailThread thread, bool unread);
    Task<void> setThreadStarred(model::MailThread thread, bool starred);
    Task<void> setThreadImportant(model::MailThread thread, bool important);
    // The label picker: makes each message carry exactly the ticked user labels of
    // its account, one request per account and change, then refreshes.
    Task<void> applyLabelChanges(std::set<std::string> tickedLabelIds, std::vector<model::MailMessage> messages);
    // Only the changes the user made: `add` where missing, `remove` where carried;
    // every other label of every message stays.
    Task<void> applyLabelEdits(std::set<std::string> add, std::set<std::string> remove,
                               std::vector<model::MailMessage> messages);
    Task<void> sendLabelChangeGroups(LabelChangeGroups groups);

    // The whole stored conversations of the messages shown in the list with those ids.
    std::vector<model::MailMessage> conversationMessagesForMessages(const std::vector<UUID>& messageIDs) const;
    std::vector<model::MailMessage> conversationMessagesForIDs(const std::set<UUID>& messageIDs) const;
    // A drop on a built-in mailbox ("ARCHIVE" for the Archive mailbox).
    Task<void> moveMessagesToMailbox(std::vector<UUID> messageIDs, std::string labelId);
    Task<void> moveThreadsToMailbox(std::vector<model::MailMessage> messages, MoveToMailbox target);
    // A drop on an account row (no label) or a label row of an account.
    Task<void> performDropAction(std::vector<UUID> messageIDs, UUID accountID, std::optional<std::string> labelId);
    Task<void> moveMessagesToLabel(std::string labelId, std::vector<model::MailMessage> messages);
    Task<void> moveThreadToInbox(model::MailThread thread);
    Task<void> moveThreadToSent(model::MailThread thread);
    Task<void> moveThreadToLabel(std::string labelId, model::MailMessage message);

    // Copies the conversations to `destination` one raw message at a time, then
    // archives at the source what arrived.
    Task<void> transferMessagesToAccount(std::vector<model::MailMessage> messages, model::MailAccount destination,
                                         std::optional<std::string> labelId);

    // Arrow keys of the two columns; a move never wraps around.
    std::vector<model::MailboxSelection> sidebarRows() const;
    void moveSidebarSelection(int offset);
    void moveMessageSelection(int offset, bool extend);
    void focusMessageList();
    void focusSidebar();
    // The view carried out a focus or scroll request; the token goes back to 0 so
    // the next request is seen even when it raises the same number.
    void acknowledgeMessageListFocus();
    void acknowledgeMessageListScrollToTop();
    void acknowledgeSidebarFocus();

    // ===== end of moving conversations =====

    // ===== Snoozing, waking and message links =====
    // AppStateSnooze.cpp, AppStateMessageLinks.cpp.

    static constexpr std::string_view kSnoozedLabelName = "Nalvo/Snoozed";
    // The wake time of the conversation's snooze, if it has one.
    std::optional<Instant> snoozeForThread(const model::MailThread& thread) const;
    // The hidden snoozed label's Gmail id in the account, created when missing.
    Task<std::string> ensureSnoozedLabel(UUID accountID, std::string accessToken);
    // Snoozes the messages' conversations until `wakeAt`, one after the other;
    // reports through the status line, never throws.
    Task<void> snoozeMessages(std::vector<model::MailMessage> messages, Instant wakeAt);
    // Brings back every snooze that is due or whose conversation is back in the
    // Inbox. Silent; a failed wake is tried again next pass.
    Task<void> wakeDueSnoozes();
    // `dueToTime`: the wake time passed (mark the newest unread and notify).
    Task<void> wakeSnooze(model::Snooze snooze, std::vector<model::MailMessage> messages, bool dueToTime);
    Task<void> unsnoozeMessage(model::MailThread thread);
    // Asks for the snooze picker for the messages.
    void requestSnoozePicker(std::vector<model::MailMessage> targets);
    // The snooze sheet closed (a choice or Cancel).
    void closeSnoozePicker();

    // "nalvo://message/<percent-encoded Message-ID>".
    static constexpr std::string_view kMessageLinkPrefix = "nalvo://message/";
    // The Message-ID of a cached message without angle brackets, asked of Gmail once.
    // Throws MessageLinkError when the message has none.
    Task<std::string> rfc822MessageID(model::MailMessage message);
    Task<std::string> messageLink(model::MailMessage message);
    // The message in the Gmail web interface; none without its account.
    std::optional<std::string> gmailWebURL(const model::MailMessage& message) const;
    // The link's Message-ID, percent-decoded once; none for another host, an empty
    // id, or an id that does not look like a Message-ID.
    static std::optional<std::string> messageIDFromLink(std::string_view url);
    // Opens a link the system handed over: brings the application to the front and
    // starts openMessageLink. False (nothing done) when the link is not usable.
    bool openMessageLinkURL(std::string_view url);
    // Finds the message in every account and shows its conversation. Reports failures
    // itself; an id that does not look like a Message-ID is ignored.
    Task<void> openMessageLink(std::string messageID);
    void selectLinkedMessage(const UUID& messageID);
    // Writes the link to the clipboard as an HTML anchor (and rich text) titled
    // `title`, and as plain text.
    void copyLinkToClipboard(const std::string& url, const std::string& title);

private:
    // Finds or creates the snoozed label; one at a time per account, so concurrent
    // snoozes share one creation.
    Task<std::string> findOrCreateSnoozedLabel(UUID accountID, std::string accessToken);
    std::map<UUID, SharedTask<std::string>> snoozedLabelLookups_;

public:
    // ===== end of snoozing, waking and message links =====

    // ==== Calendar invitations and choosing a profile by name ===============
    // ==== (AppStateInvitations.cpp, AppStateProfileChoice.cpp) =====================

    // The first invitation among the message's calendar attachments ("text/calendar"
    // ones first): bytes from the embedded-attachment lookup, else from Gmail; files
    // over 1 MiB are skipped; decoding and parsing run on the worker pool. A request
    // or cancellation is returned; any other method ends the search with none.
    // Never fails: a candidate that cannot be read is passed over.
    Task<std::optional<calendar::CalendarInvite>> loadCalendarInvite(model::MailMessage message,
                                                                     std::vector<model::MailAttachment> attachments);
    // The saved bytes of an "embedded:" attachment (the attachment folder's lookup,
    // wired by the program); empty: such attachments are not read.
    std::function<std::optional<std::string>(const UUID& messageID, const model::MailAttachment& attachment)>
        embeddedAttachmentData;
    // The user's own entry in the invitation for the account.
    calendar::InvitationIdentity invitationAttendee(const calendar::CalendarInvite& invite, const UUID& accountID) const;
    // Mails the answer to the organizer (only when that is exactly one valid address)
    // in the invitation's conversation and records it for the account and UID.
    // False when nothing was sent; failures are shown in the status line.
    Task<bool> answerInvitation(calendar::CalendarInvite invite, model::MailMessage message,
                                calendar::CalendarInvite::Answer answer, std::optional<std::string> comment);
    // The answer last sent from the account for the invitation; none for an empty UID.
    std::optional<calendar::CalendarInvite::Answer> invitationAnswer(const UUID& accountID, std::string_view uid) const;
    // "<ACCOUNT-UUID>|<uid>", the key of `invitationAnswers`.
    static std::string invitationAnswerKey(const UUID& accountID, std::string_view uid);

    // Makes the profile of that name (ignoring case; the first in list order) the
    // active one; "none" or "all" chooses All Accounts. False, with nothing changed,
    // when no profile has the name.
    bool selectProfileNamed(std::string_view name);

    // ==== End of: calendar invitations and choosing a profile by name ==============
    // ===== Compose operations: replies and forwards, Gmail drafts, sending, undo send =====
    // AppStateComposeOpening.cpp, AppStateReplies.cpp, AppStateDraftSaving.cpp,
    // AppStateSending.cpp. Each never throws to the view and reports through the
    // status line.

    // Opening (AppStateComposeOpening.cpp).
    std::optional<model::MailAccount> defaultComposeAccount() const;
    // Puts, swaps or removes the automatic signature of the account in the draft.
    void composeSignatureHTML(ComposeDraft& draft, const UUID& accountID,
                              const std::optional<std::string>& previousSignatureHTML) const;
    void composeMessageTo(std::string address, const UUID& accountID);

    // Replies, forwards, files of a message (AppStateReplies.cpp).
    Task<void> replyToMessage(model::MailMessage message, bool replyAll);
    Task<void> forwardMessage(model::MailMessage message, std::optional<std::string> bodyText);
    Task<void> forwardAsAttachment(std::vector<model::MailMessage> messages);
    Task<void> shareMessage(model::MailMessage message);
    Task<void> printMessages(std::vector<model::MailMessage> messages, bool asPDF);
    // The message's Nalvo link on the clipboard, "Nalvo link copied"; a failure shows
    // "Could not copy the link: …" and leaves the clipboard as it was.
    Task<void> copyMessageLink(model::MailMessage message);
    // The Gmail web address of the message on the clipboard, "Gmail link copied";
    // nothing at all when its account is gone.
    void copyGmailLink(const model::MailMessage& message);
    Task<std::vector<model::ComposeAttachment>> loadForwardAttachments(model::MailMessage message);
    Task<std::vector<model::ComposeAttachment>> loadDraftAttachments(model::MailMessage message,
                                                                    std::vector<model::ParsedAttachmentInfo> parts);
    // Gives the HTML back with any content id the store could not name a file by
    // replaced by the id the image was stored under.
    Task<std::string> loadDraftInlineImages(model::MailMessage message, std::vector<model::ParsedAttachmentInfo> parts,
                                            std::string html);
    // "<subject>.eml", "Message.eml" for a blank subject; one safe path component.
    static std::string emlFileName(std::string_view subject);
    // "<UTC date> <subject>.pdf" with "/" and ":" turned into "-".
    static std::string pdfFileName(const model::MailMessage& first);
    // The conversation of a message, oldest first (open conversation, list, itself).
    std::vector<model::MailMessage> conversationMessagesOf(const model::MailMessage& message) const;

    // Gmail drafts (AppStateDraftSaving.cpp).
    Task<std::optional<ComposeDraft>> saveDraft(ComposeDraft draft);
    Task<bool> deleteDraft(UUID accountID, std::optional<std::string> gmailDraftId,
                           std::optional<std::string> gmailMessageId, std::optional<UUID> localMessageID);
    Task<void> reloadDraftsMailboxIfShown();
    // The From menu moved a saved draft to another account: the old account's copy
    // is removed once the draft is first saved (or sent) under the new account.
    void switchDraftAccount(const UUID& draftID, const UUID& oldAccountID, std::optional<std::string> oldDraftId,
                            std::optional<std::string> oldMessageId);

    // Sending (AppStateSending.cpp).
    Task<bool> sendDraft(ComposeDraft draft);
    Task<void> queuePendingSend(ComposeDraft draft, std::string messageText, std::string accessToken);
    Task<void> pendingSendCountdown(std::int64_t delaySeconds, PendingSend held);
    Task<void> sendPendingNow();
    // The send-now rule: cancel the countdown, then send the held message.
    Task<void> sendHeldMessageNow();
    void cancelPendingSend();
    bool showsPendingSendBanner() const;
    std::optional<PendingSend> pendingSendForMessage(const model::MailMessage& message) const;
    Task<void> archiveConversationAfterSend(ComposeDraft draft);
    void syncRecipientAccountsAfterSend(const ComposeDraft& draft);
    // Before the program ends: sends a held message now and waits for sends in
    // flight (at most 30 seconds); a failure posts a desktop notification.
    Task<void> finishPendingSendBeforeQuit();

private:
    // What the checks before a save or a send hand on to the MIME builder.
    struct OutgoingCheck {
        compose::OutgoingMessage message;
    };
    std::optional<OutgoingCheck> checkOutgoing(const ComposeDraft& draft, bool needsRecipient);
    std::string buildOutgoingMIME(const OutgoingCheck& check) const;
    Task<void> runAfterSendSteps(ComposeDraft draft);
    Task<std::optional<ComposeDraft>> saveDraftNow(ComposeDraft draft);
    Task<void> removeOldDraft(UUID oldAccountID, std::optional<std::string> oldDraftId,
                              std::optional<std::string> oldMessageId);
    void removeOldDraftsAfterSave(const ComposeDraft& saved);
    void deleteCachedMessage(const UUID& accountID, const std::string& gmailMessageId);
    struct OldDraft {
        UUID accountID;
        std::optional<std::string> draftId;
        std::optional<std::string> messageId;
    };
    std::map<UUID, SharedTask<std::optional<ComposeDraft>>> draftSaves_;
    std::map<UUID, std::vector<OldDraft>> oldDraftsToRemove_;
    int sendsInFlight_ = 0;
    bool quitting_ = false;
    int sendFailuresWhileQuitting_ = 0;

public:
    // ===== end of compose operations =====

    // ==== Attachments: bytes, open, preview, save, save all, attach
    // ==== (AppStateAttachments.cpp) ===============================================

    // The bytes of a received attachment: its embedded copy, else a Gmail download.
    // An embedded attachment whose copy is gone throws AttachmentUnavailableError.
    Task<std::string> attachmentData(model::MailMessage message, model::MailAttachment attachment);
    // Writes a new copy below the message's folder and opens it with its default
    // application; programs are refused (the user is told to save them). Reports
    // its own errors ("Could not open attachment").
    Task<void> openAttachment(model::MailAttachment attachment, model::MailMessage message);
    // The one preview copy of the attachment, written once; none on failure
    // ("Could not preview attachment" when `showErrors`).
    Task<std::optional<std::filesystem::path>> previewFileURL(model::MailAttachment attachment,
                                                              model::MailMessage message, bool showErrors);
    // Into `attachmentSaveFolder` (free name) or where the save dialog says.
    Task<void> saveAttachment(model::MailAttachment attachment, model::MailMessage message);
    // Every attachment in turn; a failure skips that one and the first error is reported.
    Task<void> saveAllAttachments(std::vector<model::MailAttachment> attachments, model::MailMessage message);
    // Copies each file into its own compose folder and appends it to the draft;
    // one error per file that could not be attached ("Could not attach <name>").
    void attachFiles(const std::vector<std::filesystem::path>& files, ComposeDraft& draft);

    // The embedded copy of an attachment is gone and Gmail cannot send it again.
    class AttachmentUnavailableError : public std::runtime_error, public gmail::UserFacingError {
    public:
        AttachmentUnavailableError() : std::runtime_error(std::string(text)) {}
        std::string errorDescription() const override { return std::string(text); }
        static constexpr std::string_view text =
            "This attachment is no longer on this computer. Open the message again to load it.";
    };
    // A program or launcher, which is never opened from mail.
    class ProgramAttachmentError : public std::runtime_error, public gmail::UserFacingError {
    public:
        ProgramAttachmentError() : std::runtime_error(std::string(text)) {}
        std::string errorDescription() const override { return std::string(text); }
        static constexpr std::string_view text =
            "Programs are not opened from mail. Save the attachment to open it yourself.";
    };

    // ==== End of: attachments ====
    // ===== Search, palette, suggestions, address book =====
    // AppStateSearch.cpp (local and Gmail search, results), AppStateSearchPanel.cpp
    // (panel rows, keys, Esc), AppStatePalette.cpp (the command table),
    // AppStateSearchAddressBook.cpp (recipient and mention completion).

    // The newest cached messages a search looks through, and its result caps.
    static constexpr std::int64_t kSearchSnapshotLimit = 5000;
    static constexpr std::size_t kSearchResultLimit = 200;
    static constexpr std::size_t kPanelMailRowLimit = 6;
    static constexpr std::size_t kPaletteMailRowLimit = 3;
    static constexpr std::size_t kRecentCommandLimit = 8;
    static constexpr std::chrono::milliseconds kRemoteSearchPause{400};
    static constexpr std::chrono::seconds kAddressBookLifetime{300};

    // `searchQuery` trimmed of white space and line breaks.
    std::string trimmedSearchQuery() const;
    // The search snapshot, read from the store when absent. A failed read gives an
    // empty list that is not kept, so the next search reads again. Valid until the
    // snapshot is next dropped or replaced.
    const std::vector<model::MailMessage>& searchSnapshot();
    // Reads the snapshot off the main thread while none is held, so the first keystroke
    // of a search finds it ready; a store change meanwhile (dropSearchSnapshot) voids it.
    // Once read, the search runs again for the query typed meanwhile.
    void readSearchSnapshotAhead();
    // Drops the snapshot and any read of it still under way.
    void dropSearchSnapshot();
    // Whether a snapshot is held and nothing was written to the store since it was read.
    bool searchSnapshotIsCurrent() const;
    // After a store write: reads the snapshot again off the main thread, searching the
    // one held meanwhile; the search runs again once the new one arrives.
    void refreshSearchSnapshot();

    // Opens the panel in search mode (begins a search unless one is active).
    void openSearchPanel();
    // The field changed: the local search at once, Gmail's after a pause of 0.4 s.
    void updateSearchQuery(std::string query);
    // Searches the snapshot for the current query off the main thread.
    void runLocalSearch();

    // What a local search works on, copied on the main thread.
    struct LocalSearchInput {
        std::string typedQuery;
        std::string trimmedQuery;
        std::vector<std::string> recentSearches;
        bool suggestionsOn = false;
        std::optional<std::vector<model::MailMessage>> remoteResults;
        MessageSnapshot snapshot;
    };
    struct LocalSearchOutput {
        std::vector<SearchSuggestion> suggestions;
        std::vector<model::MailThread> threads;
    };
    static LocalSearchOutput computeLocalSearch(const LocalSearchInput& input);
    static std::vector<model::MailThread> computeRemoteSearchThreads(const std::string& query,
                                                                     const std::vector<model::MailMessage>& snapshot,
                                                                     const std::vector<model::MailMessage>& found);
    Task<void> performLocalSearch(LocalSearchInput input);
    Task<void> performSnapshotRead();
    // Holds a snapshot read at `writes` unless the one held is as new; whether it did.
    bool takeSearchSnapshot(std::vector<model::MailMessage> messages, std::uint64_t writes);
    Task<void> delayedRemoteSearch();
    // Gmail's search of every signed-in account, merged with the local hits. An
    // account that fails keeps the others' results and is named in the status line.
    Task<void> performRemoteSearch();
    // Makes a result set current; selects the pending message when it is there.
    void applySearchThreads(std::vector<model::MailThread> conversations);
    bool searchResultsContainMessage(const UUID& messageID) const;
    // The mail rows of the panel in search mode: the first six conversations.
    std::vector<model::MailThread> searchPanelMailResults() const;

    // Panel keys and rows.
    // The panel's field changed: the command query, or the search query with the
    // highlight cleared.
    void setSearchPanelQuery(std::string text);
    void activateHighlightedPanelItem();
    void activatePanelRow(std::int64_t index);
    void applySearchSuggestion(const SearchSuggestion& suggestion);
    void escapeSearch();
    // Hides the suggestion list until the query is typed again.
    void dismissSearchSuggestions();
    // Always true: the arrow key was handled.
    bool moveSearchPanelHighlight(std::int64_t step);
    void closeSearchPanel(bool keepsSearch);
    bool isShowingSearchSuggestions() const;
    // How the panel's rows are numbered in search mode now.
    SearchPanelRows searchPanelRows() const;
    // The index of the "Clear Recent Searches" row, when it is shown.
    std::optional<std::int64_t> searchSuggestionRowCount() const;

    // Keeps only the conversations `keep` accepts, in the list and the results.
    void filterThreadLists(const std::function<bool(const model::MailThread&)>& keep);
    static bool threadNotInKeySet(const model::MailThread& thread, const std::set<std::string>& keys);

    // The command palette. Targets that live with other windows; a command whose
    // target is empty is not offered.
    struct PaletteTargets {
        // A new compose window for the account, or for the default one.
        std::function<void(std::optional<UUID> accountID)> composeNewMessage;
        // Shows the settings (the pane asked for in `requestedSettingsSection`).
        std::function<void()> showSettings;
        // Whether an update check can start now, and starting it.
        std::function<bool()> canCheckForUpdates;
        std::function<void()> checkForUpdates;
    };
    PaletteTargets paletteTargets;

    void openCommandPanel();
    void setCommandQuery(std::string text);
    // The rows in display order: matching commands, then "search mail" and up to
    // three messages for a non-empty query. Built afresh on every call.
    std::vector<CommandPanelItem> commandPanelItems();
    void activatePanelItem(const CommandPanelItem& item);
    // Every command offered now, in table order.
    std::vector<PaletteCommand> paletteCommands();
    // "Sync All Accounts", or "Sync <short name>" when only one account refreshes.
    std::string syncCommandTitle() const;

    // Recipient completion from the address book (at most 6); nothing while
    // suggestions from mail are off or the query is blank.
    std::vector<RecipientAddress> recipientSuggestions(std::string_view query, const std::set<std::string>& excluded);
    // Rebuilds the book when older than 300 s, then its best matches.
    std::vector<RecipientAddress> addressBookMatches(std::string_view query, const std::set<std::string>& excluded);
    // The conversation's people first, then the address book; at most 8.
    std::vector<RecipientAddress> mentionCandidates(std::string_view query, const UUID& accountID,
                                                    const std::optional<std::string>& gmailThreadID);

private:
    std::vector<PaletteCommand> messagePaletteCommands(const model::MailMessage& message);
    void recordRecentCommand(const std::string& id);

public:
    // ===== end of search, palette, suggestions, address book =====

    PreferencesFile& preferencesFile() { return *preferencesFile_; }
    // Where the program keeps its files (shown in Settings > Privacy).
    const Folders& folders() const { return folders_; }

    // The collaborators, each holding one concern's properties and operations.
    PreferencesState& preferences() { return preferences_; }
    const PreferencesState& preferences() const { return preferences_; }
    StatusLine& statusLine() { return statusLine_; }
    const StatusLine& statusLine() const { return statusLine_; }
    ComposeState& compose() { return compose_; }
    const ComposeState& compose() const { return compose_; }
    TemplateList& templateList() { return templateList_; }
    const TemplateList& templateList() const { return templateList_; }
    SenderPictures& senderPictures() { return senderPictures_; }
    InvitationCalendar& invitationCalendar() { return invitationCalendar_; }
    Scheduler& scheduler() { return *scheduler_; }

private:
    friend struct PreferenceTable;  // names the side effects below

    void readPreferences();
    // Stored template text that could not be read whole is copied to the backup key.
    void backUpUnreadTemplates();
    static constexpr std::string_view templatesKey = "nalvo.templates";
    static constexpr std::string_view templatesBackupKey = "nalvo.templates.backup";
    void installPreferenceStores();
    void openDatabase(const Folders& folders);
    // Writes a key; a file that cannot be written is logged, the value in memory
    // stays as assigned.
    void writePreference(std::string_view key, nlohmann::json value);
    void removePreference(std::string_view key);
    void refreshSenderPictures();
    void releaseKeptMessages();
    void applyDockPolicy();
    void keepApplicationReachable();

    std::shared_ptr<PreferencesFile> preferencesFile_;
    PreferencesState preferences_;
    StatusLine statusLine_;
    ComposeState compose_{*this};
    TemplateList templateList_{preferences_};
    SenderPictures senderPictures_;
    InvitationCalendar invitationCalendar_{folders_};
    Scheduler* scheduler_;
    PlatformHooks hooks_;
    std::filesystem::path downloadsFolder_;

    std::shared_ptr<store::Database> database_;
    // The store's write count when the held search snapshot was read.
    std::optional<std::uint64_t> searchSnapshotWrites_;
    std::uint64_t storeWrites() const;
    std::optional<store::DatabaseError> databaseError_;
    std::optional<store::AccountStore> accountStore_;
    std::optional<store::MessageStore> messageStore_;
    std::shared_ptr<const sync::SyncService> syncService_;
    std::optional<gmail::GmailAPIClient> gmailClient_;
    void updateSelectionAnchor(const std::set<UUID>& ids, const std::set<UUID>& added);
    void showMailboxCountsChanged();
    void showAccountMailboxesChanged();
    std::optional<ListAnimation> threadsChangeAnimation_;

    // Entry operations: the token source.
    std::function<Task<std::string>(UUID accountID)> accessTokens_;
    // Work posted to the main loop checks this before touching the object.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace nalvo::state
