#pragma once

#include "base/TaskHandle.h"
#include "ui/settings/DefaultMailProgram.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "viewrules/settings/AutostartEntry.h"

#include <gtkmm/button.h>

namespace nalvo::ui {

// The program-wide behaviour: mail links, search, reading, composing, sending,
// remote content, the tray and start at login, and moving settings between
// computers. Whether Nalvo opens mail links and starts at login come from the
// desktop; everything else is a preference, followed live.
class GeneralSettingsPane : public SettingsPage {
public:
    explicit GeneralSettingsPane(SettingsPaneContext& context);
    ~GeneralSettingsPane() override;

protected:
    void on_map() override;

private:
    void addDefaultMailCard();
    void addSearchCard();
    void addReadingCard();
    void addComposingCard();
    void addSendingCard();
    void addPrivacyCard();
    void addTrayCard();
    void addTransferCard();

    void refreshDefaultMailApp();
    void setLaunchesAtLogin(bool on);
    void chooseAttachmentFolder();
    void exportSettings();
    void importSettings();
    Task<void> runExport(SettingsFileChoosers files);
    Task<void> runImport(SettingsFileChoosers files);
    Task<void> runChooseFolder(SettingsFileChoosers files);
    Gtk::Window* parentWindow();

    SettingsFileChoosers files_;
    DefaultMailProgram mailProgram_;
    AutostartEntry autostart_;
    bool isDefaultMailApp_ = false;
    bool launchesAtLogin_ = false;
    Gtk::Label* defaultMailText_ = nullptr;
    Gtk::Button* makeDefault_ = nullptr;
    DescribedToggleRow* loginToggle_ = nullptr;
    TaskHandle dialogTask_;
};

}  // namespace nalvo::ui
