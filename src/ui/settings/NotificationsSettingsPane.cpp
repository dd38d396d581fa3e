/*
 * Builds two settings pages entirely in their constructors: one binds three switches to preference
 * members, the other lists keyboard shortcuts as plain text rows. Each switch receives a pointer
 * to a member of the preferences state, so the page itself keeps no copy of the values. The
 * shortcut rows come from tables in the view rules and are filled once, with no code here to
 * rebuild them.
 */
#include "ui/settings/NotificationsSettingsPane.h"

#include "viewrules/app/ShortcutReference.h"

#include <gtkmm/separator.h>

namespace nalvo::ui {

NotificationsSettingsPane::NotificationsSettingsPane(SettingsPaneContext& context) : SettingsPage(context.state) {
    set_name("settings-pane-notifications");
    using P = state::PreferencesState;
    auto& card = addCard("Mail alerts", "How Nalvo tells you about new mail. Nalvo checks every minute while open.");
    addToggle(card.content(), "Notifications",
              "Shows a desktop notification and updates the launcher badge when new unread mail arrives.",
              &P::mailNotificationsEnabled)
        .set_name("settings-mail-notifications");
    addToggle(card.content(), "New mail sound", "Plays a sound when new mail arrives.", &P::mailSoundEnabled)
        .set_name("settings-mail-sound");
    addToggle(card.content(), "Sent sound", "Plays a sound once Gmail has accepted a message you sent.",
              &P::sentSoundEnabled)
        .set_name("settings-sent-sound");
}

namespace {

// The title expands, which pushes the keys to the right edge of the row. The row is managed, so
// the container it is appended to owns it.
Gtk::Widget* referenceRow(const std::string& title, const std::string& keys) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->add_css_class("nalvo-shortcut-row");
    row->set_margin_top(8);
    row->set_margin_bottom(8);
    auto* name = Gtk::make_managed<Gtk::Label>(title);
    name->set_xalign(0);
    name->set_hexpand(true);
    name->set_valign(Gtk::Align::CENTER);
    auto* shortcut = Gtk::make_managed<Gtk::Label>(keys);
    shortcut->add_css_class("title-4");
    shortcut->add_css_class("monospace");
    shortcut->add_css_class("dim-label");
    shortcut->set_valign(Gtk::Align::CENTER);
    row->append(*name);
    row->append(*shortcut);
    return row;
}

}  // namespace

ShortcutsSettingsPane::ShortcutsSettingsPane(SettingsPaneContext& context) : SettingsPage(context.state) {
    set_name("settings-pane-shortcuts");
    auto& card = addCard("Keyboard shortcuts",
                         "Shortcuts work when the main window is focused and a message is selected, where applicable.");
    auto& rows = card.content();
    rows.set_name("settings-shortcut-rows");
    bool first = true;
    // Puts a separator before each row except the first, so five rows get four lines. Both loops
    // below share the flag, which is why the first extra row is also divided from the last mail
    // command.
    const auto divider = [&] {
        if (!first) rows.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
        first = false;
    };
    for (const auto shortcut : app::allMailKeyboardShortcuts) {
        divider();
        rows.append(*referenceRow(std::string(app::title(shortcut)), app::displayKeys(shortcut)));
        // The note is appended without calling divider, so it sits directly under its own row and
        // the next separator comes below it.
        if (shortcut == app::MailKeyboardShortcut::closeMessage) {
            auto& note = addNote(rows, app::closeShortcutNote());
            note.set_margin_top(4);
            note.set_name("settings-close-note");
        }
    }
    for (const auto& row : app::extraShortcutRows()) {
        divider();
        rows.append(*referenceRow(row.title, row.keys));
    }
}

}  // namespace nalvo::ui
