/*
 * Lays out a labelled token field with an optional accessory and a contacts button, and runs the
 * contact picker for it. The button leads to addFromContacts, which presents the picker over the
 * row's window. The picked addresses come back to appendPickedContacts, which merges them into the
 * field's text.
 */
#include "ui/compose/RecipientRow.h"

#include "people/Contacts.h"
#include "ui/people/ContactPickerSheet.h"
#include "viewrules/compose/RecipientContacts.h"

#include <gtk/gtk.h>
#include <gtkmm/window.h>

namespace nalvo::ui {

// Members are built in declaration order, so services_ must stay declared before field_, which is
// built from it.
RecipientRow::RecipientRow(std::string label, Services services, Gtk::Widget* trailingAccessory)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      services_(std::move(services)),
      content_(Gtk::Orientation::HORIZONTAL, 8),
      field_(services_.suggestions, "", services_.showsPictures) {
    set_name("recipient-row-" + label);
    field_.set_halign(Gtk::Align::FILL);
    content_.set_valign(Gtk::Align::START);
    content_.append(field_);
    if (trailingAccessory) {
        trailingAccessory->set_valign(Gtk::Align::START);
        content_.append(*trailingAccessory);
    }
    contacts_.set_icon_name("avatar-default-symbolic");
    contacts_.add_css_class("flat");
    contacts_.add_css_class("dim-label");
    contacts_.set_valign(Gtk::Align::START);
    contacts_.set_tooltip_text("Add from Contacts");
    contacts_.set_name("recipient-contacts-" + label);
    gtk_accessible_update_property(GTK_ACCESSIBLE(contacts_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Add from Contacts", -1);
    contacts_.signal_clicked().connect([this] { addFromContacts(); });
    content_.append(contacts_);
    // The label is moved away here, so the widget names made from it have to be set earlier.
    row_ = std::make_unique<FormLabelRow>(std::move(label), FormLabelAlignment::top, true, 5, content_);
    append(*row_);
}

void RecipientRow::addFromContacts() {
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    // Outside a window, without a scheduler or without contacts access, the request is dropped;
    // the scheduler is dereferenced just below.
    if (!window || !services_.scheduler || !people::ensureContactsAccess()) return;
    ContactPickerSheet::presentOver(*window, *services_.scheduler, services_.contactsFolder,
                                {.onComplete = lifetime_.guard([this](std::vector<people::PickedContactEmail> picked) {
                                     appendPickedContacts(picked);
                                 }),
                                 .onCancel = {},
                                 .openFolder = services_.openContactsFolder});
}

void RecipientRow::appendPickedContacts(const std::vector<people::PickedContactEmail>& picked) {
    // No result means nothing to write; otherwise replaceText also tells the field's listeners.
    if (auto text = compose::appendPickedContacts(field_.text(), picked)) field_.replaceText(*text);
}

}  // namespace nalvo::ui
