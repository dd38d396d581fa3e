#pragma once

#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "viewrules/settings/ChangelogEntry.h"

#include <gtkmm/button.h>
#include <gtkmm/textview.h>

namespace nalvo::ui {

// The release notes as read-only rich text: each version's heading (with its date,
// and "Installed" beside the running version), then its items as hanging bullets.
class WhatsNewTextView : public Gtk::TextView {
public:
    // A click on a link hands its address to `openLink`.
    WhatsNewTextView(const std::vector<ChangelogEntry>& entries, const std::optional<std::string>& installedVersion,
                     std::function<void(const std::string&)> openLink);
    // The link under a point of the buffer, if any.
    std::optional<std::string> linkAt(const Gtk::TextIter& at) const;

private:
    std::function<void(const std::string&)> openLink_;
};

// Update checks (check-only: the feed is read and a newer version's page offered)
// and What's New from the release notes the program ships.
class UpdatesSettingsPane : public SettingsPage {
public:
    explicit UpdatesSettingsPane(SettingsPaneContext& context);

private:
    void refreshCheckRow();

    SettingsUpdateControls updates_;
    Gtk::Button* checkButton_ = nullptr;
    Gtk::Label* lastChecked_ = nullptr;
};

}  // namespace nalvo::ui
