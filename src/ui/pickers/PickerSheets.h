#pragma once

#include "model/MailLabel.h"
#include "model/MailMessage.h"
#include "state/AppState.h"
#include "ui/common/Layout.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/pickers/LabelEditorRules.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/calendar.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <functional>
#include <vector>

namespace nalvo::ui {

// "Snooze until": the presets (digits 1 to 5 pick them), a date with hour and minute
// no earlier than now, Cancel and Snooze. Closes by closing the state's request.
class SnoozePickerSheet : public Gtk::Window {
public:
    SnoozePickerSheet(Gtk::Window& parent, state::AppState& state, std::vector<model::MailMessage> targets);
    void choose(Instant wakeAt);
    void cancel();
    // The date and time fields as one moment.
    Instant customMoment() const;
    void setCustomMoment(Instant moment);

private:
    void keepNotBeforeNow();

    state::AppState& state_;
    std::vector<model::MailMessage> targets_;
    Layout layout_;
    Gtk::Calendar& calendar_;
    Gtk::SpinButton& hour_;
    Gtk::SpinButton& minute_;
    Gtk::Label& dayPeriod_;
    bool adjusting_ = false;
    ViewLifetime lifetime_;
};

// Rename a label, colour it from the palette and set its visibilities; a label
// without a Gmail id is created instead. Open while the state edits a label; a
// failed save keeps it open with the edits.
class EditLabelSheet : public Gtk::Window {
public:
    EditLabelSheet(Gtk::Window& parent, state::AppState& state, model::MailLabel label);
    void save();
    const pickers::LabelEditorFields& fields() const { return fields_; }
    bool isSaving() const { return saving_; }

private:
    void refreshSwatches();
    void refreshSaveButton();

    state::AppState& state_;
    model::MailLabel label_;
    pickers::LabelEditorFields fields_;
    bool saving_ = false;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 14};
    Gtk::Entry name_;
    Gtk::Grid swatches_;
    std::vector<Gtk::Widget*> swatchWidgets_;
    Gtk::CheckButton showInList_{"Show in the label list"};
    Gtk::CheckButton showOnMessages_{"Show on messages"};
    Gtk::Spinner spinner_;
    Gtk::Button cancel_{"Cancel"};
    Gtk::Button save_{"Save"};
    ViewLifetime lifetime_;
};

// Shows the snooze sheet over `window` while the state holds snooze targets. Returns
// what shows the label editor for a label (once; it closes when the state stops
// editing it).
std::function<void(const model::MailLabel&)> attachPickerSheets(Gtk::Window& window, state::AppState& state,
                                                                ViewLifetime& lifetime);

}  // namespace nalvo::ui
