#pragma once

#include "base/UUID.h"
#include "model/MailAccount.h"
#include "state/MailProfile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the profiles pane and the profile switcher decide without a display.
namespace nalvo::settings {

// The icons a profile can take, in the editor's order (six to a row).
inline constexpr std::array<std::string_view, 18> profileIconNames = {
    "person.fill",  "briefcase.fill", "house.fill",    "building.2.fill",    "star.fill",         "heart.fill",
    "graduationcap.fill", "gamecontroller.fill", "cart.fill", "airplane", "bolt.fill",          "flame.fill",
    "moon.fill",    "pawprint.fill",  "crown.fill",    "theatermasks.fill",  "hammer.fill",       "asset:ProfileSkull"};

// Weekday numbers (1 Sunday ... 7 Saturday) in the order the day buttons show them.
inline constexpr std::array<std::int64_t, 7> weekdayButtonOrder = {2, 3, 4, 5, 6, 7, 1};

// Drawn at 0.8 of the size the others are drawn at.
bool isSmallerProfileSymbol(std::string_view iconName);

// A new profile: "Work" for the first, else "Profile " and the count after adding.
state::MailProfile newProfile(std::size_t existingCount);

// Whether the profile lists the address, ignoring case.
bool profileHasAccount(const state::MailProfile& profile, std::string_view email);

// The list with every case variant of `email` removed, and `email` as the account
// spells it appended at the end when `on`.
std::vector<std::string> accountEmailsToggled(std::vector<std::string> emails, const std::string& email, bool on);

// The row's title ("Untitled" for an empty name) and its address line.
std::string profileRowTitle(const state::MailProfile& profile);
std::string profileRowAddresses(const state::MailProfile& profile);

// The editor's toggle label: short name, two spaces, address.
std::string profileAccountToggleLabel(const model::MailAccount& account);

// The hours the editor shows: the stored ones, else the defaults (off, Monday to
// Friday, 09:00 to 18:00).
state::MailProfile::WorkingHours shownWorkingHours(const state::MailProfile& profile);
state::MailProfile::WorkingHours withDayToggled(state::MailProfile::WorkingHours hours, std::int64_t day);

// Minutes after midnight as hour and minute, and back; outside 0..1439 wraps
// into the day.
struct ClockTime {
    int hour = 0;
    int minute = 0;
    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};
ClockTime clockTime(std::int64_t minutes);
std::int64_t minutesOf(ClockTime time);

// ---- The switcher ----

// One button of the profile bar: what it draws, says and does on a click.
struct ProfileBarButton {
    std::optional<UUID> profileID;  // none: the all-accounts button
    std::string iconName;
    std::string colorName;  // empty: the accent colour
    bool isActive = false;
    std::string help;
    std::string accessibility;
    std::optional<UUID> clickTarget;  // the active profile a click makes (none: all accounts)
    friend bool operator==(const ProfileBarButton&, const ProfileBarButton&) = default;
};

// The all-accounts button, then one per profile in list order. The first nine
// profiles name their key (Alt+1 ... Alt+9); Alt+0 is All Accounts.
std::vector<ProfileBarButton> profileBarButtons(const std::vector<state::MailProfile>& profiles,
                                                const std::optional<UUID>& activeProfileID);

inline constexpr std::string_view kProfilesPaneSubtitle =
    "Groups of accounts, such as Work and Personal. The active profile decides which accounts the sidebar, the "
    "unified mailboxes, notifications and the badge show. Every account keeps syncing. Switch with the profile icons "
    "after the mailbox title (click the active one again for All Accounts), Alt+1 to Alt+9 (Alt+0 for All Accounts), "
    "the command palette or the tray icon.";

}  // namespace nalvo::settings
