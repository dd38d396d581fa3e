#include "ui/settings/SettingsPaneRegistry.h"

#include "ui/settings/TemplatesPane.h"

#include <map>

namespace nalvo::ui {

using state::SettingsSection;

namespace {

// One line per pane.
const std::map<SettingsSection, SettingsPaneFactory>& paneTable() {
    static const std::map<SettingsSection, SettingsPaneFactory> table = {
        {SettingsSection::templates, [](SettingsPaneContext& c) -> Gtk::Widget* { return Gtk::make_managed<TemplatesPane>(c.state); }},
    };
    return table;
}

}  // namespace

Gtk::Widget* SettingsPaneRegistry::make(SettingsSection section, SettingsPaneContext& context) {
    const auto found = paneTable().find(section);
    return found == paneTable().end() ? nullptr : found->second(context);
}

bool SettingsPaneRegistry::has(SettingsSection section) { return paneTable().contains(section); }

}  // namespace nalvo::ui
