#pragma once

#include "base/Task.h"
#include "base/UUID.h"
#include "gmail/GoogleAuthService.h"
#include "model/MailAccount.h"
#include "state/Property.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::state {

class AppState;

// The connected accounts: adding, signing in again, removing, their settings, pictures
// and the settings file. Main thread only.
class AccountList {
public:
    // `owner` holds the services and the other collaborators; it outlives this.
    explicit AccountList(AppState& owner) : owner_(owner) {}
    AccountList(const AccountList&) = delete;
    AccountList& operator=(const AccountList&) = delete;

    Property<std::vector<model::MailAccount>> accounts;
    Property<bool> hasLoadedAccounts{false};
    Property<std::set<UUID>> accountIDsNeedingSignIn;
    Property<std::set<UUID>> accountIDsWithPicture;
    // Preference key of the legacy account list.
    const std::string accountsStorageKey = "nalvo.connectedAccounts";
    std::vector<model::MailAccount> signedInAccounts() const;
    std::optional<model::MailAccount> accountWithID(const UUID& accountID) const;
    // The account's access token, asked for just before the requests that need it.
    Task<std::string> accessToken(UUID accountID) const;
    // Moves the account list of older versions ("nalvo.connectedAccounts") into an
    // empty account table; the key goes once every account in it was written.
    void migrateLegacyAccounts();
    // Reads the accounts from the store and which of them hold tokens.
    void reloadAccounts();
    // The account's Gmail signature and sending name (and the Google profile name
    // when Gmail has none); failures go to the status line.
    Task<void> refreshSendAsSettings(UUID accountID);

    // The colours a new account gets, in turn.
    static constexpr std::array<std::string_view, 8> accountColorPalette = {"blue", "green", "orange", "purple",
                                                                            "pink", "red",   "teal",   "indigo"};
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
    friend class AppState;
    friend struct PreferenceTable;

    // Which of the accounts have no readable tokens; blocking keyring reads.
    std::set<UUID> accountsWithoutTokens(const std::vector<model::MailAccount>& list) const;
    void applyLoadedAccounts(std::vector<model::MailAccount> list, std::set<UUID> needingSignIn);
    // The launch's accounts, `read` from the store before `needingSignIn` was asked of the
    // keyring, with what changed in the store meanwhile.
    void applyLaunchAccounts(std::vector<model::MailAccount> read, std::set<UUID> needingSignIn);
    // The accounts, read from the store while the launch has not loaded them yet.
    std::vector<model::MailAccount> accountsSoFar() const;
    // Edits the first account with the id: store (failure ignored), then the list.
    void editAccount(const UUID& accountID, const std::function<void(model::MailAccount&)>& change);
    // Cancels what runs for the account (its inbox sync).
    void stopAccountWork(const UUID& accountID);
    AppState& owner_;
};

}  // namespace nalvo::state
