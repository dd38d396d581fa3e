#pragma once

#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsPaneRegistry.h"

namespace nalvo::ui {

// The three switches for how new and sent mail are announced.
class NotificationsSettingsPane : public SettingsPage {
public:
    explicit NotificationsSettingsPane(SettingsPaneContext& context);
};

// The keyboard shortcuts of the mail commands, for reading only.
class ShortcutsSettingsPane : public SettingsPage {
public:
    explicit ShortcutsSettingsPane(SettingsPaneContext& context);
};

}  // namespace nalvo::ui
