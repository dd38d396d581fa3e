// Profiles in the state object: the active profile, the accounts it shows and its
// working hours.

#include "state/AppState.h"

#include "model/TextUtilities.h"

#include <algorithm>

namespace nalvo::state {

// Resolves the active profile id to a profile and derives from it the accounts shown and whether
// it is outside working hours. Changes to the id or the list are written out and then applied to
// the window: the mailbox selection, the list and the new-mail notifications. The id may name a
// profile that no longer exists; lookups then act as if none were active, and saving the list
// clears the id.
std::optional<MailProfile> AppState::activeProfile() const {
    if (!preferences_.activeProfileID.get()) return std::nullopt;
    for (const auto& profile : preferences_.profiles.get())
        if (profile.id == *preferences_.activeProfileID.get()) return profile;
    return std::nullopt;
}

// Profiles name accounts by email, compared without regard to case. Without a resolved profile
// every account is visible.
std::vector<model::MailAccount> AppState::visibleAccounts() const {
    auto profile = activeProfile();
    if (!profile) return accounts.get();
    std::vector<model::MailAccount> result;
    for (const auto& account : accounts.get()) {
        const bool member = std::ranges::any_of(profile->accountEmails, [&](const std::string& email) {
            return model::equalsIgnoringCase(email, account.email);
        });
        if (member) result.push_back(account);
    }
    return result;
}

// No value means no profile is chosen, while an empty list means the chosen profile matches no
// account; callers must keep the two apart. An id whose profile is gone yields the ids of all
// accounts.
std::optional<std::vector<UUID>> AppState::profileAccountIDs() const {
    if (!preferences_.activeProfileID.get()) return std::nullopt;
    std::vector<UUID> ids;
    for (const auto& account : visibleAccounts()) ids.push_back(account.id);
    return ids;
}

bool AppState::isOutsideWorkingHours() const {
    auto profile = activeProfile();
    // Without a profile, or with hours missing or disabled, no time counts as outside.
    if (!profile || !profile->workingHours || !profile->workingHours->isEnabled) return false;
    const Instant now(std::chrono::time_point_cast<Instant::Duration>(scheduler_->clock().wallNow()));
    return !profile->workingHours->contains(now);
}

void AppState::setActiveProfileID(std::optional<UUID> id) {
    if (id == preferences_.activeProfileID.get()) {
        // An unchanged id that no longer resolves does not stop here and is applied again.
        if (!id || activeProfile()) return;  // nothing would change
    }
    preferences_.activeProfileID.set(id);  // writes or removes "nalvo.activeProfile"
    applyActiveProfile();
}

void AppState::setProfiles(std::vector<MailProfile> list) {
    // A stored list that did not read whole is kept aside before anything replaces
    // it, and one that did not read at all is never replaced by an empty list.
    std::optional<std::string> keepStored;
    if (auto stored = preferencesFile_->readString("nalvo.profiles"); stored.value) {
        std::size_t skipped = 0;
        auto decoded = MailProfile::decodeList(*stored.value, &skipped);
        if (!decoded || skipped > 0) {
            // Skips the write when the backup already holds this exact text.
            if (preferencesFile_->readString(MailProfile::unreadableStorageKey).value != stored.value)
                writePreference(MailProfile::unreadableStorageKey, *stored.value);
            if (!decoded && list.empty()) keepStored = stored.value;
        }
    }
    preferences_.profiles.set(std::move(list));
    saveProfiles();
    // Must follow saveProfiles, which has just written the empty list over the unreadable text;
    // this puts the text back.
    if (keepStored) writePreference("nalvo.profiles", *keepStored);
}

void AppState::saveProfiles() {
    writePreference("nalvo.profiles", MailProfile::encodeToJSONString(preferences_.profiles.get()));
    if (preferences_.activeProfileID.get() && !activeProfile()) {
        // Clearing the id already applies the change, hence the return. Otherwise the active
        // profile is reapplied, since its accounts may have been edited.
        setActiveProfileID(std::nullopt);
        return;
    }
    if (activeProfile()) applyActiveProfile();
}

void AppState::applyActiveProfile() {
    const auto& selection = mailboxSelection.get();
    if (selection.accountID()) {
        const auto shown = visibleAccounts();
        const bool inView =
            std::ranges::any_of(shown, [&](const model::MailAccount& account) { return account.id == *selection.accountID(); });
        // A selected mailbox whose account the profile hides cannot stay open, so the selection
        // falls back to all inboxes.
        if (!inView) selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
    }
    // Mail of accounts that just came into view is not new mail.
    if (hooks_.resetNewMailAnnouncements) hooks_.resetNewMailAnnouncements();
    reloadMailbox();
    // Posted for a later turn, after the reset and reload above; the token guards against the
    // object being gone by then.
    scheduler_->post([this, alive = std::weak_ptr<int>(lifetime_)] {
        if (alive.expired()) return;
        spawn(*scheduler_, updateNewMailNotifications());
    });
}

}  // namespace nalvo::state
