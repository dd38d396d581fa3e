#pragma once

#include "state/AppState.h"
#include "ui/common/ViewLifetime.h"
#include "ui/settings/SettingsPaneRegistry.h"

#include <gtkmm/box.h>
#include <gtkmm/listbox.h>

#include <optional>

namespace nalvo::ui {

// The settings in the main window's detail area: a sidebar of the sections, 200 px
// wide, and the pane of the selected one. Each time settings come on screen it starts
// at General unless a pane was asked for; a request made while it shows switches the
// pane at once. A pane lives only while its section is selected.
class SettingsRootView : public Gtk::Box {
public:
    static constexpr int sidebarWidth = 200;

    explicit SettingsRootView(SettingsPaneContext context);

    std::optional<state::SettingsSection> selection() const { return selection_; }
    // As the user's choice in the sidebar; none deselects.
    void select(std::optional<state::SettingsSection> section);
    // The pane shown (the placeholder with no section).
    Gtk::Widget* pane() const { return pane_; }

private:
    void settingsShownChanged();
    void honourRequest();
    void showPane();
    void markSidebarRow();

    SettingsPaneContext context_;
    Gtk::ListBox sidebar_;
    Gtk::Box detail_;
    Gtk::Widget* pane_ = nullptr;
    std::optional<state::SettingsSection> selection_;
    bool markingRow_ = false;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
