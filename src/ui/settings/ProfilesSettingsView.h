#pragma once

#include "base/UUID.h"
#include "state/MailProfile.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::state {
class AppState;
}

namespace nalvo::ui {

class FormLabelToggleRow;
class SettingsSectionCard;
struct SettingsPaneContext;

// The profiles pane: the list of profiles (add, delete, pick one to edit) and the
// editor of the picked one. Every edit is written through the state object at once;
// it never changes which profile is active.
class ProfilesSettingsView : public Gtk::ScrolledWindow {
public:
    explicit ProfilesSettingsView(state::AppState& state);
    // As the settings view builds it.
    explicit ProfilesSettingsView(SettingsPaneContext& context);

    const std::optional<UUID>& selectedID() const { return selectedID_; }
    void select(std::optional<UUID> id);
    void addProfile();
    void deleteProfile(const UUID& id);

private:
    std::optional<state::MailProfile> selectedProfile() const;
    // Replaces the picked profile in the list with `edit` applied, and saves.
    void editSelected(const std::function<void(state::MailProfile&)>& edit);
    void refresh();
    void rebuildRows();
    void buildEditor();
    void updateEditor(const state::MailProfile& profile);
    void rebuildAccountToggles(const state::MailProfile& profile);
    // Runs after the current event: the change rebuilds the widget that asked.
    void later(std::function<void()> action);

    state::AppState& state_;
    std::optional<UUID> selectedID_;
    bool updating_ = false;

    Gtk::Box column_{Gtk::Orientation::VERTICAL, 16};
    SettingsSectionCard* listCard_ = nullptr;
    Gtk::Box rows_{Gtk::Orientation::VERTICAL, 10};
    SettingsSectionCard* editorCard_ = nullptr;
    Gtk::Entry name_;
    std::vector<Gtk::Button*> iconButtons_;
    std::vector<Gtk::Button*> colorButtons_;
    FormLabelToggleRow* quietHours_ = nullptr;
    Gtk::Box hoursDetails_{Gtk::Orientation::VERTICAL, 8};
    std::vector<Gtk::Button*> dayButtons_;
    Gtk::SpinButton* fromHour_ = nullptr;
    Gtk::SpinButton* fromMinute_ = nullptr;
    Gtk::SpinButton* toHour_ = nullptr;
    Gtk::SpinButton* toMinute_ = nullptr;
    Gtk::Box accountToggles_{Gtk::Orientation::VERTICAL, 6};
    std::vector<std::string> toggledEmails_;
    std::vector<Gtk::CheckButton*> accountChecks_;
    std::string editorColorClass_;
};

}  // namespace nalvo::ui
