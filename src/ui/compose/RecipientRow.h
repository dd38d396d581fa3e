#pragma once

#include "base/Scheduler.h"
#include "people/Contacts.h"
#include "ui/common/ViewLifetime.h"
#include "ui/common/FormLabelRow.h"
#include "ui/compose/RecipientTokenField.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace nalvo::ui {

// One recipient row of the compose form ("To", "Cc", "Bcc"): the label, the token
// field, an optional accessory and the "Add from Contacts" button, which opens the
// contact picker and appends the chosen addresses to the row's text.
class RecipientRow : public Gtk::Box {
public:
    struct Services {
        compose::RecipientTokenModel::SuggestionSource suggestions;
        Scheduler* scheduler = nullptr;       // reads the contacts folder; outlives the row
        std::filesystem::path contactsFolder;
        std::function<void()> openContactsFolder;
        bool showsPictures = true;
    };

    // `trailingAccessory` (managed or outliving the row) sits before the contacts button.
    RecipientRow(std::string label, Services services, Gtk::Widget* trailingAccessory = nullptr);

    RecipientTokenField& field() { return field_; }
    Gtk::Button& contactsButton() { return contacts_; }
    // Opens the picker (the contacts button's action).
    void addFromContacts();
    // The picker's completion: the addresses appended after the row's own, once each.
    void appendPickedContacts(const std::vector<people::PickedContactEmail>& picked);

private:
    Services services_;
    Gtk::Box content_;
    RecipientTokenField field_;
    Gtk::Button contacts_;
    std::unique_ptr<FormLabelRow> row_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
