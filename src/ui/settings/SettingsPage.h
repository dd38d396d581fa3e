#pragma once

#include "state/AppState.h"
#include "ui/common/FormLabelRow.h"
#include "ui/common/SettingsSectionCard.h"
#include "ui/common/ViewLifetime.h"

#include <gtkmm/box.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stringlist.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::ui {

// A pop-up choice sized to its content: the pane tells it which entry shows (none
// when the stored value is none of them) and hears the user's pick.
class SettingsChoicePicker : public Gtk::DropDown {
public:
    SettingsChoicePicker(std::string accessibleTitle, const std::vector<std::string>& titles,
                         std::function<void(std::size_t)> onPick);
    void show(std::optional<std::size_t> index);

private:
    std::function<void(std::size_t)> onPick_;
    bool showing_ = false;
};

// The frame of a settings pane: a vertical scroll view over a column of cards 16 px
// apart, 16 px from the left, right and bottom edges. It keeps the pane's controls in
// step with the state object: every control reads its preference and follows it.
class SettingsPage : public Gtk::ScrolledWindow {
public:
    explicit SettingsPage(state::AppState& state);

protected:
    using BoolPreference = state::Property<bool> state::PreferencesState::*;

    SettingsSectionCard& addCard(std::string title, std::optional<std::string> subtitle);
    // A described toggle over a Boolean preference.
    DescribedToggleRow& addToggle(Gtk::Box& into, std::string label, std::string detail, BoolPreference preference);
    // A described toggle whose value and change the caller supplies.
    DescribedToggleRow& addToggle(Gtk::Box& into, std::string label, std::string detail, std::function<bool()> isOn,
                                  std::function<void(bool)> change,
                                  std::initializer_list<sigc::signal<void()>*> changes);
    // A labelled row (label on the first text baseline) holding `content` at its natural width.
    void addLabelledRow(Gtk::Box& into, std::string label, Gtk::Widget& content);
    // A small secondary sentence, selectable and wrapping, 8 px above what follows.
    Gtk::Label& addNote(Gtk::Box& into, std::string text);

    // Runs `update` now and again after each of `changes`, while the pane lives.
    void follow(std::initializer_list<sigc::signal<void()>*> changes, std::function<void()> update);
    sigc::signal<void()>* changeOf(BoolPreference preference) { return &(prefs().*preference).signalChanged(); }
    state::PreferencesState& prefs() { return state_.preferences(); }

    state::AppState& state_;
    ViewLifetime lifetime_;

private:
    Gtk::Box column_;
};

}  // namespace nalvo::ui
