#pragma once

#include "state/AppState.h"
#include "state/SettingsSection.h"

#include <gtkmm/widget.h>

#include <functional>
#include <string>

namespace nalvo::app {
class UpdateChecker;
}

namespace nalvo::ui {

// What a settings pane is built from: the state object and the few program services
// a pane reaches beyond it. Missing services leave their controls disabled.
struct SettingsPaneContext {
    state::AppState& state;
    // The update feed; none in builds without one.
    const app::UpdateChecker* updates = nullptr;
    // Checks for updates now, as the user asked (the result shows the program's alert).
    std::function<void()> checkForUpdates;
};

using SettingsPaneFactory = std::function<Gtk::Widget*(SettingsPaneContext&)>;

// The factory of a pane class constructed from the context, for the table.
template <class Pane>
SettingsPaneFactory settingsPane() {
    return [](SettingsPaneContext& context) -> Gtk::Widget* { return Gtk::make_managed<Pane>(context); };
}

// The panes, one line each in SettingsPaneRegistry.cpp.
class SettingsPaneRegistry {
public:
    // A new pane for the section (managed), or null when this build has none for it.
    static Gtk::Widget* make(state::SettingsSection section, SettingsPaneContext& context);
    static bool has(state::SettingsSection section);
};

}  // namespace nalvo::ui
