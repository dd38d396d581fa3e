#pragma once

#include "base/UUID.h"
#include "model/MailAccount.h"
#include "state/MailProfile.h"

#include <optional>
#include <string_view>
#include <vector>

namespace nalvo::state {

class AppState;

// Mail profiles: the active profile, the accounts in view and working hours. Main thread only.
class ProfilesState {
public:
    // `owner` holds the services and the other collaborators; it outlives this.
    explicit ProfilesState(AppState& owner) : owner_(owner) {}
    ProfilesState(const ProfilesState&) = delete;
    ProfilesState& operator=(const ProfilesState&) = delete;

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
    void restoreActiveProfile();
    // Makes the profile of that name (ignoring case; the first in list order) the
    // active one; "none" or "all" chooses All Accounts. False, with nothing changed,
    // when no profile has the name.
    bool selectProfileNamed(std::string_view name);

private:
    friend class AppState;
    friend struct PreferenceTable;

    AppState& owner_;
};

}  // namespace nalvo::state
