#pragma once

#include "base/Folders.h"
#include "base/Instant.h"
#include "base/PreferencesFile.h"
#include "base/Scheduler.h"
#include "base/Task.h"
#include "base/UUID.h"
#include "gmail/GmailAPIClient.h"
#include "gmail/GoogleAuthService.h"
#include "gmail/HTTPClient.h"
#include "gmail/TokenStore.h"
#include "model/MailAccount.h"
#include "model/MailMessage.h"
#include "model/MailtoLink.h"
#include "state/AccountList.h"
#include "state/ComposeState.h"
#include "state/InvitationCalendar.h"
#include "state/MailSync.h"
#include "state/MailboxList.h"
#include "state/MessageActions.h"
#include "state/MessageLinkPayloads.h"
#include "state/PreferencesState.h"
#include "state/ProfilesState.h"
#include "state/Property.h"
#include "state/ReadingState.h"
#include "state/SearchState.h"
#include "state/SenderPictures.h"
#include "state/SettingsSection.h"
#include "state/SidebarState.h"
#include "state/StatusLine.h"
#include "state/TemplateList.h"
#include "store/AccountStore.h"
#include "store/Database.h"
#include "store/DatabaseError.h"
#include "store/MessageStore.h"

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

// The one application-state object. It owns the services that reach the database
// and Gmail, the platform hooks, and one collaborator per concern (accounts, sync,
// the list, the sidebar, message actions, reading, search, profiles, compose,
// preferences, the status line); each collaborator holds its concern's properties
// and operations and reaches the others through this owner. Views take the
// collaborator they show. Created once, lives until the process ends.
//
// Main thread only. Every observed property is a Property: an assignment that
// does not change the value announces nothing; an in-place edit of a collection
// and a raised token always announce; task handles compare by task identity.
// Preference-backed properties write their "nalvo." key on every assignment.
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
        // listing (read and unread) after each rebuild, and the accounts that have
        // completed a sync.
        std::function<Task<void>(std::vector<model::MailMessage>, std::set<UUID>)> postNewMailNotifications;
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

    // The state that belongs to no one concern: where the program was asked to go.
    Property<std::optional<model::MailtoLink>> pendingMailtoLink;
    Property<bool> showsSettings{false};
    Property<std::optional<SettingsSection>> requestedSettingsSection;
    // The Message-ID of the last "nalvo://message/" link handed on to be opened.
    Property<std::optional<std::string>> pendingDeepLinkMessageID;

    // "NalvoSenderAvatarsDidChange": every sender picture looks itself up again.
    // Emitted on a later turn of the main loop after each assignment of
    // `gravatarPictures` or `domainIconPictures`.
    sigc::signal<void()> signalSenderAvatarsDidChange;
    // The profile chosen from outside ("nalvo --profile", a running instance's
    // action) was written to the preference: apply it.
    sigc::signal<void()> signalFocusProfileChanged;
    // The way times are written changed (the desktop's 12/24-hour clock): every time
    // on show is written again.
    sigc::signal<void()> signalTimeFormatChanged;

    // The services. Each is a small value copied freely into tasks. The stores and
    // the sync service throw the database's open error when it could not be opened.
    const store::AccountStore& accountStore() const;
    const store::MessageStore& messageStore() const;
    const sync::SyncService& syncService() const;
    const gmail::GmailAPIClient& gmailClient() const { return *gmailClient_; }
    // Why the database could not be opened, if it could not.
    const std::optional<store::DatabaseError>& databaseError() const { return databaseError_; }

    // A mail link the desktop opened in Nalvo: composed at once once the accounts
    // are loaded, else kept in `pendingMailtoLink` (a later link replaces it).
    void receiveMailtoLink(model::MailtoLink link);
    // A "mailto:" address opened by the desktop or clicked in a message: received as
    // above, or, when it is refused, an error saying why (never the link's own text),
    // which it also returns.
    std::optional<std::string> openMailtoURL(std::string_view url);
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
    // Before the main window first paints: the stored accounts and the first page of the
    // cached list, so the first frame already holds rows; the launch brings the rest first
    // thing. Reads only the database; the launch still reads the keyring and applies the
    // accounts again. Does nothing once the launch started.
    void showCachedMailbox();

    PreferencesFile& preferencesFile() { return *preferencesFile_; }
    // Where the program keeps its files (shown in Settings > Privacy).
    const Folders& folders() const { return folders_; }
    Scheduler& scheduler() { return *scheduler_; }

    // The collaborators, each holding one concern's properties and operations.
    PreferencesState& preferences() { return preferences_; }
    const PreferencesState& preferences() const { return preferences_; }
    StatusLine& statusLine() { return statusLine_; }
    const StatusLine& statusLine() const { return statusLine_; }
    AccountList& accountList() { return accountList_; }
    const AccountList& accountList() const { return accountList_; }
    MailSync& mailSync() { return mailSync_; }
    const MailSync& mailSync() const { return mailSync_; }
    MailboxList& mailboxList() { return mailboxList_; }
    const MailboxList& mailboxList() const { return mailboxList_; }
    SidebarState& sidebar() { return sidebar_; }
    const SidebarState& sidebar() const { return sidebar_; }
    MessageActions& actions() { return actions_; }
    const MessageActions& actions() const { return actions_; }
    ReadingState& reading() { return reading_; }
    const ReadingState& reading() const { return reading_; }
    SearchState& search() { return search_; }
    const SearchState& search() const { return search_; }
    ProfilesState& profiles() { return profiles_; }
    const ProfilesState& profiles() const { return profiles_; }
    ComposeState& compose() { return compose_; }
    const ComposeState& compose() const { return compose_; }
    TemplateList& templateList() { return templateList_; }
    const TemplateList& templateList() const { return templateList_; }
    SenderPictures& senderPictures() { return senderPictures_; }
    InvitationCalendar& invitationCalendar() { return invitationCalendar_; }

private:
    friend struct PreferenceTable;  // names the side effects below
    // The collaborators reach the services, the hooks and each other through here.
    friend class AccountList;
    friend class MailSync;
    friend class MailboxList;
    friend class SidebarState;
    friend class MessageActions;
    friend class ReadingState;
    friend class SearchState;
    friend class ProfilesState;
    friend class ComposeState;

    Instant wallNow() const;
    void installProcessHooks();
    bool launchStarted_ = false;
    gmail::GoogleAuthService* auth_ = nullptr;
    gmail::TokenStore* tokenStore_ = nullptr;
    std::optional<std::string> appVersion_;
    Folders folders_;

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
    AccountList accountList_{*this};
    MailSync mailSync_{*this};
    MailboxList mailboxList_{*this};
    SidebarState sidebar_{*this};
    MessageActions actions_{*this};
    ReadingState reading_{*this};
    SearchState search_{*this};
    ProfilesState profiles_{*this};
    TemplateList templateList_{preferences_};
    SenderPictures senderPictures_;
    InvitationCalendar invitationCalendar_{folders_};
    Scheduler* scheduler_;
    PlatformHooks hooks_;
    std::filesystem::path downloadsFolder_;

    std::shared_ptr<store::Database> database_;
    std::uint64_t storeWrites() const;
    std::optional<store::DatabaseError> databaseError_;
    std::optional<store::AccountStore> accountStore_;
    std::optional<store::MessageStore> messageStore_;
    std::shared_ptr<const sync::SyncService> syncService_;
    std::optional<gmail::GmailAPIClient> gmailClient_;
    void showMailboxCountsChanged();
    void showAccountMailboxesChanged();

    // Entry operations: the token source.
    std::function<Task<std::string>(UUID accountID)> accessTokens_;
    // Work posted to the main loop checks this before touching the object.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace nalvo::state
