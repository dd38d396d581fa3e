// Entry operations of the state object: the launch sequence, links the desktop
// opens, new messages, opening one message, settings and zoom.

#include "state/AppState.h"

#include "base/Background.h"
#include "base/CancelledError.h"
#include "base/Log.h"
#include "base/ZoomLevels.h"
#include "compose/ComposeText.h"
#include "gmail/SendAs.h"
#include "gmail/UserFacingError.h"
#include "model/MailAccountJSON.h"
#include "model/MailAddress.h"
#include "model/TextUtilities.h"

#include <glib.h>

#include <algorithm>

namespace nalvo::state {

namespace {

// A link's entries are addresses: each is written as one recipient, so a quote or
// a comma in one cannot join it to the next.
std::string recipientText(const std::vector<std::string>& addresses) {
    std::vector<model::MailAddress> recipients;
    for (const auto& address : addresses) recipients.push_back({std::nullopt, address});
    return model::formatRecipientList(recipients);
}

// Turns a missing, empty or all-whitespace name into none, so callers can test for a usable name
// with a plain `!name`: "  " gives none, " Ann " gives "Ann".
std::optional<std::string> trimmedName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    std::string trimmed(model::trimWhitespace(*name));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// An escape left after the one decoding: the link was encoded twice over, which no
// link of ours is.
bool stillPercentEncoded(std::string_view text) {
    // The bound is written as `i + 2 < size` so both hex digits lie inside the text, and because
    // `size() - 2` would wrap around for texts shorter than two characters. "%41" has size 3, so
    // position 0 is tested and matches; "100%" and "a%4" end too early to hold a whole escape.
    for (std::size_t i = 0; i + 2 < text.size(); ++i)
        if (text[i] == '%' && g_ascii_isxdigit(text[i + 1]) && g_ascii_isxdigit(text[i + 2])) return true;
    return false;
}

// Lets only these five names into the error text. Anything else, an empty field included, comes
// back empty, and the caller then writes "it" in place of a field name.
std::string refusedFieldName(const std::string& field) {
    if (field == "to") return "To";
    if (field == "cc") return "Cc";
    if (field == "bcc") return "Bcc";
    if (field == "subject" || field == "body") return field;
    return {};
}

// Names the reason and the field; the link itself may hold control characters.
std::string mailtoRefusalMessage(const model::MailtoRefusal& refusal) {
    using Reason = model::MailtoRefusal::Reason;
    const std::string name = refusedFieldName(refusal.field);
    // Phrase for the middle of a sentence: field "cc" gives "its Cc field", an unlisted field
    // gives "it".
    const std::string where = name.empty() ? "it" : "its " + name + " field";
    switch (refusal.reason) {
    case Reason::notMailto: return "Could not open the link: it is not a mail link.";
    case Reason::unreadable:
        return "Could not open the mail link: " + where + " holds a broken escape or text that is not UTF-8.";
    case Reason::controlCharacter: return "Could not open the mail link: " + where + " holds a control character.";
    case Reason::displayName:
        return "Could not open the mail link: " + where +
               " holds a display name or angle brackets, which can hide where the mail goes. A mail link may "
               "only give bare addresses.";
    case Reason::disguisedAddress:
        return "Could not open the mail link: " + where +
               " holds an address with an invisible or direction-changing character, or a character that only looks "
               "like \"@\" or \".\", which can hide where the mail goes.";
    case Reason::tooManyRecipients:
        return "Could not open the mail link: it names more than " + std::to_string(model::MailtoLink::maxRecipients) +
               " recipients.";
    case Reason::tooLong:
        return "Could not open the mail link: it is longer than " +
               std::to_string(model::MailtoLink::maxLinkBytes / 1024) + " KB.";
    }
    return "Could not open the mail link.";
}

}  // namespace

// ---- Links and new messages -------------------------------------------------------

void AppState::receiveMailtoLink(model::MailtoLink link) {
    // `launch()` raises this flag once the accounts are applied and then takes the pending link,
    // so a link arriving earlier is kept for it and a later one is composed here.
    if (accountList().hasLoadedAccounts.get()) {
        composeMailtoLink(std::move(link));
    } else {
        pendingMailtoLink.set(std::move(link));
    }
}

std::optional<std::string> AppState::openMailtoURL(std::string_view url) {
    auto reading = model::MailtoLink::read(url);
    if (reading.link) {
        receiveMailtoLink(std::move(*reading.link));
        return std::nullopt;
    }
    // Opening nothing without a word looks like a program that did not hear.
    const std::string message = mailtoRefusalMessage(reading.refusal);
    // Log and status line get the same wording, built from the refusal alone, so the addresses and
    // text in `url` do not end up in the log.
    log::notice(logCategory, "refused a mail link: " + message);
    statusLine_.showErrorMessage(message);
    return message;
}

void AppState::composeMailtoLink(model::MailtoLink link) {
    // Checked before a draft is built. Without an account the link is not kept: `launch()` has
    // already cleared the pending property by the time it calls this.
    const auto account = compose().defaultComposeAccount();
    if (!account) {
        statusLine_.showErrorMessage("Add an account before composing mail.");
        return;
    }
    ComposeDraft draft;
    draft.id = UUID::random();
    draft.accountId = account->id;
    draft.to = recipientText(link.to);
    draft.cc = recipientText(link.cc);
    draft.bcc = recipientText(link.bcc);
    draft.subject = link.subject;
    // Signed as any new message is: the link's text goes above the signature, where
    // the user writes in a new message.
    compose().composeSignatureHTML(draft, account->id, std::nullopt);
    // Runs after the signature has been filled in, because the text is put in front of what the
    // draft already holds. With a signature S and the body "Hi", the HTML becomes the escaped "Hi"
    // followed by S, and the plain text is joined the same way. The body is plain text, so without
    // the escaping a "<" in a link would be read as markup. Without a signature only the plain
    // body is set.
    if (!link.body.empty()) {
        if (draft.prefilledSignatureHTML) {
            draft.bodyHTML = compose::escapeAsHTMLLines(link.body) + draft.bodyHTML;
            draft.bodyPlain = link.body + draft.bodyPlain;
        } else {
            draft.bodyPlain = link.body;
        }
    }
    compose_.openComposeWindow(std::move(draft));
}

void AppState::composeNewMessage(std::optional<UUID> accountID) {
    std::optional<model::MailAccount> account;
    if (accountID) account = accountList().accountWithID(*accountID);
    if (!account) account = compose().defaultComposeAccount();
    if (!account) {
        statusLine_.showErrorMessage("Add an account before composing mail.");
        return;
    }
    ComposeDraft draft;
    draft.id = UUID::random();
    draft.accountId = account->id;
    compose().composeSignatureHTML(draft, account->id, std::nullopt);
    compose_.openComposeWindow(std::move(draft));
}

void AppState::handleDeepLink(std::string_view url) {
    // Only a message link with an id that can safely go into a Gmail search is
    // followed; the lookup waits for the accounts itself.
    const auto id = ReadingState::messageIDFromLink(url);
    // `messageIDFromLink` has already decoded once. A link holding "%2540" arrives here as "%40",
    // still an escape, and is refused; decoding it again would yield an id other than the one that
    // was checked.
    if (!id || stillPercentEncoded(*id)) {
        log::notice(logCategory, "ignored a Nalvo link that names no usable message");
        return;
    }
    pendingDeepLinkMessageID.set(*id);
    reading().openMessageLinkURL(url);
}

void AppState::openMessage(const UUID& messageID) {
    // Tested before anything is changed, so an unknown id leaves settings, search and the current
    // selection as they are.
    if (!mailboxList().findMessage(messageID)) return;
    // The kept selection is dropped and settings are closed directly, not through
    // `leaveSettings()`, which would put the old selection back in place of the message being
    // opened.
    mailboxList().selectionBeforeSettings.set(std::nullopt);
    if (showsSettings.get()) showsSettings.set(false);
    if (search().isSearchActive.get()) search().endSearch(false);
    mailboxList().mailboxSelection.set(model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
    mailboxList().reloadMailbox();

    // A conversation is selected by the id of its first message. If a thread holds A, B and C and
    // the call names B, the target becomes A. When no listed thread holds the message, its own id
    // stays the target. The threads are those of All Inboxes, so the reload above has to come
    // first.
    UUID target = messageID;
    for (const auto& thread : mailboxList().threads.get()) {
        const bool holds = std::ranges::any_of(thread.messages, [&](const auto& m) { return m.id == messageID; });
        if (holds && !thread.messages.empty()) {
            target = thread.messages.front().id;
            break;
        }
    }
    mailboxList().selectedMessageIDs.set({target});
    mailboxList().lastSelectedMessageID.set(target);
    mailboxList().selectionAnchorMessageID.set(target);
    if (mailboxList().mailColumnFocus.get() != MailColumnFocus::messageList)
        mailboxList().mailColumnFocus.set(MailColumnFocus::messageList);
    // Set before the token is raised: raising announces at once, and whoever reacts must already
    // see that the row is chosen.
    mailboxList().messageListFocusShouldSelectRow.set(false);
    mailboxList().messageListFocusToken.raise();
    if (hooks_.activateApplication) hooks_.activateApplication();
    // Loading runs as its own task, so this method returns with the selection made but the
    // conversation possibly not loaded yet.
    spawn(*scheduler_, reading().loadThread(target));
}

void AppState::showSettings() {
    // A second call while settings are open must stop here: the selection is already empty by
    // then, and saving it again would overwrite the one kept for the way back.
    if (showsSettings.get()) return;
    // Has to be read before the lines below clear the selection.
    mailboxList().selectionBeforeSettings.set(MailboxList::SelectionBeforeSettings{
        mailboxList().selectedMessageIDs.get(), mailboxList().lastSelectedMessageID.get()});
    showsSettings.set(true);
    mailboxList().selectedMessageIDs.set({});
    mailboxList().lastSelectedMessageID.set(std::nullopt);
    mailboxList().selectionAnchorMessageID.set(std::nullopt);
}

void AppState::showSettings(SettingsSection section) {
    // Stored before settings are shown, so the pane is known when they appear. If they are already
    // open, `showSettings()` returns at once and this property alone carries the request.
    requestedSettingsSection.set(section);
    // From another window ("Manage Templates…") the program brings its main window
    // forward first, as for the palette's settings commands.
    if (search().paletteTargets.showSettings) {
        search().paletteTargets.showSettings();
    } else {
        showSettings();
    }
}

std::optional<SettingsSection> AppState::takeRequestedSettingsSection() {
    auto section = requestedSettingsSection.get();
    // Clearing also makes the same pane requestable again: assigning an equal value announces
    // nothing, so a second request for a section still stored here would go unnoticed.
    requestedSettingsSection.set(std::nullopt);
    return section;
}

void AppState::adjustZoom(std::int64_t step, bool composeWindowIsKey) {
    auto& zoom = composeWindowIsKey ? preferences_.composeZoomPercent : preferences_.readingZoomPercent;
    zoom.set(steppedZoom(zoom.get(), step));
}

// ---- Launch -----------------------------------------------------------------------

Task<void> AppState::launch() {
    // Showing the main window again only refreshes.
    if (launchStarted_) {
        co_await mailSync().refresh();
        co_return;
    }
    // Set before the first suspension. While this run waits, another `launch()` takes the refresh
    // branch above, and `showCachedMailbox()` does nothing.
    launchStarted_ = true;
    // The rest of the list shown before the window's first frame.
    if (mailboxList().holdsFirstPageOnly()) mailboxList().reloadMailbox();

    if (hooks_.requestNotificationAuthorization) {
        try {
            co_await hooks_.requestNotificationAuthorization();
        } catch (const CancelledError&) {
            // Caught ahead of the general handler so that a cancelled launch stops here and is not
            // logged as an unknown permission.
            throw;
        } catch (const std::exception& error) {
            log::notice(logCategory, std::string("notification permission not known: ") + error.what());
        }
    }

    // Comes before the accounts are loaded below, so that accounts moved out of the preferences
    // are part of that list.
    accountList().migrateLegacyAccounts();
    // `messageStore()` itself throws when the database could not be opened, so the call stays
    // inside the try: the launch goes on and only the purge is skipped.
    try {
        messageStore().purgeExpiredBodies(wallNow());
    } catch (const std::exception& error) {
        log::error(logCategory, std::string("purging expired bodies failed: ") + error.what());
    }

    // The same as reloadAccounts, with the keyring read off the main thread.
    std::vector<model::MailAccount> loaded;
    try {
        loaded = accountStore().loadAccounts();
    } catch (const std::exception& error) {
        log::error(logCategory, std::string("loading the accounts failed: ") + error.what());
    }
    // The lambda holds `loaded` by reference while it runs off the main thread. The coroutine
    // frame keeps the list alive, and nothing may change or move it until the wait is over; the
    // moves follow on the next statement.
    std::set<UUID> needingSignIn =
        co_await background([this, &loaded] { return accountList().accountsWithoutTokens(loaded); });
    accountList().applyLaunchAccounts(std::move(loaded), std::move(needingSignIn));

    // Raised only after the accounts are applied, since composing needs a default account. There
    // is no suspension between this and taking the pending link, so a link is composed either by
    // `receiveMailtoLink` or here, not by both.
    accountList().hasLoadedAccounts.set(true);
    if (auto link = pendingMailtoLink.get()) {
        // Cleared before composing, so the link cannot be picked up a second time.
        pendingMailtoLink.set(std::nullopt);
        composeMailtoLink(std::move(*link));
    }

    // Two passes: first the accounts whose send-as settings were never fetched, then those that
    // still have neither name. The list is asked for anew in between, so an account that gained a
    // Gmail name in the first pass is passed over in the second.
    for (const auto& account : accountList().signedInAccounts())
        if (!account.signatureFetchedAt) co_await accountList().refreshSendAsSettings(account.id);
    for (const auto& account : accountList().signedInAccounts())
        if (!account.gmailDisplayName && !account.displayName) co_await accountList().refreshSendAsSettings(account.id);

    try {
        actions().snoozes.set(messageStore().allSnoozes());
    } catch (const std::exception& error) {
        log::error(logCategory, std::string("reading the snoozes failed: ") + error.what());
        // `showCachedMailbox()` may have filled the snoozes before; after a failed read they are
        // emptied, not left at the earlier state.
        actions().snoozes.set({});
    }
    mailboxList().reloadMailbox();

    // Installed once accounts and list are in place, because the open handler leads straight to
    // `openMessage`, which ignores an id it cannot find.
    installProcessHooks();
    if (hooks_.takePendingNotificationMessageID)
        if (auto id = hooks_.takePendingNotificationMessageID()) openMessage(*id);

    mailSync().startBackgroundRefresh();
    // Without accounts this refresh is skipped, while the background loop above and the
    // notification update below run regardless.
    if (!accountList().accounts.get().empty()) co_await mailSync().refresh();
    co_await mailboxList().updateNewMailNotifications();

    // The first sync can take a while: a user who picked a message meanwhile (or the
    // notification that started us), or is typing in the palette or in Settings,
    // keeps the focus where it is.
    if (!mailboxList().selectedMessageIDs.get().empty() || search().showsSearchPanel.get() || showsSettings.get())
        co_return;
    if (mailboxList().mailColumnFocus.get() != MailColumnFocus::sidebar)
        mailboxList().mailColumnFocus.set(MailColumnFocus::sidebar);
    // A raised token always announces, so the sidebar gets the focus even when the column property
    // already said sidebar.
    sidebar().sidebarFocusToken.raise();
}

void AppState::installProcessHooks() {
    // The hooks may outlive the object; each checks it is still there.
    const std::weak_ptr<int> alive = lifetime_;
    // The lifetime check comes first in the condition, so `profiles()` is not reached on a
    // destroyed object; the filter then answers false, which lets notifications through.
    if (hooks_.installNotificationSuppressionFilter)
        hooks_.installNotificationSuppressionFilter(
            [this, alive] { return !alive.expired() && profiles().isOutsideWorkingHours(); });
    if (hooks_.installNotificationOpenHandler)
        hooks_.installNotificationOpenHandler([this, alive](UUID messageID) {
            if (!alive.expired()) openMessage(messageID);
        });
    // Needs no lifetime check, as the signal is a member of this object. The connection must be
    // made once only, or each signal would restore the profile twice; the one-time part of
    // `launch()` sees to that.
    signalFocusProfileChanged.connect([this] { profiles().restoreActiveProfile(); });
}

void AccountList::migrateLegacyAccounts() {
    const auto stored = owner_.preferencesFile_->value(accountsStorageKey);
    // The stored key doubles as the marker for work left to do: once it is removed, later launches
    // return here.
    if (!stored) return;
    // Earlier versions kept the list as JSON text.
    const std::string text = stored->is_string() ? stored->get<std::string>() : stored->dump();
    // Both stored forms arrive as JSON text. A string value is used as it is, since `dump()` would
    // wrap it in quotes and escapes; any other value is dumped.
    const auto decoded = model::decodeMailAccountList(text);
    if (!decoded) {
        log::error(owner_.logCategory, "the older account list could not be read; it stays for the next launch");
        return;
    }
    std::vector<model::MailAccount> existing;
    // With no database open, `accountStore()` throws here and again for each account below, which
    // keeps the key in the preferences.
    try {
        existing = owner_.accountStore().loadAccounts();
    } catch (const std::exception& error) {
        log::error(owner_.logCategory, std::string("reading the accounts failed: ") + error.what());
    }
    bool everyOneWritten = true;
    if (existing.empty()) {
        for (const auto& account : *decoded) {
            try {
                owner_.accountStore().upsertAccount(account);
            } catch (const std::exception& error) {
                everyOneWritten = false;
                log::error(owner_.logCategory, std::string("moving an older account failed: ") + error.what());
            }
        }
    }
    // Kept while an account of it is not in the table yet, so the next launch tries again.
    if (everyOneWritten) owner_.removePreference(accountsStorageKey);
}

// `launch()` runs this off the main thread, so it may read only its argument and the token store,
// no observed property. No token store, no stored tokens and a failed read all count as missing.
std::set<UUID> AccountList::accountsWithoutTokens(const std::vector<model::MailAccount>& list) const {
    std::set<UUID> missing;
    for (const auto& account : list) {
        bool present = false;
        if (owner_.tokenStore_) {
            // Caught per account, so one unreadable entry does not stop the check of the others.
            try {
                present = owner_.tokenStore_->loadTokens(account.id).has_value();
            } catch (const std::exception&) {
                // Unreadable or undecodable tokens: the account needs sign-in.
            }
        }
        if (!present) missing.insert(account.id);
    }
    return missing;
}

void AppState::showCachedMailbox() {
    // Skips the early display once the launch has begun or when accounts are already listed, so it
    // cannot replace newer state.
    if (launchStarted_ || !accountList().accounts.get().empty()) return;
    std::vector<model::MailAccount> loaded;
    try {
        // Both reads come before the accounts are published; if either throws, the account list
        // stays empty and the launch does the whole job.
        loaded = accountStore().loadAccounts();
        actions().snoozes.set(messageStore().allSnoozes());
    } catch (const std::exception& error) {
        log::error(logCategory, std::string("reading the cached mailbox failed: ") + error.what());
        return;
    }
    if (loaded.empty()) return;
    // `hasLoadedAccounts` is deliberately left alone: the keyring has not been asked yet, so mail
    // links keep waiting for the launch.
    accountList().accounts.set(std::move(loaded));
    sidebar().loadLabels();
    mailboxList().showFirstPage();
}

void AccountList::applyLoadedAccounts(std::vector<model::MailAccount> list, std::set<UUID> needingSignIn) {
    // Set before the accounts, so an observer of the new list that also asks who needs sign-in
    // finds the matching answer.
    accountIDsNeedingSignIn.set(std::move(needingSignIn));
    accounts.set(std::move(list));
    owner_.sidebar().loadLabels();
    reloadAccountPictures();
}

void AccountList::applyLaunchAccounts(std::vector<model::MailAccount> read, std::set<UUID> needingSignIn) {
    // An account signed in, edited or removed while the keyring was read is in the store
    // as it is now: the list is read again, so none of that is undone. The keyring's
    // answer covers the accounts it was asked about; the others keep what they had.
    std::set<UUID> asked;
    // Collected before `read` can be moved from in the error path below.
    for (const auto& account : read) asked.insert(account.id);
    std::vector<model::MailAccount> current;
    try {
        current = owner_.accountStore().loadAccounts();
    } catch (const std::exception& error) {
        log::error(owner_.logCategory, std::string("loading the accounts again failed: ") + error.what());
        // Fallback when the store cannot be read again: the list from before the wait, plus
        // accounts that joined the one in memory since. With A and B read earlier and A, B and C
        // in memory, the result is A, B, C.
        current = std::move(read);
        for (const auto& account : accounts.get())
            if (!asked.contains(account.id)) current.push_back(account);
    }
    std::set<UUID> missing;
    for (const auto& account : current) {
        // Example: the keyring was asked about A and B and lacked tokens for B, while C was added
        // and signed in meanwhile. B is marked from the keyring's answer, and C stays unmarked
        // because the current set does not hold it.
        const bool needs = asked.contains(account.id) ? needingSignIn.contains(account.id)
                                                      : accountIDsNeedingSignIn.get().contains(account.id);
        if (needs) missing.insert(account.id);
    }
    applyLoadedAccounts(std::move(current), std::move(missing));
}

void AccountList::reloadAccounts() {
    std::vector<model::MailAccount> loaded;
    try {
        loaded = owner_.accountStore().loadAccounts();
    } catch (const std::exception& error) {
        log::error(owner_.logCategory, std::string("loading the accounts failed: ") + error.what());
    }
    // Here the token store is read on the calling thread, unlike in `launch()`, so the call waits
    // for it.
    auto missing = accountsWithoutTokens(loaded);
    applyLoadedAccounts(std::move(loaded), std::move(missing));
}

Task<void> AccountList::refreshSendAsSettings(UUID accountID) {
    // A snapshot from before the waits, used below only for its address; the account to be written
    // is read afresh later.
    const auto account = accountWithID(accountID);
    if (!account) co_return;
    const std::string context = "Could not refresh send-as settings";
    std::string token;
    std::vector<gmail::GmailSendAsDTO> entries;
    std::exception_ptr failure;
    try {
        token = co_await accessToken(accountID);
        entries = co_await owner_.gmailClient().listSendAs(token);
    } catch (...) {
        // Any failure, a cancellation included, is shown and ends the refresh before something is
        // stored. `signatureFetchedAt` then stays as it was, so an account never fetched is tried
        // again at the next launch.
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure, context);
        co_return;
    }
    const auto signature = gmail::sendAsSignature(account->email, entries);
    const auto gmailName = trimmedName(gmail::sendAsDisplayName(account->email, entries));
    std::optional<std::string> profileName;
    // The Google profile is asked only when Gmail gives no usable name. Its failure is merely
    // logged, and the signature is stored all the same.
    if (!gmailName && owner_.auth_) {
        try {
            const auto profile = co_await owner_.auth_->fetchUserProfile(token);
            profileName = trimmedName(profile.name);
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            log::notice(owner_.logCategory, std::string("the Google profile could not be read: ") + error.what());
        }
    }
    // Taken once, so the stored account and the one in memory carry the same time.
    const Instant fetchedAt = owner_.wallNow();

    // Only the send-as fields go onto the account as it is stored now, so an edit made
    // meanwhile is kept and a removed account is not written back.
    std::optional<model::MailAccount> stored;
    try {
        for (auto& candidate : owner_.accountStore().loadAccounts())
            if (candidate.id == accountID) stored = std::move(candidate);
    } catch (...) {
        owner_.statusLine().showError(std::current_exception(), context);
        co_return;
    }
    // The account may have been removed during the waits; it must still be both in the store and
    // in memory, or the write below would bring it back.
    if (!stored || !accountWithID(accountID)) co_return;
    const auto apply = [&](model::MailAccount& a) {
        a.gmailSignatureHTML = signature;
        a.gmailDisplayName = gmailName;
        // Signature and Gmail name are overwritten even with none, following what Gmail says now,
        // whereas an existing display name is replaced only when the profile supplied one.
        if (profileName) a.displayName = profileName;
        a.signatureFetchedAt = fetchedAt;
    };
    // The same change goes to the stored copy first and to memory last, so a failed write leaves
    // the list in memory unchanged.
    apply(*stored);
    try {
        owner_.accountStore().upsertAccount(*stored);
    } catch (...) {
        owner_.statusLine().showError(std::current_exception(), context);
        co_return;
    }
    const auto& list = accounts.get();
    const auto found = std::ranges::find_if(list, [&](const auto& a) { return a.id == accountID; });
    if (found == list.end()) co_return;
    // The observed list is read-only from outside, so the position is carried into `modify`, which
    // edits in place and announces. It stays valid because nothing suspends in between.
    const auto index = static_cast<std::size_t>(found - list.begin());
    accounts.modify([&](auto& all) { apply(all[index]); });
}

void AppState::leaveSettings() {
    // Counterpart of `showSettings()`, which handed over the selected ids and the last selected id
    // to be kept; the selection anchor was cleared without being kept.
    showsSettings.set(false);
    mailboxList().restoreSelectionAfterSettings();
}

}  // namespace nalvo::state
