/*
 * Fills a mostly static page of cards about connections, local storage, ways to check them and
 * withdrawing access. Only the host list changes after construction: it is rebuilt from the stored
 * addresses and the three picture preferences whenever the follow callback runs. The texts come
 * from the privacy rules, and the small builders at the top turn them into widgets.
 */
#include "ui/settings/PrivacySettingsPane.h"

#include "base/Folders.h"
#include "viewrules/common/SymbolIcons.h"

#include <glibmm/miscutils.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include <gtk/gtk.h>

#include <algorithm>

namespace nalvo::ui {

namespace {

// The text can be selected with the pointer for copying, but focus is switched off so that Tab
// does not stop at each line. WORD_CHAR breaks inside a word when it is too long for the line, as
// a path or host name can be.
Gtk::Label* selectableText(const std::string& text, std::initializer_list<const char*> classes) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    for (const char* name : classes) label->add_css_class(name);
    label->set_selectable(true);
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label->set_xalign(0);
    label->set_focusable(false);
    return label;
}

// Both labels use baseline alignment, so the bullet stays level with the first line of the text
// when that text wraps.
Gtk::Widget* bulletLine(const std::string& text) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* bullet = Gtk::make_managed<Gtk::Label>("•");
    bullet->add_css_class("dim-label");
    bullet->set_valign(Gtk::Align::BASELINE);
    auto* label = selectableText(text, {"nalvo-callout"});
    label->set_valign(Gtk::Align::BASELINE);
    label->set_hexpand(true);
    line->append(*bullet);
    line->append(*label);
    return line;
}

// Lays out one host as a state dot, an expanding column with name and purpose, and a narrow
// right-aligned column saying when it is used. The row is a snapshot: a change of isOn shows only
// once refreshHosts builds a new row.
Gtk::Widget* hostRow(const PrivacyHost& host) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    row->add_css_class("nalvo-privacy-host");
    auto* dot = Gtk::make_managed<Gtk::Image>();
    dot->set_from_icon_name(symbolicIconName(host.isOn ? "circle.fill" : "circle"));
    dot->set_pixel_size(8);
    dot->add_css_class(host.isOn ? "success" : "dim-label");
    dot->set_valign(Gtk::Align::START);
    dot->set_margin_top(5);
    dot->set_name(host.isOn ? "privacy-dot-on" : "privacy-dot-off");
    const char* state = host.isOn ? "In use" : "Not in use";
    // The dot shows its state by shape and colour alone, so assistive technology gets it as words.
    // The closing -1 ends the variable argument list and must stay.
    gtk_accessible_update_property(GTK_ACCESSIBLE(dot->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, state, -1);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    texts->set_hexpand(true);
    auto* name = selectableText(host.host, {"nalvo-callout", "monospace", "nalvo-medium"});
    name->set_name("privacy-host");
    texts->append(*name);
    texts->append(*selectableText(host.purpose, {"nalvo-callout", "dim-label"}));
    auto* when = selectableText(host.when, {"caption", "dim-label"});
    when->set_xalign(1);
    when->set_justify(Gtk::Justification::RIGHT);
    // About 170 px at most; a short text keeps its own width and never breaks a word.
    when->set_wrap_mode(Pango::WrapMode::WORD);
    // Glib::ustring counts characters rather than bytes, so an accented letter counts once. A text
    // of 12 characters asks for a width of 12, and one of 40 is held to 26 and wraps.
    const int chars = static_cast<int>(std::min<std::size_t>(Glib::ustring(host.when).size(), 26));
    when->set_width_chars(chars);
    when->set_max_width_chars(26);
    when->set_valign(Gtk::Align::START);
    when->set_margin_start(8);
    row->append(*dot);
    row->append(*texts);
    row->append(*when);
    return row;
}

}  // namespace

PrivacySettingsPane::PrivacySettingsPane(SettingsPaneContext& context)
    : SettingsPage(context.state), addresses_(context.addresses) {
    set_name("settings-pane-privacy");

    auto& connects = addCard("What Nalvo connects to",
                             "This is the complete list. Nalvo has no server of its own: no Nalvo account, no analytics, "
                             "no crash reports. Your mail goes only between this computer and Google.");
    hosts_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    hosts_->set_name("privacy-hosts");
    connects.content().append(*hosts_);
    using P = state::PreferencesState;
    // The callback dereferences hosts_, so the box has to be created before this registration. The
    // three preferences named here are the same ones refreshHosts reads; another preference used
    // there must be added here too, or its changes will not reach the list.
    follow({changeOf(&P::showSenderPictures), changeOf(&P::gravatarPictures), changeOf(&P::domainIconPictures)},
           [this] { refreshHosts(); });

    auto& stays = addCard("What stays on this computer", "Nalvo keeps a cache so mail opens fast and works offline.");
    auto* storage = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    storage->set_name("privacy-storage");
    for (const auto& line : privacyStorageLines(state_.folders().applicationSupport, Glib::get_home_dir()))
        storage->append(*bulletLine(line));
    stays.content().append(*storage);

    auto& check = addCard("Check it yourself", "Do not take this page's word for it.");
    auto* checks = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    const auto facts = privacyChecks();
    checks->append(*bulletLine(facts.monitorLine));
    checks->append(*bulletLine(facts.packageLine));
    auto* commands = selectableText(facts.commands, {"nalvo-callout", "monospace"});
    // Commands stay on their own lines, because a wrapped command would read as two. This
    // overrides the wrapping that selectableText turns on.
    commands->set_wrap(false);
    commands->set_name("privacy-commands");
    auto* block = Gtk::make_managed<Gtk::Box>();
    block->add_css_class("nalvo-command-block");
    block->set_hexpand(true);
    commands->set_hexpand(true);
    block->append(*commands);
    checks->append(*block);
    check.content().append(*checks);

    auto& remove = addCard("Remove Nalvo's access",
                           "Removing Nalvo from your Google account stops all access at once, even from a computer you "
                           "no longer have.");
    auto* permissions = Gtk::make_managed<Gtk::Button>("Open Google Account Permissions");
    permissions->set_name("privacy-permissions");
    permissions->set_halign(Gtk::Align::START);
    // The handler keeps its own copy of the function, so a click does not depend on the context
    // object still existing. With an empty function the click does nothing.
    permissions->signal_clicked().connect([open = context.openURL] {
        if (open) open(std::string(googleAccountPermissionsURL));
    });
    remove.content().append(*permissions);
}

// Empties the box and builds all rows again instead of patching single dots. The loop takes the
// first child until none is left, so it also works on the still empty box.
void PrivacySettingsPane::refreshHosts() {
    while (auto* row = hosts_->get_first_child()) hosts_->remove(*row);
    const auto& p = prefs();
    for (const auto& host : privacyHosts(addresses_, p.showSenderPictures.get(), p.gravatarPictures.get(),
                                         p.domainIconPictures.get()))
        hosts_->append(*hostRow(host));
}

}  // namespace nalvo::ui
