/*
 * Holds the decisions behind profile editing and the profile bar as functions that keep no state.
 * Those that edit take a copy and return the changed value, so nothing changes until the caller
 * stores the result. Account addresses are compared without regard to case throughout, while
 * profiles are told apart by id.
 */
#include "viewrules/settings/ProfileRules.h"

#include "model/TextUtilities.h"

#include <algorithm>

namespace nalvo::settings {

bool isSmallerProfileSymbol(std::string_view iconName) {
    return iconName == "gamecontroller.fill" || iconName == "theatermasks.fill";
}

// The name comes from the count alone: none gives "Work", one gives "Profile 2". Identity rests on
// the random id.
state::MailProfile newProfile(std::size_t existingCount) {
    state::MailProfile profile;
    profile.id = UUID::random();
    profile.name = existingCount == 0 ? "Work" : "Profile " + std::to_string(existingCount + 1);
    return profile;
}

bool profileHasAccount(const state::MailProfile& profile, std::string_view email) {
    return std::ranges::any_of(profile.accountEmails,
                               [&](const std::string& listed) { return model::equalsIgnoringCase(listed, email); });
}

// Every spelling of the address is removed first, so switching on leaves it listed once, at the
// end and as spelled in `email`: {"A", "b"} with "a" on becomes {"b", "a"}. Switching on twice
// adds no duplicate.
std::vector<std::string> accountEmailsToggled(std::vector<std::string> emails, const std::string& email, bool on) {
    std::erase_if(emails, [&](const std::string& listed) { return model::equalsIgnoringCase(listed, email); });
    if (on) emails.push_back(email);
    return emails;
}

std::string profileRowTitle(const state::MailProfile& profile) {
    return profile.name.empty() ? "Untitled" : profile.name;
}

std::string profileRowAddresses(const state::MailProfile& profile) {
    if (profile.accountEmails.empty()) return "No accounts";
    std::string text;
    for (const auto& email : profile.accountEmails) {
        if (!text.empty()) text += ", ";
        text += email;
    }
    return text;
}

std::string profileAccountToggleLabel(const model::MailAccount& account) {
    return account.shortName() + "  " + account.email;
}

// Without stored hours the defaults are shown, and the profile itself stays without any.
state::MailProfile::WorkingHours shownWorkingHours(const state::MailProfile& profile) {
    return profile.workingHours.value_or(state::MailProfile::WorkingHours{});
}

state::MailProfile::WorkingHours withDayToggled(state::MailProfile::WorkingHours hours, std::int64_t day) {
    // erase returns how many entries it removed: zero means the day was off, so it is added.
    if (!hours.days.erase(day)) hours.days.insert(day);
    return hours;
}

ClockTime clockTime(std::int64_t minutes) {
    // The remainder of a negative number is negative in C++, hence the added day: -30 gives -30,
    // then 1410, which is 23:30. 1500 wraps to 60, which is 1:00.
    const std::int64_t inDay = ((minutes % 1440) + 1440) % 1440;
    return {static_cast<int>(inDay / 60), static_cast<int>(inDay % 60)};
}

// Undoes clockTime for 0 to 1439 minutes; the time is not checked for range.
std::int64_t minutesOf(ClockTime time) { return std::int64_t{time.hour} * 60 + time.minute; }

// All Accounts comes first, then the profiles in their given order, so the button of profile `i`
// is at `i + 1`.
std::vector<ProfileBarButton> profileBarButtons(const std::vector<state::MailProfile>& profiles,
                                                const std::optional<UUID>& activeProfileID) {
    std::vector<ProfileBarButton> buttons;
    ProfileBarButton all;
    all.iconName = "square.stack.3d.up.fill";
    // An id that names no profile shows all accounts, so All Accounts is the active one.
    const bool someProfileActive =
        activeProfileID && std::ranges::any_of(profiles, [&](const auto& p) { return p.id == *activeProfileID; });
    all.isActive = !someProfileActive;
    all.help = "All Accounts (Alt+0)";
    all.accessibility = all.isActive ? "All Accounts, active" : "Switch to All Accounts";
    buttons.push_back(std::move(all));
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const auto& profile = profiles[i];
        ProfileBarButton button;
        button.profileID = profile.id;
        button.iconName = profile.iconName;
        button.colorName = profile.colorName;
        button.isActive = activeProfileID == profile.id;
        // Only the first nine profiles have a digit key: index 8 gets "Alt+9", index 9 gets no
        // hint.
        const std::string hint = i < 9 ? " (Alt+" + std::to_string(i + 1) + ")" : "";
        if (button.isActive) {
            button.help = profile.name + ": click for All Accounts (Alt+0)";
            button.accessibility = profile.name + ", active. Click for All Accounts";
        } else {
            button.help = "Switch to " + profile.name + hint;
            button.accessibility = "Switch to " + profile.name;
            // Set only on inactive buttons. The active one leaves it at its default, as its texts
            // announce a return to All Accounts instead.
            button.clickTarget = profile.id;
        }
        buttons.push_back(std::move(button));
    }
    return buttons;
}

}  // namespace nalvo::settings
