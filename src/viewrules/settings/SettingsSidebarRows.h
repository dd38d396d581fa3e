#pragma once

#include "state/SettingsSection.h"

#include <optional>
#include <span>
#include <string_view>

namespace nalvo::ui {

// One row of the settings sidebar: its title, its symbol and the pane it selects.
struct SettingsSidebarRow {
    state::SettingsSection section;
    std::string_view title;
    std::string_view symbol;
};

// The rows in the order shown (Profiles third, unlike the sections' own order).
std::span<const SettingsSidebarRow> settingsSidebarRows();

// The row of a section.
const SettingsSidebarRow& settingsSidebarRow(state::SettingsSection section);

// The section the settings show once `request` is honoured: the requested one, or the
// current one when nothing is asked for.
std::optional<state::SettingsSection> settingsSelectionAfterRequest(std::optional<state::SettingsSection> current,
                                                                    std::optional<state::SettingsSection> request);

}  // namespace nalvo::ui
