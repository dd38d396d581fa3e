// Profiles in the state object: the active profile, the accounts it shows and its
// working hours.

#include "state/AppState.h"

#include "model/TextUtilities.h"

#include <algorithm>

namespace nalvo::state {

// Empty both when no id is set and when the id matches no profile; callers that must tell these
// apart also look at activeProfileID. The result is a copy, so it stays valid when the list is
// replaced.
std::optional<MailProfile> ProfilesState::activeProfile() const {
    if (!owner_.preferences().activeProfileID.get()) return std::nullopt;
    for (const auto& profile : owner_.preferences().profiles.get())
        if (profile.id == *owner_.preferences().activeProfileID.get()) return profile;
    return std::nullopt;
}

// Without a usable profile every account is in view. A profile whose addresses match no account
// gives an empty list instead.
std::vector<model::MailAccount> ProfilesState::visibleAccounts() const {
    auto profile = activeProfile();
    if (!profile) return owner_.accountList().accounts.get();
    std::vector<model::MailAccount> result;
    // Walking the accounts rather than the profile's addresses keeps account order and adds each
    // account at most once. With accounts A, B and a profile listing b, B, C the result is just B.
    for (const auto& account : owner_.accountList().accounts.get()) {
        const bool member = std::ranges::any_of(profile->accountEmails, [&](const std::string& email) {
            return model::equalsIgnoringCase(email, account.email);
        });
        if (member) result.push_back(account);
    }
    return result;
}

// An empty list and no value differ: the first is a profile that matches no account, the second
// means no restriction by profile.
std::optional<std::vector<UUID>> ProfilesState::profileAccountIDs() const {
    if (!owner_.preferences().activeProfileID.get()) return std::nullopt;
    std::vector<UUID> ids;
    for (const auto& account : visibleAccounts()) ids.push_back(account.id);
    return ids;
}

bool ProfilesState::isOutsideWorkingHours() const {
    auto profile = activeProfile();
    // A profile without hours, or with its hours switched off, never counts as outside them.
    if (!profile || !profile->workingHours || !profile->workingHours->isEnabled) return false;
    // The time comes from the scheduler's clock, and the cast brings it to the precision of
    // Instant, dropping any finer part.
    const Instant now(std::chrono::time_point_cast<Instant::Duration>(owner_.scheduler_->clock().wallNow()));
    return !profile->workingHours->contains(now);
}

void ProfilesState::setActiveProfileID(std::optional<UUID> id) {
    if (id == owner_.preferences().activeProfileID.get()) {
        // Returns early only when nothing is chosen before and after, or when the same id still
        // has its profile. The same id with its profile gone goes on and is applied again.
        if (!id || activeProfile()) return;  // nothing would change
    }
    // Must come before applyActiveProfile(), which works out the accounts in view from this
    // property.
    owner_.preferences().activeProfileID.set(id);  // writes or removes "nalvo.activeProfile"
    applyActiveProfile();
}

void ProfilesState::setProfiles(std::vector<MailProfile> list) {
    // A stored list that did not read whole is kept aside before anything replaces
    // it, and one that did not read at all is never replaced by an empty list.
    std::optional<std::string> keepStored;
    // Looks at the stored text, not the list in memory, because entries that failed to decode are
    // found only there. This has to happen before saveProfiles() overwrites it.
    if (auto stored = owner_.preferencesFile_->readString("nalvo.profiles"); stored.value) {
        std::size_t skipped = 0;
        auto decoded = MailProfile::decodeList(*stored.value, &skipped);
        if (!decoded || skipped > 0) {
            // Writes the copy only when it differs from the one already kept aside.
            if (owner_.preferencesFile_->readString(MailProfile::unreadableStorageKey).value != stored.value)
                owner_.writePreference(MailProfile::unreadableStorageKey, *stored.value);
            // Applies only if nothing decoded and the new list is empty. A list with entries
            // replaces unreadable text, which by then has its copy.
            if (!decoded && list.empty()) keepStored = stored.value;
        }
    }
    owner_.preferences().profiles.set(std::move(list));
    saveProfiles();
    // Has to be last: saveProfiles() has just written the encoded empty list under this key.
    if (keepStored) owner_.writePreference("nalvo.profiles", *keepStored);
}

void ProfilesState::saveProfiles() {
    owner_.writePreference("nalvo.profiles", MailProfile::encodeToJSONString(owner_.preferences().profiles.get()));
    // The active profile may have been removed from the list. setActiveProfileID applies the
    // change itself, so returning here avoids applying twice.
    if (owner_.preferences().activeProfileID.get() && !activeProfile()) {
        setActiveProfileID(std::nullopt);
        return;
    }
    // The profile may now list other accounts, so the view is rebuilt even though its id is the
    // same.
    if (activeProfile()) applyActiveProfile();
}

void ProfilesState::applyActiveProfile() {
    const auto& selection = owner_.mailboxList().mailboxSelection.get();
    // A selection that belongs to no single account fits any profile and is kept.
    if (selection.accountID()) {
        const auto shown = visibleAccounts();
        const bool inView = std::ranges::any_of(
            shown, [&](const model::MailAccount& account) { return account.id == *selection.accountID(); });
        if (!inView)
            owner_.mailboxList().selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
    }
    // Mail of accounts that just came into view is not new mail.
    if (owner_.hooks_.resetNewMailAnnouncements) owner_.hooks_.resetNewMailAnnouncements();
    owner_.mailboxList().reloadMailbox();
    // Runs later from the scheduler, when the state object may be gone. The weak pointer to its
    // lifetime token is therefore checked before `this` is touched.
    owner_.scheduler_->post([this, alive = std::weak_ptr<int>(owner_.lifetime_)] {
        if (alive.expired()) return;
        spawn(owner_.scheduler(), owner_.mailboxList().updateNewMailNotifications());
    });
}

}  // namespace nalvo::state
