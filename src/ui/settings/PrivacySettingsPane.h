#pragma once

#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsPaneRegistry.h"

#include <functional>
#include <string>

namespace nalvo::ui {

// What the program connects to, what it keeps, how to check it and how to withdraw
// its access. Read-only; the picture rows follow the picture preferences.
class PrivacySettingsPane : public SettingsPage {
public:
    explicit PrivacySettingsPane(SettingsPaneContext& context);

private:
    void refreshHosts();

    ConnectionAddresses addresses_;
    Gtk::Box* hosts_ = nullptr;
};

}  // namespace nalvo::ui
