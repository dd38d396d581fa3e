/*
 * Keeps one constant table of sidebar rows that serves both the full list and the lookup by
 * section. The selection rule beside it is a pure function and holds no state.
 */
#include "viewrules/settings/SettingsSidebarRows.h"

#include <array>
#include <stdexcept>

namespace nalvo::ui {

using state::SettingsSection;

namespace {

constexpr std::array<SettingsSidebarRow, 9> kRows = {{
    {SettingsSection::general, "General", "gearshape"},
    {SettingsSection::accounts, "Accounts", "person.2"},
    {SettingsSection::profiles, "Profiles", "person.crop.rectangle.stack"},
    {SettingsSection::appearance, "Appearance", "paintbrush"},
    {SettingsSection::notifications, "Notifications", "bell"},
    {SettingsSection::shortcuts, "Shortcuts", "command"},
    {SettingsSection::templates, "Templates", "doc.text"},
    {SettingsSection::privacy, "Privacy", "hand.raised"},
    {SettingsSection::updates, "Updates", "arrow.down.circle"},
}};

}  // namespace

std::span<const SettingsSidebarRow> settingsSidebarRows() { return kRows; }

// The reference points into the static table, so it stays valid for the whole run.
const SettingsSidebarRow& settingsSidebarRow(SettingsSection section) {
    for (const auto& row : kRows)
        if (row.section == section) return row;
    // Reached when a section has no entry in kRows; adding a section means adding its row too.
    throw std::logic_error("a settings section without a sidebar row");
}

std::optional<SettingsSection> settingsSelectionAfterRequest(std::optional<SettingsSection> current,
                                                            std::optional<SettingsSection> request) {
    // Tests whether a request is present, not which section it holds; with neither set, the result
    // is empty.
    return request ? request : current;
}

}  // namespace nalvo::ui
