/*
 * Checks the rows of the settings sidebar and the section selected after a request to open one.
 * The first test compares the full list, in order, with a table and also looks up each row by its
 * section. The second passes pairs of current selection and request to
 * settingsSelectionAfterRequest, with nullopt standing for none.
 */
#include "viewrules/settings/SettingsSidebarRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nalvo::ui {
namespace {

using state::SettingsSection;

TEST(SettingsSidebarRows, ListEverySectionOnceInTheSidebarOrder) {
    struct Expected {
        SettingsSection section;
        std::string title;
        std::string symbol;
    };
    const std::vector<Expected> expected = {
        {SettingsSection::general, "General", "gearshape"},
        {SettingsSection::accounts, "Accounts", "person.2"},
        {SettingsSection::profiles, "Profiles", "person.crop.rectangle.stack"},
        {SettingsSection::appearance, "Appearance", "paintbrush"},
        {SettingsSection::notifications, "Notifications", "bell"},
        {SettingsSection::shortcuts, "Shortcuts", "command"},
        {SettingsSection::templates, "Templates", "doc.text"},
        {SettingsSection::privacy, "Privacy", "hand.raised"},
        {SettingsSection::updates, "Updates", "arrow.down.circle"},
    };
    const auto rows = settingsSidebarRows();
    // Must come before the loop and end the test on a mismatch, since rows and expected are read
    // at the same positions.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(rows[i].section, expected[i].section);
        EXPECT_EQ(rows[i].title, expected[i].title);
        EXPECT_EQ(rows[i].symbol, expected[i].symbol);
        // Looks the row up by section instead of position, so the lookup and the list cannot drift
        // apart in their titles.
        EXPECT_EQ(settingsSidebarRow(expected[i].section).title, expected[i].title);
    }
}

TEST(SettingsSidebarRows, ARequestReplacesTheSelectionAndNoRequestKeepsIt) {
    struct Case {
        std::optional<SettingsSection> current;
        std::optional<SettingsSection> request;
        std::optional<SettingsSection> expected;
    };
    // A request wins even when nothing is selected, and asking for the current section changes
    // nothing. With neither a selection nor a request the result stays empty.
    const Case cases[] = {
        {SettingsSection::general, std::nullopt, SettingsSection::general},
        {SettingsSection::appearance, SettingsSection::privacy, SettingsSection::privacy},
        {SettingsSection::privacy, SettingsSection::privacy, SettingsSection::privacy},
        {std::nullopt, SettingsSection::templates, SettingsSection::templates},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(settingsSelectionAfterRequest(c.current, c.request), c.expected);
}

}  // namespace
}  // namespace nalvo::ui
