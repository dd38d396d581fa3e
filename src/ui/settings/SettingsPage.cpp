/*
 * Gives settings panes their common frame, cards and rows, and keeps the controls in step with
 * stored preferences. A toggle row sends the user's change out through a callback, while follow()
 * reads the value back into the row at once and again on each signal it was given. The connections
 * go into lifetime_, so they are tied to the pane. The drop-down works the other way round: its
 * owner calls show() to set the entry, and a flag keeps that from being reported as a user's pick.
 */
#include "ui/settings/SettingsPage.h"

#include "ui/common/Accessible.h"

#include <gtk/gtk.h>

namespace nalvo::ui {

SettingsChoicePicker::SettingsChoicePicker(std::string accessibleTitle, const std::vector<std::string>& titles,
                                           std::function<void(std::size_t)> onPick)
    : onPick_(std::move(onPick)) {
    std::vector<Glib::ustring> strings(titles.begin(), titles.end());
    set_model(Gtk::StringList::create(strings));
    set_hexpand(false);
    set_halign(Gtk::Align::START);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, accessibleTitle.c_str(), -1);
    nameDropDownButton(*this);
    // The selected property changes for user picks and for show() alike, so showing_ tells them
    // apart. A cleared selection is not reported, which means onPick_ receives only a real index
    // into the titles.
    property_selected().signal_changed().connect([this] {
        if (showing_ || !onPick_) return;
        const guint selected = get_selected();
        if (selected != GTK_INVALID_LIST_POSITION) onPick_(selected);
    });
}

// Setting the entry notifies synchronously, so the flag has to be raised around set_selected().
// Without it, showing a stored value would run onPick_ and write that value back. No index clears
// the selection.
void SettingsChoicePicker::show(std::optional<std::size_t> index) {
    showing_ = true;
    set_selected(index ? static_cast<guint>(*index) : GTK_INVALID_LIST_POSITION);
    showing_ = false;
}

SettingsPage::SettingsPage(state::AppState& state) : state_(state), column_(Gtk::Orientation::VERTICAL, 16) {
    // Rows are laid out at the pane's width (texts and rows of controls wrap): nothing
    // hides to the right where a scroll bar would have to be found.
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_hexpand(true);
    set_vexpand(true);
    column_.set_margin_start(16);
    column_.set_margin_end(16);
    column_.set_margin_bottom(16);
    column_.set_valign(Gtk::Align::START);
    set_child(column_);
}

SettingsSectionCard& SettingsPage::addCard(std::string title, std::optional<std::string> subtitle) {
    auto* card = Gtk::make_managed<SettingsSectionCard>(std::move(title), std::move(subtitle));
    column_.append(*card);
    return *card;
}

DescribedToggleRow& SettingsPage::addToggle(Gtk::Box& into, std::string label, std::string detail,
                                            BoolPreference preference) {
    // The member pointer is resolved against prefs() on every read and write, so one pair of
    // lambdas serves any Boolean preference.
    return addToggle(
        into, std::move(label), std::move(detail), [this, preference] { return (prefs().*preference).get(); },
        [this, preference](bool on) { prefs().assign(preference, on); }, {changeOf(preference)});
}

DescribedToggleRow& SettingsPage::addToggle(Gtk::Box& into, std::string label, std::string detail,
                                            std::function<bool()> isOn, std::function<void(bool)> change,
                                            std::initializer_list<sigc::signal<void()>*> changes) {
    // isOn is called for the first state here, before it is moved into the follower below.
    auto* row = Gtk::make_managed<DescribedToggleRow>(std::move(label), std::move(detail), isOn(), std::move(change));
    into.append(*row);
    follow(changes, [row, isOn = std::move(isOn)] { row->row().setOn(isOn()); });
    return *row;
}

void SettingsPage::addLabelledRow(Gtk::Box& into, std::string label, Gtk::Widget& content) {
    // The row stretches its content; a holder keeps the control at its natural width.
    auto* holder = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    content.set_halign(Gtk::Align::START);
    content.set_hexpand(false);
    holder->append(content);
    into.append(*Gtk::make_managed<FormLabelRow>(std::move(label), FormLabelAlignment::firstBaseline, false, 0, *holder));
}

Gtk::Label& SettingsPage::addNote(Gtk::Box& into, std::string text) {
    auto* note = Gtk::make_managed<Gtk::Label>(std::move(text));
    note->add_css_class("caption");
    note->add_css_class("dim-label");
    note->set_selectable(true);
    note->set_wrap(true);
    // Breaks inside a word when it is wider than the line, so a long word cannot force the pane
    // wider.
    note->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    note->set_xalign(0);
    note->set_focusable(false);
    note->set_margin_bottom(8);
    into.append(*note);
    return *note;
}

// The signals share one copy of the update through the shared pointer, so state captured by it is
// common to all of them. The final call brings the control up to date without waiting for a first
// signal.
void SettingsPage::follow(std::initializer_list<sigc::signal<void()>*> changes, std::function<void()> update) {
    auto shared = std::make_shared<std::function<void()>>(std::move(update));
    for (auto* signal : changes) lifetime_ += signal->connect([shared] { (*shared)(); });
    (*shared)();
}

}  // namespace nalvo::ui
