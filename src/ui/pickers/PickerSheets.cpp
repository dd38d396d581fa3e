/*
 * Builds two modal sheets, one that picks a snooze time and one that creates or edits a label, and
 * ties both to the app state. attachPickerSheets shows the snooze sheet when targets appear in the
 * state and hides it when they go; the function it returns opens the label editor, which hides
 * once the state stops editing a label. The sheets are made with new and delete themselves on an
 * idle turn after they hide, so the shared Open record drops its pointer in the hide signal. To
 * close, a sheet first tells the state, whose listener may hide it at once, and then hides itself
 * only if it is still visible.
 */
#include "ui/pickers/PickerSheets.h"

#include "labels/LabelPalette.h"
#include "state/SnoozePresets.h"
#include "viewrules/pickers/SnoozeTexts.h"
#include "ui/common/Tooltip.h"
#include "ui/common/WheelScrolling.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/separator.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>

#include <cmath>
#include <functional>

namespace nalvo::ui {

namespace {

// A sheet: modal over its parent, no title bar, deleted once hidden.
void makeSheet(Gtk::Window& sheet, Gtk::Window& parent, const char* name, Gtk::Box& content) {
    sheet.set_name(name);
    sheet.add_css_class("nalvo-sheet");
    sheet.set_transient_for(parent);
    sheet.set_modal(true);
    sheet.set_resizable(false);
    // A hidden custom title bar takes the place of the one the window would draw for itself.
    auto* titlebar = Gtk::make_managed<Gtk::Box>();
    titlebar->set_visible(false);
    sheet.set_titlebar(*titlebar);
    content.set_margin(20);
    content.set_size_request(340, -1);
    sheet.set_child(content);
    // The sheet must come from new, since it deletes itself here. Deleting it inside the hide
    // signal would destroy the window while it is still emitting, so the delete waits for the main
    // loop's next idle turn; other hide handlers still find a live sheet.
    sheet.signal_hide().connect([&sheet] { Glib::signal_idle().connect_once([&sheet] { delete &sheet; }); });
}

Gtk::Label* heading(const std::string& text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->add_css_class("heading");
    label->set_xalign(0);
    return label;
}

Gtk::Label* caption(const std::string& text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->add_css_class("caption");
    label->add_css_class("dim-label");
    label->set_xalign(0);
    label->set_wrap(true);
    return label;
}

// The capture phase lets the window's handler see a key before the focused child does. Returning
// true stops the key there, false passes it on to the child.
void onKeys(Gtk::Window& window, std::function<bool(guint)> handler) {
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect([handler = std::move(handler)](guint keyval, guint, Gdk::ModifierType) {
        return handler(keyval);
    }, false);
    window.add_controller(keys);
}

// The caller owns the returned GDateTime and must unref it. The division drops fractions of a
// second: 1,500,000 microseconds become second 1.
GDateTime* localDateTime(Instant instant) {
    GDateTime* utc = g_date_time_new_from_unix_utc(instant.unixMicroseconds() / 1'000'000);
    GDateTime* local = g_date_time_to_local(utc);
    g_date_time_unref(utc);
    return local;
}

}  // namespace

// ---- Snooze sheet --------------------------------------------------------------------

SnoozePickerSheet::SnoozePickerSheet(Gtk::Window& parent, state::AppState& state, std::vector<model::MailMessage> targets)
    : state_(state),
      targets_(std::move(targets)),
      layout_("SnoozePickerSheet"),
      calendar_(layout_.get<Gtk::Calendar>("calendar")),
      hour_(layout_.get<Gtk::SpinButton>("hour")),
      minute_(layout_.get<Gtk::SpinButton>("minute")),
      dayPeriod_(layout_.get<Gtk::Label>("day-period")) {
    makeSheet(*this, parent, "snooze-picker-sheet", layout_.get<Gtk::Box>("content"));
    set_title(pickers::snoozeSheetTitle(targets_.size()));
    layout_.get<Gtk::Label>("title").set_text(pickers::snoozeSheetTitle(targets_.size()));

    // One reading of the clock serves the presets, their date labels and the first custom moment,
    // so they agree with each other.
    const Instant now = Instant::now();
    auto& presets = layout_.get<Gtk::Box>("presets");
    auto shortcuts = Gtk::ShortcutController::create();
    // Local scope on the window covers focus anywhere inside the sheet. The controller stays in
    // the default bubble phase, so a digit typed into a focused text field goes to that field
    // first.
    shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
    // Counts from 1 and gives both the widget name and the digit key: the third preset is
    // snooze-preset-3 and answers to 3.
    int position = 0;
    for (const auto& preset : state::snoozePresets(now, "")) {
        ++position;
        auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* title = Gtk::make_managed<Gtk::Label>(preset.title);
        title->set_hexpand(true);
        title->set_xalign(0);
        face->append(*title);
        auto* when = Gtk::make_managed<Gtk::Label>(pickers::snoozeDateLabel(preset.moment, now));
        when->add_css_class("dim-label");
        face->append(*when);
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_child(*face);
        button->set_name("snooze-preset-" + std::to_string(position));
        // Copied out, because the handlers run long after the loop's preset is gone.
        const Instant moment = preset.moment;
        button->signal_clicked().connect([this, moment] { choose(moment); });
        presets.append(*button);
        // Adding the position to the keyval of 0 gives a digit key only up to 9; later presets can
        // still be clicked.
        if (position <= 9)
            shortcuts->add_shortcut(Gtk::Shortcut::create(
                Gtk::KeyvalTrigger::create(GDK_KEY_0 + static_cast<guint>(position), Gdk::ModifierType{}),
                Gtk::CallbackAction::create([this, moment](Gtk::Widget&, const Glib::VariantBase&) {
                    choose(moment);
                    return true;
                })));
    }
    add_controller(shortcuts);

    // The hour field keeps 0 to 23 and is written on the clock every other time uses.
    hour_.set_numeric(false);
    // Returning true tells the spin button that its text is already written, so it does not put
    // its plain number there. The value itself stays the hour of the day, whatever the text and
    // the day period beside it show.
    hour_.signal_output().connect([this] {
        const auto field = pickers::snoozeHourField(hour_.get_value_as_int());
        hour_.set_text(field.text);
        dayPeriod_.set_text(field.dayPeriod);
        dayPeriod_.set_visible(!field.dayPeriod.empty());
        return true;
    }, false);
    // Reads the text back into an hour, with the present value passed along as context. TRUE means
    // that value is filled in and the spin button need not parse the text; GTK_INPUT_ERROR reports
    // text that gives no hour.
    hour_.signal_input().connect([this](double& value) -> int {
        const auto hour = pickers::snoozeHourFromText(hour_.get_text().raw(), hour_.get_value_as_int());
        if (!hour) return GTK_INPUT_ERROR;
        value = *hour;
        return TRUE;
    }, false);

    // Minutes read as on a clock: 6:02, not 6:2.
    minute_.signal_output().connect([this] {
        minute_.set_text(pickers::snoozeMinuteField(minute_.get_value_as_int()));
        return true;
    }, false);
    // A wheel turned over the sheet never moves the time under the pointer.
    keepWheelForScrolling(layout_.get<Gtk::Box>("content"));

    // Set after the output handlers are connected, so the first texts are already written by them.
    setCustomMoment(pickers::customSnoozeStart(now));
    calendar_.signal_day_selected().connect([this] { keepNotBeforeNow(); });
    hour_.signal_value_changed().connect([this] { keepNotBeforeNow(); });
    minute_.signal_value_changed().connect([this] { keepNotBeforeNow(); });
    layout_.get<Gtk::Button>("cancel").signal_clicked().connect([this] { cancel(); });
    layout_.get<Gtk::Button>("snooze").signal_clicked().connect([this] { choose(customMoment()); });
    onKeys(*this, [this](guint keyval) {
        if (keyval == GDK_KEY_Escape) {
            cancel();
            return true;
        }
        if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) {
            // A focused button answers Return itself.
            if (dynamic_cast<Gtk::Button*>(get_focus())) return false;
            choose(customMoment());
            return true;
        }
        return false;
    });
    // Returning true keeps GTK from closing the window by itself; the sheet goes the same way as
    // with Cancel, by hiding and then deleting itself.
    signal_close_request().connect([this] {
        cancel();
        return true;
    }, false);
}

// Reads the fields as local time with the seconds at 0, so the current minute comes out up to 59
// seconds before now. Months count from 1 in both date types and need no shift.
Instant SnoozePickerSheet::customMoment() const {
    const auto date = calendar_.get_date();
    GDateTime* local = g_date_time_new_local(date.get_year(), date.get_month(), date.get_day_of_month(),
                                             hour_.get_value_as_int(), minute_.get_value_as_int(), 0);
    const Instant moment = Instant::fromUnixMicroseconds(g_date_time_to_unix(local) * 1'000'000);
    g_date_time_unref(local);
    return moment;
}

// The three fields change one after another, and their signals would check half-set moments. At
// 23:00, going from tomorrow 08:00 to today 23:30 passes through today 08:00, which
// keepNotBeforeNow would replace. adjusting_ holds the check back until the fields agree, then it
// runs once.
void SnoozePickerSheet::setCustomMoment(Instant moment) {
    adjusting_ = true;
    GDateTime* local = localDateTime(moment);
    // The wrapper takes over one reference, so an extra one is added; local is still read below
    // and released separately.
    calendar_.select_day(Glib::wrap(g_date_time_ref(local)));
    hour_.set_value(g_date_time_get_hour(local));
    minute_.set_value(g_date_time_get_minute(local));
    g_date_time_unref(local);
    adjusting_ = false;
    keepNotBeforeNow();
}

void SnoozePickerSheet::keepNotBeforeNow() {
    if (adjusting_) return;
    // No moment earlier than now.
    const Instant now = Instant::now();
    // The minute of slack keeps the current minute valid although the fields carry no seconds. At
    // 10:15:40, a choice of 10:15 is only 40 seconds old and stays, while 10:14 lies before
    // 10:14:40 and becomes 10:16. The nested call through setCustomMoment then finds a later time
    // and stops.
    if (customMoment() < now - std::chrono::minutes(1)) setCustomMoment(now + std::chrono::minutes(1));
}

// The targets are copied before the request is closed, because closing can hide this sheet through
// the state's listener and the task must not depend on a sheet about to be deleted.
void SnoozePickerSheet::choose(Instant wakeAt) {
    auto& state = state_;
    auto targets = targets_;
    state.actions().closeSnoozePicker();
    if (get_visible()) hide();
    spawn(state.scheduler(), state.actions().snoozeMessages(std::move(targets), wakeAt));
}

void SnoozePickerSheet::cancel() {
    state_.actions().closeSnoozePicker();
    if (get_visible()) hide();
}

// ---- Label editor ----------------------------------------------------------------------

namespace {

// A round colour sample that holds no selection of its own: it asks the callback at each drawing,
// so a redraw is enough to move the tick.
class Swatch : public Gtk::DrawingArea {
public:
    Swatch(LabelPalette::Color color, std::function<bool()> selected) : color_(std::move(color)), selected_(std::move(selected)) {
        set_content_width(20);
        set_content_height(20);
        set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) { draw(cr, width, height); });
    }

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        const double radius = std::min(width, height) / 2.0;
        // Grey stands in when the colour's text yields no components.
        const auto fill = LabelPalette::rgbComponents(color_.background).value_or(std::array<double, 3>{0.6, 0.6, 0.6});
        cr->arc(width / 2.0, height / 2.0, radius, 0, 2 * M_PI);
        cr->set_source_rgb(fill[0], fill[1], fill[2]);
        cr->fill_preserve();
        cr->set_source_rgba(0.5, 0.5, 0.5, 0.35);
        cr->set_line_width(1);
        // Half a pixel inside the edge, a line one pixel wide ends at the edge instead of being
        // cut off.
        cr->arc(width / 2.0, height / 2.0, radius - 0.5, 0, 2 * M_PI);
        cr->stroke();
        if (!selected_()) return;
        const auto mark = LabelPalette::rgbComponents(color_.text).value_or(std::array<double, 3>{1, 1, 1});
        cr->set_source_rgb(mark[0], mark[1], mark[2]);
        cr->set_line_width(2);
        // The tick is placed in fractions of the size. At 20 by 20 it runs from (6, 10.4) through
        // (9, 13.4) to (14.4, 7.2).
        cr->move_to(width * 0.3, height * 0.52);
        cr->line_to(width * 0.45, height * 0.67);
        cr->line_to(width * 0.72, height * 0.36);
        cr->stroke();
    }

    LabelPalette::Color color_;
    std::function<bool()> selected_;
};

}  // namespace

EditLabelSheet::EditLabelSheet(Gtk::Window& parent, state::AppState& state, model::MailLabel label)
    : state_(state), label_(std::move(label)), fields_(pickers::labelEditorFields(label_)) {
    const bool creating = label_.gmailLabelId.empty();
    // For a new label the name passed in is the path to create it under, so the leaf taken from it
    // is dropped and the field starts empty.
    if (creating) fields_.leafName.clear();
    makeSheet(*this, parent, "edit-label-sheet", content_);
    set_title(creating ? "New Label" : "Edit Label");
    content_.append(*heading(creating ? "New Label" : "Edit Label"));
    name_.set_placeholder_text("Name");
    name_.set_text(fields_.leafName);
    name_.set_name("edit-label-name");
    content_.append(name_);
    // A new label opened with the name Work shows "Inside Work"; with an empty name there is no
    // line at all.
    if (auto inside = creating ? (label_.name.empty() ? std::nullopt : std::optional("Inside " + label_.name))
                               : pickers::insideLine(label_))
        content_.append(*caption(*inside));

    auto* colours = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    auto* colourTitle = Gtk::make_managed<Gtk::Label>("Colour");
    colourTitle->add_css_class("heading");
    colourTitle->set_xalign(0);
    colours->append(*colourTitle);
    swatches_.set_column_spacing(8);
    swatches_.set_row_spacing(8);
    swatches_.set_column_homogeneous(true);
    swatches_.set_halign(Gtk::Align::START);
    const auto& palette = LabelPalette::colors();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto color = palette[i];
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->add_css_class("flat");
        button->add_css_class("nalvo-swatch");
        button->set_name("swatch-" + std::to_string(i + 1));
        button->set_size_request(22, 22);
        button->set_child(*Gtk::make_managed<Swatch>(color, [this, color] { return fields_.color == color; }));
        const std::string accessible = "Colour " + color.background;
        // The button has no text, so assistive technology gets the colour as its name. The -1 ends
        // the property list.
        gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, accessible.c_str(), -1);
        ui::setTooltip(*button, accessible);
        // A click changes only the pending fields; nothing reaches the label before save.
        button->signal_clicked().connect([this, color] {
            fields_.color = color;
            refreshSwatches();
        });
        // Eight to a row: index 10 lands in column 2 of row 1.
        swatches_.attach(*button, static_cast<int>(i % 8), static_cast<int>(i / 8));
        swatchWidgets_.push_back(button);
    }
    colours->append(swatches_);
    content_.append(*colours);

    showInList_.set_active(fields_.showInLabelList);
    showOnMessages_.set_active(fields_.showOnMessages);
    showInList_.set_name("edit-label-show-in-list");
    showOnMessages_.set_name("edit-label-show-on-messages");
    content_.append(showInList_);
    content_.append(showOnMessages_);
    content_.append(*caption("Saved to Gmail, so Gmail on the web and your phone use the same settings."));

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    spinner_.set_visible(false);
    buttons->append(spinner_);
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    buttons->append(*space);
    cancel_.set_name("edit-label-cancel");
    save_.set_name("edit-label-save");
    save_.add_css_class("suggested-action");
    buttons->append(cancel_);
    buttons->append(save_);
    content_.append(*buttons);

    // The widgets write each change into fields_, and save reads only fields_. Connecting after
    // the initial values are set keeps those from echoing back.
    name_.signal_changed().connect([this] {
        fields_.leafName = name_.get_text().raw();
        refreshSaveButton();
    });
    name_.signal_activate().connect([this] { save(); });
    showInList_.signal_toggled().connect([this] { fields_.showInLabelList = showInList_.get_active(); });
    showOnMessages_.signal_toggled().connect([this] { fields_.showOnMessages = showOnMessages_.get_active(); });
    cancel_.signal_clicked().connect([this] {
        state_.sidebar().endLabelEditing();
        if (get_visible()) hide();
    });
    save_.signal_clicked().connect([this] { save(); });
    // Escape and the close request both activate Cancel, so its handler is the one place that ends
    // the editing.
    onKeys(*this, [this](guint keyval) {
        if (keyval != GDK_KEY_Escape) return false;
        cancel_.activate();
        return true;
    });
    signal_close_request().connect([this] {
        cancel_.activate();
        return true;
    }, false);
    refreshSaveButton();
}

// Both the old and the new choice must be drawn again, so the whole palette is.
void EditLabelSheet::refreshSwatches() {
    for (auto* swatch : swatchWidgets_)
        if (auto* child = swatch->get_first_child()) child->queue_draw();
}

void EditLabelSheet::refreshSaveButton() {
    save_.set_sensitive(pickers::canSaveLabel(fields_.leafName, saving_));
    spinner_.set_visible(saving_);
    spinner_.set_spinning(saving_);
}

// Enter in the name field comes here without passing the Save button, so the check is repeated. It
// also turns away a second save while one is running.
void EditLabelSheet::save() {
    if (!pickers::canSaveLabel(fields_.leafName, saving_)) return;
    saving_ = true;
    refreshSaveButton();
    // Bound to the sheet's lifetime, because the sheet can be cancelled and deleted while the save
    // is still running.
    auto done = lifetime_.guard([this](bool saved) {
        saving_ = false;
        refreshSaveButton();
        if (!saved) return;  // the error is in the status line; the edits stay
        state_.sidebar().endLabelEditing();
        if (get_visible()) hide();
    });
    if (label_.gmailLabelId.empty()) {
        // A new label inside the path the sheet was opened with.
        const std::string leaf = pickers::trimmedLeaf(fields_.leafName);
        // With the path Work and the leaf Invoices the name is Work/Invoices; without a path it is
        // just Invoices.
        const std::string name = label_.name.empty() ? leaf : label_.name + "/" + leaf;
        auto extras = pickers::labelUpdateBody(label_, fields_);
        // label_ holds the parent path here, so a name derived from it would be wrong for the new
        // label; the full name goes as its own argument.
        extras.erase("name");
        spawn(state_.scheduler(), state_.sidebar().createLabel(label_.accountId, name, std::move(extras)),
              [done](TaskOutcome<std::optional<model::MailLabel>> outcome) mutable {
                  // Only index 0 holds a result, so it is checked before std::get, which would
                  // throw otherwise. A task without a result or an empty label counts as not
                  // saved.
                  done(outcome.index() == 0 && std::get<0>(outcome).has_value());
              });
        return;
    }
    spawn(state_.scheduler(), state_.sidebar().updateLabel(label_, pickers::labelUpdateBody(label_, fields_)),
          [done](TaskOutcome<bool> outcome) mutable { done(outcome.index() == 0 && std::get<0>(outcome)); });
}

// ---- Hosting -------------------------------------------------------------------------

std::function<void(const model::MailLabel&)> attachPickerSheets(Gtk::Window& window, state::AppState& state,
                                                                ViewLifetime& lifetime) {
    // The sheets now showing, null when there is none. Shared by the closures below, so it
    // outlives the call that makes it.
    struct Open {
        SnoozePickerSheet* snooze = nullptr;
        EditLabelSheet* editor = nullptr;
    };
    auto open = std::make_shared<Open>();
    lifetime += state.actions().snoozePickerTargets.signalChanged().connect([&window, &state, open] {
        const auto& targets = state.actions().snoozePickerTargets.get();
        // Targets that change while a sheet is open do not reach it; it keeps the ones it was
        // built with.
        if (targets && !open->snooze) {
            open->snooze = new SnoozePickerSheet(window, state, *targets);
            // Cleared at hide, before the idle delete, so the pointer never outlives the sheet and
            // a new sheet can open right away.
            open->snooze->signal_hide().connect([open] { open->snooze = nullptr; });
            open->snooze->present();
        } else if (!targets && open->snooze) {
            open->snooze->hide();
        }
    });
    lifetime += state.sidebar().editingLabel.signalChanged().connect([&state, open] {
        if (!state.sidebar().editingLabel.get() && open->editor) open->editor->hide();
    });
    // The closure holds window and state by reference, so both must outlive it. While an editor is
    // open, further calls do nothing.
    return [&window, &state, open](const model::MailLabel& label) {
        if (open->editor) return;
        open->editor = new EditLabelSheet(window, state, label);
        open->editor->signal_hide().connect([open] { open->editor = nullptr; });
        open->editor->present();
    };
}

}  // namespace nalvo::ui
