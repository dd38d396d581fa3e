/*
 * Shows the mail profiles as rows to select, delete or add, with an editor card for the selected
 * one. Every change copies the profile list from the preferences, alters the copy and hands it to
 * setProfiles; the profile, active profile and account signals then lead back to refresh, which
 * fills the widgets from the state. While the editor is being filled, updating_ is set so that the
 * widgets' own change signals are not taken for user edits. The selection is held only as an id
 * and looked up again each time, so the editor hides when that profile no longer exists.
 */
#include "ui/settings/ProfilesSettingsView.h"

#include "ui/common/WrapBox.h"

#include "state/AppState.h"
#include "ui/common/FormLabelRow.h"
#include "ui/common/SettingsSectionCard.h"
#include "ui/main/ProfileSwitcher.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/settings/AccountRules.h"
#include "viewrules/settings/ProfileRules.h"
#include "ui/common/Tooltip.h"

#include <adwaita.h>
#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/grid.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <sigc++/adaptors/track_obj.h>

#include <algorithm>

namespace nalvo::ui {

namespace {

// The desktop's weekday names: abbreviated to one letter for the buttons, in
// full for their accessible labels.
std::string weekdayName(std::int64_t weekday, bool full) {
    // 7 January 2024 was a Sunday (weekday 1).
    GDateTime* day = g_date_time_new_local(2024, 1, static_cast<int>(6 + weekday), 12, 0, 0);
    // Weekdays 1 to 7 map to 7 to 13 January, so a value in that range stays within one week. The
    // formatted text belongs to the caller and may be null, which becomes an empty name.
    gchar* text = g_date_time_format(day, full ? "%A" : "%a");
    std::string name = text ? text : "";
    g_free(text);
    g_date_time_unref(day);
    if (full || name.empty()) return name;
    // Steps over one whole UTF-8 character, so a first letter of two or more bytes is not cut in
    // half; "Wed" gives "W". The empty name has already returned above, because stepping forward
    // there would pass the terminator.
    const gchar* second = g_utf8_next_char(name.c_str());
    return std::string(name.c_str(), static_cast<std::size_t>(second - name.c_str()));
}

void setClass(Gtk::Widget& widget, const char* name, bool on) {
    if (on)
        widget.add_css_class(name);
    else
        widget.remove_css_class(name);
}

// Accepts 0 to upper in steps of 1 and wraps at the ends, so one step up from 59 in a minute field
// gives 0. Wrapping the minutes does not carry into the hour field.
Gtk::SpinButton* makeTimeField(int upper, const char* name) {
    auto* field = Gtk::make_managed<Gtk::SpinButton>(Gtk::Adjustment::create(0, 0, upper, 1, 5), 1, 0);
    field->set_name(name);
    field->set_wrap(true);
    field->set_numeric(true);
    field->set_width_chars(2);
    // Writes the value with two digits, so 7 appears as "07". Returning true says the text is
    // already set, and the false argument places this handler before the default one; without
    // both, the plain number would replace it.
    field->signal_output().connect(
        [field] {
            char text[8];
            std::snprintf(text, sizeof text, "%02d", static_cast<int>(field->get_value()));
            field->set_text(text);
            return true;
        },
        false);
    return field;
}

}  // namespace

ProfilesSettingsView::ProfilesSettingsView(state::AppState& state) : state_(state) {
    set_hexpand(true);
    set_vexpand(true);
    // Scrolls up and down only: the rows wrap to the pane's width instead.
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    column_.set_margin_start(16);
    column_.set_margin_end(16);
    column_.set_margin_bottom(16);
    column_.set_margin_top(16);

    listCard_ = Gtk::make_managed<SettingsSectionCard>("Profiles", std::string(settings::kProfilesPaneSubtitle));
    listCard_->set_name("profiles-list-card");
    listCard_->content().set_spacing(10);
    rows_.set_name("profile-rows");
    listCard_->content().append(rows_);
    auto* addRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* add = Gtk::make_managed<Gtk::Button>();
    add->set_name("profile-add");
    GtkWidget* addContent = adw_button_content_new();
    adw_button_content_set_label(ADW_BUTTON_CONTENT(addContent), "Add Profile");
    adw_button_content_set_icon_name(ADW_BUTTON_CONTENT(addContent), symbolicIconName("plus").c_str());
    gtk_button_set_child(add->gobj(), addContent);
    // Adding a profile rebuilds the rows and shows the editor, so it waits until the click has
    // been handled.
    add->signal_clicked().connect([this] { later([this] { addProfile(); }); });
    addRow->append(*add);
    listCard_->content().append(*addRow);
    column_.append(*listCard_);

    // The editor must be built before the first refresh, which uses editorCard_ and, with a
    // profile selected, the widgets inside it.
    buildEditor();
    column_.append(*editorCard_);
    set_child(column_);

    state_.preferences().profiles.signalChanged().connect(sigc::mem_fun(*this, &ProfilesSettingsView::refresh));
    state_.preferences().activeProfileID.signalChanged().connect(sigc::mem_fun(*this, &ProfilesSettingsView::refresh));
    state_.accountList().accounts.signalChanged().connect(sigc::mem_fun(*this, &ProfilesSettingsView::refresh));
    // The signals report only later changes, so this call fills the page from the current state.
    refresh();
}

ProfilesSettingsView::ProfilesSettingsView(SettingsPaneContext& context) : ProfilesSettingsView(context.state) {}

// Runs the action from the main loop once the current event handler has returned, so a handler can
// ask for its own row to be removed. track_obj ties the action to this view: if the view is
// destroyed first, the action is dropped rather than run on a dead object.
void ProfilesSettingsView::later(std::function<void()> action) {
    Glib::signal_idle().connect_once(sigc::track_obj(std::move(action), *this));
}

// Returns a copy, so the result stays valid when the list in the preferences is replaced. It is
// empty both when nothing is selected and when the selected id is no longer in the list.
std::optional<state::MailProfile> ProfilesSettingsView::selectedProfile() const {
    if (!selectedID_) return std::nullopt;
    for (const auto& profile : state_.preferences().profiles.get())
        if (profile.id == *selectedID_) return profile;
    return std::nullopt;
}

// An empty id clears the selection, and the refresh then hides the editor.
void ProfilesSettingsView::select(std::optional<UUID> id) {
    selectedID_ = std::move(id);
    refresh();
}

// The new profile is selected before the list is stored, so a refresh caused by setProfiles
// already marks its row and opens the editor. The id is copied out first because the profile is
// moved into the list. newProfile gets the count before the addition, so 2 when two profiles
// exist.
void ProfilesSettingsView::addProfile() {
    auto list = state_.preferences().profiles.get();
    auto profile = settings::newProfile(list.size());
    const UUID id = profile.id;
    list.push_back(std::move(profile));
    selectedID_ = id;
    state_.profiles().setProfiles(std::move(list));
    refresh();
}

// Clears the selection only if it pointed at the deleted profile, so deleting another row leaves
// the editor open. This happens before setProfiles, so no refresh looks for the removed id.
void ProfilesSettingsView::deleteProfile(const UUID& id) {
    auto list = state_.preferences().profiles.get();
    std::erase_if(list, [&](const auto& p) { return p.id == id; });
    if (selectedID_ == id) selectedID_.reset();
    state_.profiles().setProfiles(std::move(list));
    refresh();
}

// All editor widgets store their changes through here. Nothing is stored while updateEditor fills
// the widgets, when nothing is selected, or when the selected profile has vanished. The edit works
// on a copy of the list; the rows and editor follow through the change signal, not through a call
// from here.
void ProfilesSettingsView::editSelected(const std::function<void(state::MailProfile&)>& edit) {
    if (updating_ || !selectedID_) return;
    auto list = state_.preferences().profiles.get();
    const auto found = std::ranges::find_if(list, [&](const auto& p) { return p.id == *selectedID_; });
    if (found == list.end()) return;
    edit(*found);
    state_.profiles().setProfiles(std::move(list));
}

// With no selected profile the editor is only hidden and keeps its old values; updateEditor
// replaces them before they matter again.
void ProfilesSettingsView::refresh() {
    rebuildRows();
    const auto profile = selectedProfile();
    editorCard_->set_visible(profile.has_value());
    if (profile) updateEditor(*profile);
}

// Discards all rows and creates new ones, so pointers to row widgets must not be kept across a
// refresh.
void ProfilesSettingsView::rebuildRows() {
    while (auto* child = rows_.get_first_child()) rows_.remove(*child);
    const auto& active = state_.preferences().activeProfileID.get();
    for (const auto& profile : state_.preferences().profiles.get()) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        row->set_name("profile-row-" + profile.id.text());
        row->add_css_class("nalvo-profile-row");
        setClass(*row, "selected", selectedID_ == profile.id);

        auto* badge = Gtk::make_managed<Gtk::Box>();
        badge->set_name("profile-badge");
        badge->add_css_class("nalvo-profile-badge");
        badge->add_css_class(profileColorClass(profile.colorName));
        // The badge marks the active profile, while the "selected" class on the row marks the one
        // being edited. The two are independent, so a profile can be edited without being active.
        setClass(*badge, "inactive", active != profile.id);
        badge->set_size_request(22, 22);
        badge->set_valign(Gtk::Align::CENTER);
        badge->set_hexpand(false);
        auto* icon = Gtk::make_managed<Gtk::Image>();
        setProfileIcon(*icon, profile.iconName, 11);
        icon->set_hexpand(true);
        icon->set_halign(Gtk::Align::CENTER);
        badge->append(*icon);
        row->append(*badge);

        auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
        texts->set_hexpand(true);
        auto* title = Gtk::make_managed<Gtk::Label>(settings::profileRowTitle(profile));
        title->set_name("profile-row-title");
        title->set_halign(Gtk::Align::START);
        title->set_ellipsize(Pango::EllipsizeMode::END);
        texts->append(*title);
        auto* addresses = Gtk::make_managed<Gtk::Label>(settings::profileRowAddresses(profile));
        addresses->set_name("profile-row-addresses");
        addresses->add_css_class("caption");
        addresses->add_css_class("dim-label");
        addresses->set_halign(Gtk::Align::START);
        addresses->set_ellipsize(Pango::EllipsizeMode::END);
        texts->append(*addresses);
        row->append(*texts);

        auto* trash = Gtk::make_managed<Gtk::Button>();
        trash->set_name("profile-delete");
        trash->set_has_frame(false);
        trash->add_css_class("destructive-action");
        trash->add_css_class("flat");
        trash->set_icon_name(symbolicIconName("trash"));
        ui::setTooltip(*trash, "Delete profile");
        trash->set_valign(Gtk::Align::CENTER);
        // The id is captured by value because profile refers into a list that may be replaced
        // before the click. Deletion is deferred since it removes the row holding this very
        // button.
        trash->signal_clicked().connect([this, id = profile.id] { later([this, id] { deleteProfile(id); }); });
        row->append(*trash);

        auto click = Gtk::GestureClick::create();
        // The gesture covers the whole row, including the delete button. Walking up from the
        // widget under the pointer finds the button even when its inner icon was hit, and leaves
        // that click to the button's own handler.
        click->signal_released().connect([this, row, trash, id = profile.id](int, double x, double y) {
            for (auto* hit = row->pick(x, y); hit; hit = hit->get_parent())
                if (hit == trash) return;
            // Clicking the selected row again clears the selection. The comparison runs inside the
            // deferred action, so it uses the selection as it is then and not as it was at the
            // click.
            later([this, id] { select(selectedID_ == id ? std::nullopt : std::optional(id)); });
        });
        row->add_controller(click);
        rows_.append(*row);
    }
}

// Runs once, from the constructor. The icon, colour and day buttons are stored in the order of
// their tables, and updateEditor matches button i with table entry i, so both must keep the same
// order and length.
void ProfilesSettingsView::buildEditor() {
    editorCard_ = Gtk::make_managed<SettingsSectionCard>("Edit Profile", std::nullopt);
    editorCard_->set_name("profile-editor");
    auto& content = editorCard_->content();
    content.set_spacing(0);

    name_.set_name("profile-name");
    name_.set_placeholder_text("Name");
    name_.set_hexpand(true);
    // Also fires when updateEditor sets the text; editSelected then ignores it because updating_
    // is set.
    name_.signal_changed().connect([this] {
        editSelected([text = name_.get_text().raw()](state::MailProfile& p) { p.name = text; });
    });
    content.append(*Gtk::make_managed<FormLabelRow>("Name", FormLabelAlignment::firstBaseline, false, 0, name_));

    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_name("profile-icon-grid");
    grid->set_row_spacing(6);
    grid->set_column_spacing(6);
    grid->set_halign(Gtk::Align::START);
    for (std::size_t i = 0; i < settings::profileIconNames.size(); ++i) {
        const std::string name(settings::profileIconNames[i]);
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_name("profile-icon-" + name);
        button->set_has_frame(false);
        button->add_css_class("nalvo-profile-icon-cell");
        button->set_size_request(26, 26);
        auto* image = Gtk::make_managed<Gtk::Image>();
        setProfileIcon(*image, name, 12);
        button->set_child(*image);
        ui::setTooltip(*button, name);
        gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
        button->signal_clicked().connect(
            [this, name] { editSelected([&](state::MailProfile& p) { p.iconName = name; }); });
        // Fills six columns row by row: index 7 lands in column 1 of row 1, both counted from 0.
        grid->attach(*button, static_cast<int>(i % 6), static_cast<int>(i / 6));
        iconButtons_.push_back(button);
    }
    content.append(*Gtk::make_managed<FormLabelRow>("Icon", FormLabelAlignment::top, false, 0, *grid));

    auto* colors = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    colors->set_name("profile-colors");
    for (const auto color : settings::accountColorNames) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_name("profile-color-" + std::string(color));
        button->set_has_frame(false);
        button->add_css_class("nalvo-color-swatch");
        button->add_css_class("nalvo-profile-color-dot");
        button->add_css_class(profileColorClass(color));
        auto* disc = Gtk::make_managed<Gtk::Box>();
        disc->add_css_class("nalvo-swatch-disc");
        disc->set_size_request(18, 18);
        // Each swatch gets its own check mark, and updateEditor shows only the matching one. It
        // reaches the mark as the first child of the button's child, so this nesting must not
        // change without changing that lookup.
        auto* check = Gtk::make_managed<Gtk::Image>();
        check->set_from_icon_name("object-select-symbolic");
        check->set_pixel_size(10);
        check->set_hexpand(true);
        check->set_halign(Gtk::Align::CENTER);
        disc->append(*check);
        disc->set_hexpand(false);
        button->set_child(*disc);
        button->set_hexpand(false);
        gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       std::string(color).c_str(), -1);
        button->signal_clicked().connect(
            [this, name = std::string(color)] { editSelected([&](state::MailProfile& p) { p.colorName = name; }); });
        colors->append(*button);
        colorButtons_.push_back(button);
    }
    content.append(*Gtk::make_managed<FormLabelRow>("Colour", FormLabelAlignment::firstBaseline, false, 0, *colors));

    auto* hours = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    // Stores the complete hours the editor is showing, not just the flag, so the days and times on
    // display are saved along with the switch.
    quietHours_ = Gtk::make_managed<FormLabelToggleRow>("Quiet outside working hours", false, false, [this](bool on) {
        editSelected([on](state::MailProfile& p) {
            auto shown = settings::shownWorkingHours(p);
            shown.isEnabled = on;
            p.workingHours = shown;
        });
    });
    quietHours_->toggle().set_name("profile-quiet-hours");
    hours->append(*quietHours_);
    auto* days = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    days->set_name("profile-days");
    for (const auto day : settings::weekdayButtonOrder) {
        auto* button = Gtk::make_managed<Gtk::Button>(weekdayName(day, false));
        button->set_name("profile-day-" + std::to_string(day));
        button->set_has_frame(false);
        button->add_css_class("nalvo-day-button");
        button->set_size_request(24, 22);
        // Single letters can be ambiguous, as with Tuesday and Thursday in English, so the full
        // name goes to the accessible label and the tooltip.
        gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       weekdayName(day, true).c_str(), -1);
        ui::setTooltip(*button, weekdayName(day, true));
        button->signal_clicked().connect([this, day] {
            editSelected([day](state::MailProfile& p) { p.workingHours = settings::withDayToggled(settings::shownWorkingHours(p), day); });
        });
        days->append(*button);
        dayButtons_.push_back(button);
    }
    hoursDetails_.append(*days);
    // "From" and "To" side by side, "To" under "From" in a narrow pane.
    auto* times = Gtk::make_managed<WrapBox>(8, 8);
    times->set_name("profile-times");
    // The pointers are taken by reference so that this helper sets the member fields, which
    // updateEditor later fills.
    auto addTime = [&](const char* label, Gtk::SpinButton*& hour, Gtk::SpinButton*& minute, bool isStart) {
        auto* time = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        time->append(*Gtk::make_managed<Gtk::Label>(label));
        hour = makeTimeField(23, isStart ? "profile-from-hour" : "profile-to-hour");
        minute = makeTimeField(59, isStart ? "profile-from-minute" : "profile-to-minute");
        time->append(*hour);
        time->append(*Gtk::make_managed<Gtk::Label>(":"));
        time->append(*minute);
        times->append(*time);
        // Copies the two pointers by value, as the handler outlives this call. A change in either
        // field reads both, so hour and minute are stored together as one value.
        auto changed = [this, hour, minute, isStart] {
            const auto minutes = settings::minutesOf(
                {static_cast<int>(hour->get_value()), static_cast<int>(minute->get_value())});
            editSelected([&](state::MailProfile& p) {
                auto shown = settings::shownWorkingHours(p);
                (isStart ? shown.start : shown.end) = minutes;
                p.workingHours = shown;
            });
        };
        hour->signal_value_changed().connect(changed);
        minute->signal_value_changed().connect(changed);
    };
    addTime("From", fromHour_, fromMinute_, true);
    addTime("To", toHour_, toMinute_, false);
    hoursDetails_.append(*times);
    auto* note = Gtk::make_managed<Gtk::Label>(
        "While this profile is active, notifications and sounds stay off outside these hours. Mail still syncs, and "
        "nothing alerts in a burst when the hours start. A To earlier than From runs past midnight.");
    note->add_css_class("caption");
    note->add_css_class("dim-label");
    note->set_wrap(true);
    note->set_xalign(0);
    hoursDetails_.append(*note);
    hours->append(hoursDetails_);
    content.append(*Gtk::make_managed<FormLabelRow>("Working hours", FormLabelAlignment::top, false, 0, *hours));

    accountToggles_.set_name("profile-accounts");
    content.append(*Gtk::make_managed<FormLabelRow>("Accounts", FormLabelAlignment::top, false, 0, accountToggles_));
}

// Writes a profile into the editor widgets. It must stay bracketed by updating_, since setting a
// value emits the same signals as a user's change.
void ProfilesSettingsView::updateEditor(const state::MailProfile& profile) {
    updating_ = true;
    // Each keystroke is stored and comes back here through the change signal. Setting equal text
    // again would move the cursor while the user types, so it is skipped.
    if (name_.get_text().raw() != profile.name) name_.set_text(profile.name);
    const std::string colorClass = profileColorClass(profile.colorName);
    for (std::size_t i = 0; i < iconButtons_.size(); ++i) {
        auto* button = iconButtons_[i];
        // Takes off the colour class from the previous fill before adding the new one, or the
        // classes would pile up as colours change. The name is empty on the first fill, when there
        // is nothing to remove.
        if (!editorColorClass_.empty()) button->remove_css_class(editorColorClass_);
        button->add_css_class(colorClass);
        setClass(*button, "selected", settings::profileIconNames[i] == profile.iconName);
    }
    for (std::size_t i = 0; i < colorButtons_.size(); ++i) {
        const bool on = settings::accountColorNames[i] == profile.colorName;
        colorButtons_[i]->get_child()->get_first_child()->set_visible(on);
        gtk_accessible_update_state(GTK_ACCESSIBLE(colorButtons_[i]->gobj()), GTK_ACCESSIBLE_STATE_SELECTED, on, -1);
    }
    const auto hours = settings::shownWorkingHours(profile);
    quietHours_->setOn(hours.isEnabled);
    hoursDetails_.set_visible(hours.isEnabled);
    for (std::size_t i = 0; i < dayButtons_.size(); ++i) {
        auto* button = dayButtons_[i];
        if (!editorColorClass_.empty()) button->remove_css_class(editorColorClass_);
        button->add_css_class(colorClass);
        const bool on = hours.days.contains(settings::weekdayButtonOrder[i]);
        setClass(*button, "on", on);
        gtk_accessible_update_state(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_STATE_SELECTED, on, -1);
    }
    // Updated only after both loops, because the day buttons also need the previous class name to
    // remove it.
    editorColorClass_ = colorClass;
    const auto from = settings::clockTime(hours.start);
    const auto to = settings::clockTime(hours.end);
    // The fields change one at a time. Going from 09:30 to 17:00, the pair reads 17:30 until the
    // minute is set, and updating_ keeps that passing value from being stored.
    fromHour_->set_value(from.hour);
    fromMinute_->set_value(from.minute);
    toHour_->set_value(to.hour);
    toMinute_->set_value(to.minute);
    rebuildAccountToggles(profile);
    // Cleared only after the account boxes are set, as their toggled signals must be ignored too.
    updating_ = false;
}

// Call this only while updating_ is set, as updateEditor does; otherwise ticking the boxes below
// would be stored as edits.
void ProfilesSettingsView::rebuildAccountToggles(const state::MailProfile& profile) {
    const auto& accounts = state_.accountList().accounts.get();
    std::vector<std::string> emails;
    for (const auto& account : accounts) emails.push_back(account.email);
    // The boxes are recreated only when the addresses differ from last time, so a box the user has
    // just toggled is not removed during its own signal. The comparison includes order: swapping
    // two accounts rebuilds the boxes, which the index matching below relies on.
    if (emails != toggledEmails_ || accountChecks_.size() != accounts.size()) {
        while (auto* child = accountToggles_.get_first_child()) accountToggles_.remove(*child);
        accountChecks_.clear();
        for (const auto& account : accounts) {
            auto* check = Gtk::make_managed<Gtk::CheckButton>(settings::profileAccountToggleLabel(account));
            check->set_name("profile-account-" + account.id.text());
            // A long address wraps rather than widening the pane.
            if (auto* label = dynamic_cast<Gtk::Label*>(check->get_last_child())) wrapAnywhere(*label);
            // Captures the address rather than an index or a reference into the account list, so
            // the handler keeps its meaning if that list is replaced.
            check->signal_toggled().connect([this, check, email = account.email] {
                const bool on = check->get_active();
                editSelected([&](state::MailProfile& p) {
                    p.accountEmails = settings::accountEmailsToggled(p.accountEmails, email, on);
                });
            });
            accountToggles_.append(*check);
            accountChecks_.push_back(check);
        }
        toggledEmails_ = emails;
    }
    // Runs even when the boxes were kept, because a label may change while the addresses stay the
    // same, and another profile may hold different accounts.
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        accountChecks_[i]->set_label(settings::profileAccountToggleLabel(accounts[i]));
        accountChecks_[i]->set_active(settings::profileHasAccount(profile, accounts[i].email));
    }
}

}  // namespace nalvo::ui
