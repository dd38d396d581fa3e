/*
 * Checks the rules for profiles: the defaults of a new one, which accounts it holds, how its row
 * and working hours are shown, and what the buttons of the switcher say and do. The rules return
 * new values and leave their input as it is, so a test can derive several results from the same
 * profile. profileBarButtons() brings a list of profiles and the active id together, with the
 * button for all accounts always in front.
 */
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/settings/ProfileRules.h"

#include <gtest/gtest.h>

namespace nalvo::settings {
namespace {

// Only the name is set; a test that needs accounts, a colour or an icon adds them.
state::MailProfile profile(std::string name) {
    state::MailProfile p;
    p.name = std::move(name);
    return p;
}

// The argument is the number of profiles that exist: 0 gives "Work", and n gives "Profile n+1".
// After a deletion a name can therefore come up twice, and the id, which is new on each call,
// tells the profiles apart.
TEST(ProfileRules, NewProfilesAreNamedByCountNotByGaps) {
    EXPECT_EQ(newProfile(0).name, "Work");
    EXPECT_EQ(newProfile(1).name, "Profile 2");
    EXPECT_EQ(newProfile(2).name, "Profile 3");  // also after deleting "Profile 2" of three
    const auto fresh = newProfile(0);
    EXPECT_EQ(fresh.iconName, "person.fill");
    EXPECT_EQ(fresh.colorName, "blue");
    EXPECT_TRUE(fresh.accountEmails.empty());
    EXPECT_FALSE(fresh.workingHours.has_value());
    EXPECT_NE(newProfile(0).id, fresh.id);
}

// Switching on first removes each entry that differs only in case and then appends the account's
// own spelling, so an account already listed moves to the end and duplicates shrink to one.
// Switching off does the removal alone.
TEST(ProfileRules, AccountTogglesKeepOneEntrySpelledAsTheAccount) {
    using List = std::vector<std::string>;
    struct Case {
        const char* name;
        List before;
        bool on;
        List expected;
    } cases[] = {
        {"on appends", {"x@example.com"}, true, {"x@example.com", "Ann@Example.com"}},
        {"on replaces a case variant at the end", {"ann@example.com", "x@example.com"}, true,
         {"x@example.com", "Ann@Example.com"}},
        {"on with several variants keeps one", {"ANN@EXAMPLE.COM", "ann@example.com"}, true, {"Ann@Example.com"}},
        {"off removes every variant", {"ann@example.com", "x@example.com", "ANN@example.COM"}, false,
         {"x@example.com"}},
        {"off on an empty list", {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accountEmailsToggled(c.before, "Ann@Example.com", c.on), c.expected);
    }
    // Case is ignored, but the rest of the address has to match: another ending of the domain is
    // another account.
    auto p = profile("Work");
    p.accountEmails = {"ANN@example.com"};
    EXPECT_TRUE(profileHasAccount(p, "ann@EXAMPLE.com"));
    EXPECT_FALSE(profileHasAccount(p, "ann@example.org"));
}

// Only an empty name becomes "Untitled"; a name of spaces is shown as it is. Addresses are listed
// as stored, since the function gets the profile alone and cannot know which accounts still exist.
TEST(ProfileRules, RowTextsAndWorkingHoursEditing) {
    auto p = profile("");
    EXPECT_EQ(profileRowTitle(p), "Untitled");
    EXPECT_EQ(profileRowAddresses(p), "No accounts");
    p.name = "  ";
    EXPECT_EQ(profileRowTitle(p), "  ");
    p.accountEmails = {"a@example.com", "gone@example.com"};
    EXPECT_EQ(profileRowAddresses(p), "a@example.com, gone@example.com");

    // No hours were set on this profile, so these are the defaults, shown as switched off. Start
    // and end are minutes since midnight: 540 is 9:00 and 1080 is 18:00.
    const auto shown = shownWorkingHours(p);
    EXPECT_FALSE(shown.isEnabled);
    EXPECT_EQ(shown.days, (std::set<std::int64_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(shown.start, 540);
    EXPECT_EQ(shown.end, 1080);
    // Toggling returns a changed copy, so the next line starts again from the days 2 to 6.
    EXPECT_EQ(withDayToggled(shown, 7).days, (std::set<std::int64_t>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(withDayToggled(shown, 2).days, (std::set<std::int64_t>{3, 4, 5, 6}));

    // Minutes outside a day wrap around: 1500 - 1440 = 60 gives 1:00, and -60 + 1440 = 1380 gives
    // 23:00. A plain remainder would leave the second one negative.
    struct Time {
        std::int64_t minutes;
        ClockTime time;
    } times[] = {{0, {0, 0}}, {540, {9, 0}}, {1320, {22, 0}}, {1439, {23, 59}}, {1500, {1, 0}}, {-60, {23, 0}}};
    for (const auto& t : times) EXPECT_EQ(clockTime(t.minutes), t.time) << t.minutes;
    EXPECT_EQ(minutesOf({22, 0}), 1320);
    EXPECT_EQ(minutesOf({6, 0}), 360);
}

// An empty result means that no icon is known for the symbol. A name added to profileIconNames
// without one fails here and is printed.
TEST(ProfileRules, EveryIconHasAnIconToDrawIt) {
    for (const auto name : profileIconNames) EXPECT_FALSE(ui::iconNameForSymbol(name).empty()) << name;
    EXPECT_FALSE(ui::iconNameForSymbol("square.stack.3d.up.fill").empty());
    EXPECT_TRUE(isSmallerProfileSymbol("theatermasks.fill"));
    EXPECT_FALSE(isSmallerProfileSymbol("star.fill"));
}

TEST(ProfileRules, SwitcherButtonsSayWhatAClickDoes) {
    std::vector<state::MailProfile> profiles;
    // Ten profiles are one more than the digits 1 to 9 can reach, so the last button has to do
    // without a key in its help text.
    for (int i = 1; i <= 10; ++i) profiles.push_back(profile("P" + std::to_string(i)));
    profiles[0].colorName = "teal";
    profiles[0].iconName = "house.fill";

    struct Case {
        const char* name;
        std::optional<UUID> active;
        std::size_t button;
        bool isActive;
        std::string help;
        std::string accessibility;
        // None stands for all accounts. The active profile's button has this target as well, so a
        // second click leaves the profile.
        std::optional<UUID> target;
    } cases[] = {
        {"all accounts active", std::nullopt, 0, true, "All Accounts (Alt+0)", "All Accounts, active", std::nullopt},
        {"all accounts inactive", profiles[0].id, 0, false, "All Accounts (Alt+0)", "Switch to All Accounts",
         std::nullopt},
        {"first profile", std::nullopt, 1, false, "Switch to P1 (Alt+1)", "Switch to P1", profiles[0].id},
        {"ninth profile", std::nullopt, 9, false, "Switch to P9 (Alt+9)", "Switch to P9", profiles[8].id},
        {"tenth profile has no key", std::nullopt, 10, false, "Switch to P10", "Switch to P10", profiles[9].id},
        {"active profile goes back", profiles[1].id, 2, true, "P2: click for All Accounts (Alt+0)",
         "P2, active. Click for All Accounts", std::nullopt},
        {"an id of no profile shows all accounts", UUID::random(), 0, true, "All Accounts (Alt+0)",
         "All Accounts, active", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Button 0 is for all accounts and the profile at position i has button i + 1, which makes
        // eleven for ten profiles. An active id that matches no profile is treated like none, so
        // button 0 is active then.
        const auto buttons = profileBarButtons(profiles, c.active);
        ASSERT_EQ(buttons.size(), 11u);
        const auto& b = buttons[c.button];
        EXPECT_EQ(b.isActive, c.isActive);
        EXPECT_EQ(b.help, c.help);
        EXPECT_EQ(b.accessibility, c.accessibility);
        EXPECT_EQ(b.clickTarget, c.target);
    }
    const auto buttons = profileBarButtons(profiles, std::nullopt);
    EXPECT_EQ(buttons[0].iconName, "square.stack.3d.up.fill");
    // The button for all accounts has no colour of its own; an empty name says so.
    EXPECT_EQ(buttons[0].colorName, "");
    EXPECT_EQ(buttons[1].iconName, "house.fill");
    EXPECT_EQ(buttons[1].colorName, "teal");
    EXPECT_EQ(buttons[1].profileID, profiles[0].id);
}

}  // namespace
}  // namespace nalvo::settings
