#pragma once

namespace nalvo::state {

// The panes of the settings window, in order.
enum class SettingsSection { general, accounts, appearance, notifications, shortcuts, templates, profiles, privacy, updates };

}  // namespace nalvo::state
