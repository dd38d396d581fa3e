// Saving the settings and the accounts' local set-up to a file, and loading one.

#include "state/AppState.h"
#include "state/PreferenceTable.h"

#include "base/FileBytes.h"
#include "base/Log.h"
#include "settings/SettingsTransfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <type_traits>
#include <utility>

namespace nalvo::state {

namespace {

using settings::SettingsTransfer;

// The carried preferences in the order they are assigned after an import.
constexpr std::array<std::string_view, 50> kReloadOrder = {"nalvo.useWhiteMessageBodyBackground",
                                                           "nalvo.showEmailInSidebar",
                                                           "nalvo.loadInsecureRemoteContent",
                                                           "nalvo.showSenderPictures",
                                                           "nalvo.showsHeaderDateAge",
                                                           "nalvo.showImageAttachmentPreviews",
                                                           "nalvo.collapseEarlierMessages",
                                                           "nalvo.markReadDelay",
                                                           "nalvo.foldQuotedText",
                                                           "nalvo.showSearchSuggestions",
                                                           "nalvo.showMailboxCounts",
                                                           "nalvo.showAccountMailboxes",
                                                           "nalvo.keepReadMailInUnread",
                                                           "nalvo.pasteAdoptsComposeFont",
                                                           "nalvo.pasteKeepsColors",
                                                           "nalvo.alwaysShowCcBcc",
                                                           "nalvo.markdownShortcuts",
                                                           "nalvo.domainIconPictures",
                                                           "nalvo.gravatarPictures",
                                                           "nalvo.templateShortcuts",
                                                           "nalvo.templates",
                                                           "nalvo.showMessageListFilter",
                                                           "nalvo.readingZoomPercent",
                                                           "nalvo.composeZoomPercent",
                                                           "nalvo.blockTrackers",
                                                           "nalvo.showInboxCategories",
                                                           "nalvo.showInboxCategoryCounts",
                                                           "nalvo.hiddenInboxCategories",
                                                           "nalvo.previewComposeAttachments",
                                                           "nalvo.saveAttachmentsToFolder",
                                                           "nalvo.keepComposeOpenUntilSent",
                                                           "nalvo.sendAndArchiveEnabled",
                                                           "nalvo.sendAndArchiveIsDefault",
                                                           "nalvo.moveToShowsMailboxes",
                                                           "nalvo.searchButtonInToolbar",
                                                           "nalvo.dropOntoMailboxes",
                                                           "nalvo.suggestRecipientsFromMail",
                                                           "nalvo.refreshOnlySelectedAccount",
                                                           "nalvo.hiddenSidebarMailboxes",
                                                           "nalvo.favoriteMailboxes",
                                                           "nalvo.showLabelColors",
                                                           "nalvo.snoozeEnabled",
                                                           "nalvo.profiles",
                                                           "nalvo.undoSendDelay",
                                                           "nalvo.mailNotificationsEnabled",
                                                           "nalvo.mailSoundEnabled",
                                                           "nalvo.sentSoundEnabled",
                                                           "nalvo.showsMenuBarIcon",
                                                           "nalvo.hidesDockIcon",
                                                           "nalvo.threadMessageOrder"};

// A temporary file beside the target, removed unless it was renamed into place.
class TemporaryFile {
public:
    // The temporary file is made in the target's own folder because a rename cannot cross file
    // systems. A bare file name has no parent path, so "." stands for the current folder.
    explicit TemporaryFile(const std::filesystem::path& target) {
        const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
        // A short name: the target's own may already fill the file name limit.
        path_ = (folder / ".nalvo-settings-XXXXXX").string();
        // mkstemp fills in the six X's in the buffer itself, so `path_` then names the file really
        // created. It is readable and writable by its owner only, and the rename carries that mode
        // over to the target.
        fd_ = mkstemp(path_.data());
        // Throwing here skips the destructor, as the object was never completed; no file was
        // created, so none is left behind.
        if (fd_ < 0) fail("cannot write", target);
    }
    // Also runs when a write, flush or rename has thrown, so a failed save leaves no stray file.
    // After a successful rename the temporary name is gone and the unlink is skipped.
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(path_.c_str());
    }
    // A copy would close the same descriptor and unlink the same path a second time.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The bytes go to the temporary file; `target` only names the file in error messages. The
    // descriptor is closed afterwards, so this can be called once, before moveTo.
    void writeAll(const std::string& bytes, const std::filesystem::path& target) {
        if (!nalvo::writeAll(fd_, bytes)) fail("cannot write", target);
        // The contents are flushed before the rename, so the target's name is not switched to data
        // that is still waiting to be written.
        if (::fsync(fd_) != 0) fail("cannot flush", target);
        // The descriptor is given up before the close. If close reports an error, the destructor
        // then sees -1 and does not close a number that may already belong to another file.
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) fail("cannot write", target);
    }
    void moveTo(const std::filesystem::path& target) {
        // The rename swaps the name in one step, so a reader finds either the whole old file or
        // the whole new one. On failure `renamed_` stays false and the destructor deletes the
        // temporary file.
        if (::rename(path_.c_str(), target.c_str()) != 0) fail("cannot replace", target);
        renamed_ = true;
    }

private:
    // Takes the reason from errno, so it has to be called directly after the failing call, before
    // another call can change it.
    [[noreturn]] static void fail(const char* what, const std::filesystem::path& target) {
        throw std::system_error(errno, std::generic_category(), std::string(what) + " " + target.string());
    }
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

// A complete new file replaces the old one, or nothing changes.
void writeAtomically(const std::filesystem::path& file, const std::string& bytes) {
    TemporaryFile temporary(file);
    temporary.writeAll(bytes, file);
    temporary.moveTo(file);
}

}  // namespace

void AccountList::exportSettings(const std::filesystem::path& file) {
    try {
        const auto snapshot = SettingsTransfer::makeSnapshot(*owner_.preferencesFile_, accounts.get(),
                                                             owner_.appVersion_, owner_.wallNow());
        // The snapshot is encoded in full before the temporary file is created, so an encoding
        // error leaves the disk untouched.
        writeAtomically(file, SettingsTransfer::encodeSnapshot(snapshot));
        owner_.statusLine().showStatus("Exported settings and " + std::to_string(snapshot.accounts.size()) +
                                       " account(s)");
    } catch (...) {
        owner_.statusLine().showError(std::current_exception(), "Could not export settings");
    }
}

void AccountList::importSettings(const std::filesystem::path& file) {
    SettingsTransfer::Snapshot snapshot;
    try {
        // Read and checked whole: a bad file changes nothing.
        snapshot = SettingsTransfer::readFile(file);
    } catch (...) {
        owner_.statusLine().showError(std::current_exception(), "Could not import settings");
        return;
    }
    // Puts the values into the preferences file, from which reloadPreferences fills the running
    // properties; swapping the two would reload the old values.
    SettingsTransfer::applyDefaults(snapshot, *owner_.preferencesFile_);
    reloadPreferences();

    // The merge is worked out against the list in memory and returned as two groups, existing
    // accounts with changes and new ones; the loop below writes both to the store.
    const auto merged = SettingsTransfer::applyAccounts(snapshot.accounts, accounts.get(), owner_.wallNow());
    for (const auto* group : {&merged.updated, &merged.created}) {
        for (const auto& account : *group) {
            // The try sits inside the loop, so an account that cannot be saved is logged and the
            // remaining ones are still written.
            try {
                owner_.accountStore().upsertAccount(account);
            } catch (const std::exception& error) {
                log::error(owner_.logCategory, std::string("an imported account could not be saved: ") + error.what());
            }
        }
    }
    // Up to here the merged accounts were written to the store but not to the list. They have to
    // be loaded before the mailbox is reloaded.
    reloadAccounts();
    owner_.mailboxList().reloadMailbox();
    // A settings file holds no tokens, so new accounts must be signed in before use and that
    // message takes precedence: with 2 created and 3 updated, only the 2 are mentioned.
    if (!merged.created.empty()) {
        owner_.statusLine().showStatus("Imported settings. " + std::to_string(merged.created.size()) +
                                       " new account(s) need Reconnect in Settings > Accounts.");
    } else {
        owner_.statusLine().showStatus("Imported settings and " + std::to_string(merged.updated.size()) +
                                       " account(s)");
    }
}

// Follows kReloadOrder instead of the table's own order, because one preference can depend on
// another assigned earlier. Keys with special rules are handled first; the rest are looked up in
// the table.
void AccountList::reloadPreferences() {
    const PreferencesFile& file = *owner_.preferencesFile_;
    for (const std::string_view key : kReloadOrder) {
        // showsMenuBarIcon comes just before this key in the order, so its new value is already in
        // place. A file with the icon off and the dock icon hidden therefore gives false here.
        if (key == "nalvo.hidesDockIcon") {
            // Hidden only while the tray icon is there to bring the program back.
            const bool wanted = owner_.preferences().showsMenuBarIcon.get() && file.readBool(key).valueOr(false);
            // Set only on a difference, so the setter's side effects do not run for an unchanged
            // value.
            if (wanted != owner_.preferences().hidesDockIcon.get()) owner_.preferences().hidesDockIcon.set(wanted);
            continue;
        }
        if (key == "nalvo.threadMessageOrder") {
            // Any text other than the two known names, or none at all, leaves the present order as
            // it is.
            const auto text = file.readString(key).value;
            if (text == "newestFirst")
                owner_.preferences().threadMessageOrder.set(model::ThreadMessageOrder::newestFirst);
            if (text == "oldestFirst")
                owner_.preferences().threadMessageOrder.set(model::ThreadMessageOrder::oldestFirst);
            continue;
        }
        // There is no `continue` here: after the backup the key goes on to the table below like an
        // ordinary preference.
        if (key == "nalvo.templates") {
            // What cannot be read whole is kept aside before the list is rewritten.
            owner_.backUpUnreadTemplates();
        }
        // Profiles are handed to their own object instead of a preference property; the empty list
        // is the default passed to the read.
        if (key == "nalvo.profiles") {
            owner_.profiles().setProfiles(prefs::readProfiles(file, key, {}));
            continue;
        }
        // The lambda is generic because the preferences differ in value type. The table is walked
        // once per key, and entries with another key return at once; a key the table lacks assigns
        // nothing.
        PreferenceTable::forEach(owner_.downloadsFolder_, [&](const auto& preference) {
            if (preference.key != key) return;
            (owner_.preferences().*preference.property)
                .set(preference.read(file, preference.key, preference.defaultValue));
        });
    }
}

}  // namespace nalvo::state
