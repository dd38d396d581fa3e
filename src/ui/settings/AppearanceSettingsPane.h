#pragma once

#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsPaneRegistry.h"

namespace nalvo::ui {

// How mail is shown: reading, the message list, the compose zoom, the sidebar and
// which mailboxes it lists. Every control is one preference, followed live.
class AppearanceSettingsPane : public SettingsPage {
public:
    explicit AppearanceSettingsPane(SettingsPaneContext& context);

private:
    void addReadingCard();
    void addMessageListCard();
    void addComposingCard();
    void addSidebarCard();
    void addMailboxesCard();
    SettingsChoicePicker& zoomPicker(std::string title, state::Property<std::int64_t> state::PreferencesState::*preference);
};

}  // namespace nalvo::ui
