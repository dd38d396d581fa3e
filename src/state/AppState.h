#pragma once

#include "base/Folders.h"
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
#include "model/AccountMailboxCounts.h"
#include "model/MailAccount.h"
#include "model/MailLabel.h"
#include "model/MailMessage.h"
#include "model/MailThread.h"
#include "model/MailboxSelection.h"
#include "model/MailtoLink.h"
#include "model/Snooze.h"
#include "model/ThreadMessageOrder.h"
#include "state/AddressBook.h"
#include "state/ChangeKey.h"
#include "state/ComposeDraft.h"
#include "state/FinishedPendingSend.h"
#include "state/InboxCategory.h"
#include "state/LabelPickerRequest.h"
#include "state/MailColumnFocus.h"
#include "state/MailProfile.h"
#include "state/MailTemplate.h"
#include "state/MessageListFilter.h"
#include "state/MoveToMailbox.h"
#include "state/PendingSend.h"
#include "state/Property.h"
#include "state/SearchPanelMode.h"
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

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
    Property<std::optional<std::string>> statusMessage;
    Property<bool> isSyncing{false};
    Property<std::map<UUID, ComposeDraft>> openComposes;
    Property<std::optional<UUID>> keyComposeID;
    Property<std::int64_t> composeWindowToken{0};
    Property<std::optional<UUID>> composeWindowDraftID;
    Property<std::optional<model::MailtoLink>> pendingMailtoLink;
    Property<bool> hasLoadedAccounts{false};
    Property<std::optional<UUID>> composeCloseRequestedID;
    Property<std::optional<LabelPickerRequest>> labelPickerRequest;
    Property<std::int64_t> messageListFocusToken{0};
    Property<std::int64_t> messageListScrollToTopToken{0};
    Property<std::int64_t> sidebarFocusToken{0};
    Property<std::map<UUID, std::vector<model::MailLabel>>> labelsByAccount;
    Property<bool> canLoadMore{false};
    Property<bool> isLoadingMore{false};
    Property<bool> loadMoreFailed{false};
    Property<bool> statusIsError{false};
    Property<bool> showsSettings{false};
    Property<bool> isSearchActive{false};
    Property<std::string> searchQuery;
    Property<std::vector<model::MailThread>> searchThreads;
    Property<std::vector<model::MailMessage>> remoteSearchResults;
    Property<std::optional<std::string>> remoteSearchQuery;
    Property<std::optional<std::vector<model::MailMessage>>> searchCacheSnapshot;
    TaskProperty localSearchTask;
    Property<std::set<std::string>> recentlyArrivedThreadIDs;
    TaskProperty arrivalHighlightTask;
    Property<bool> isSearchingRemotely{false};
    Property<std::int64_t> searchFocusToken{0};
    Property<std::set<UUID>> expandedSidebarAccountIDs;              // preference
    Property<std::set<std::string>> expandedSidebarLabelPaths;       // preference
    Property<bool> useWhiteMessageBodyBackground{false};             // preference
    Property<bool> loadInsecureRemoteContent{false};                 // preference
    Property<bool> showSenderPictures{true};                         // preference
    Property<bool> gravatarPictures{false};                          // preference
    Property<bool> domainIconPictures{false};                        // preference
    Property<bool> showsHeaderDateAge{false};                        // preference
    Property<bool> pasteAdoptsComposeFont{true};                     // preference
    Property<bool> pasteKeepsColors{false};                          // preference
    Property<std::vector<MailTemplate>> templates;                   // preference
    Property<bool> templateShortcuts{false};                         // preference
    Property<bool> markdownShortcuts{false};                         // preference
    Property<bool> alwaysShowCcBcc{false};                           // preference
    Property<bool> blockTrackers{true};                              // preference
    Property<bool> showInboxCategories{false};                       // preference
    Property<bool> showInboxCategoryCounts{false};                   // preference
    Property<std::set<std::string>> hiddenInboxCategories;           // preference
    Property<bool> showMessageListFilter{false};                     // preference
    Property<std::vector<MailProfile>> profiles;                     // preference
    Property<std::optional<UUID>> activeProfileID;                   // preference
    Property<bool> snoozeEnabled{false};                             // preference
    Property<std::vector<model::Snooze>> snoozes;
    Property<std::optional<std::vector<model::MailMessage>>> snoozePickerTargets;
    Property<bool> showLabelColors{false};                           // preference
    Property<std::optional<model::MailLabel>> editingLabel;
    Property<std::vector<std::string>> favoriteMailboxKeys;          // preference
    Property<std::set<std::string>> hiddenSidebarMailboxes;          // preference
    Property<bool> searchButtonInToolbar{false};                     // preference
    Property<bool> dropOntoMailboxes{true};                          // preference
    Property<bool> refreshOnlySelectedAccount{false};                // preference
    Property<bool> suggestRecipientsFromMail{true};                  // preference
    Property<std::vector<AddressBook::Entry>> addressBook;
    Property<std::optional<Instant>> addressBookBuiltAt;
    Property<bool> moveToShowsMailboxes{true};                       // preference
    Property<bool> previewComposeAttachments{true};                  // preference
    Property<bool> saveAttachmentsToFolder{false};                   // preference
    Property<std::filesystem::path> attachmentSaveFolder;            // preference
    Property<bool> keepReadMailInUnread{true};                       // preference
    Property<std::int64_t> markReadDelay{0};                         // preference
    Property<std::int64_t> readingZoomPercent{100};                  // preference
    Property<std::int64_t> composeZoomPercent{100};                  // preference
    Property<bool> collapseEarlierMessages{false};                   // preference
    Property<bool> showSearchSuggestions{false};                     // preference
    Property<std::vector<std::string>> recentSearches;               // preference
    Property<std::vector<SearchSuggestion>> searchSuggestions;
    Property<std::optional<std::int64_t>> highlightedSearchSuggestionIndex;
    Property<bool> searchSuggestionsDismissed{false};
    Property<bool> foldQuotedText{false};                            // preference
    Property<bool> showImageAttachmentPreviews{false};               // preference
    Property<bool> showMailboxCounts{false};                         // preference
    Property<std::map<UUID, model::AccountMailboxCounts>> mailboxCounts;
    Property<std::set<UUID>> accountIDsNeedingSignIn;
    Property<std::set<UUID>> accountIDsWithPicture;
    Property<bool> showAccountMailboxes{false};                      // preference
    Property<std::int64_t> undoSendDelay{0};                         // preference
    Property<std::optional<PendingSend>> pendingSend;
    Property<bool> keepComposeOpenUntilSent{false};                  // preference
    Property<bool> sendAndArchiveEnabled{false};                     // preference
    Property<bool> sendAndArchiveIsDefault{false};                   // preference
    Property<std::optional<FinishedPendingSend>> finishedPendingSend;
    TaskProperty pendingSendTask;
    Property<bool> showEmailInSidebar{true};                         // preference
    Property<model::ThreadMessageOrder> threadMessageOrder{model::ThreadMessageOrder::newestFirst};  // preference
    Property<bool> mailNotificationsEnabled{true};                   // preference
    Property<bool> mailSoundEnabled{true};                           // preference
    Property<bool> sentSoundEnabled{false};                          // preference
    Property<bool> hidesDockIcon{false};                             // preference
    Property<bool> showsMenuBarIcon{true};                           // preference
    Property<std::vector<model::MailMessage>> unreadInbox;
    Property<std::optional<Instant>> lastSyncedAt;
    TaskProperty backgroundRefreshTask;
    Property<std::optional<sigc::connection>, NoEquality> becomeActiveObserver;
    // The one running inbox sync of each account; edits are always announced.
    Property<std::map<UUID, SharedTask<sync::MailboxSyncResult>>> inboxSyncTasks;
    Property<std::map<UUID, std::string>> inboxPageTokens;
    Property<std::map<std::string, std::string>> labelPageTokens;  // "<ACCOUNT-UUID>|<label id>"
    TaskProperty statusDismissTask;
    Property<std::optional<model::MailboxSelection>> mailboxBeforeSearch;
    TaskProperty searchTask;
    TaskProperty bodyPrefetchTask;
    Property<std::map<std::string, Instant>> threadSyncedAt;
    Property<std::optional<model::MailboxSelection>> lastReloadedMailbox;
    Property<std::set<UUID>> stickyReadMessageIDs;
    Property<std::map<std::string, std::set<MessageListFilter>>> messageListFilters;  // preference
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
    Property<std::vector<std::string>> recentCommandIDs;             // preference
    Property<std::optional<UndoableChange>> pendingUndo;
    TaskProperty pendingUndoTask;
    Property<std::map<std::string, std::string>> invitationAnswers;  // preference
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

    // Operations of the message list -------------------------------------------

    // Rebuilds `messages` and `threads` of the shown mailbox from the store.
    void reloadMailbox();

    // ---- Entry operations: program entry, links, zoom, quit (AppStateEntry.cpp) ----
    // Minimal forms the application shell calls; the launch sequence, compose and
    // account operations fill them in.

    // A deep link's Message-ID waiting to be opened (handleDeepLink keeps it).
    Property<std::optional<std::string>> pendingDeepLinkMessageID;

    // A mail link the desktop opened in Nalvo: composed at once once the accounts
    // are loaded, else kept in `pendingMailtoLink` (a later link replaces it).
    void receiveMailtoLink(model::MailtoLink link);
    // Opens a compose window with a new draft from the link for the default compose
    // account; without accounts the error "Add an account before composing mail.".
    void composeMailtoLink(model::MailtoLink link);
    // Stores the draft in `openComposes` and asks for its window
    // (`composeWindowDraftID`, `composeWindowToken`).
    void openComposeWindow(ComposeDraft draft);
    // A "nalvo:" link: "nalvo://message/<Message-ID>" keeps the Message-ID in
    // `pendingDeepLinkMessageID` and brings the application forward; other hosts and
    // empty ids are ignored.
    void handleDeepLink(std::string_view url);
    // One zoom step along the zoom levels: the compose zoom when a compose window is
    // key, else the reading zoom; step 0 resets to 100.
    void adjustZoom(std::int64_t step, bool composeWindowIsKey);
    // The start-up sequence, run when the main window first shows. Its one-time
    // steps (load accounts, pending mail link, first sync) run once per process;
    // later runs only reload the list.
    Task<void> launch();
    // Sends the queued message now (the undo countdown is cancelled first) and
    // returns after the attempt; never throws.
    Task<void> sendPendingNow();
    // Signs a new account in and runs its first sync. Until the account issue
    // lands: `signIn` runs the Google sign-in with the connected addresses.
    using SignInRunner = std::function<Task<gmail::SignInResult>(std::set<std::string> existingEmails)>;
    Task<void> addAccount(SignInRunner signIn);
    // ---- end of entry operations ----

    PreferencesFile& preferences() { return *preferences_; }
    Scheduler& scheduler() { return *scheduler_; }

private:
    void readPreferences();
    void readLatePreferences();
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

    std::shared_ptr<PreferencesFile> preferences_;
    Scheduler* scheduler_;
    PlatformHooks hooks_;
    std::filesystem::path downloadsFolder_;

    std::shared_ptr<store::Database> database_;
    std::optional<store::DatabaseError> databaseError_;
    std::optional<store::AccountStore> accountStore_;
    std::optional<store::MessageStore> messageStore_;
    std::shared_ptr<const sync::SyncService> syncService_;
    std::optional<gmail::GmailAPIClient> gmailClient_;
    // Entry operations: the token source and whether the one-time launch ran.
    std::function<Task<std::string>(UUID accountID)> accessTokens_;
    bool launchStarted_ = false;
    // Work posted to the main loop checks this before touching the object.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace nalvo::state
