#include "ui/compose/RecipientRowHost.h"

#include "people/Contacts.h"
#include "ui/common/Tooltip.h"
#include "ui/people/ContactPickerSheet.h"
#include "ui/people/ContactsFolderOpening.h"
#include "viewrules/compose/RecipientContacts.h"

#include <gtk/gtk.h>
#include <gtkmm/window.h>

namespace nalvo::ui {

namespace {
constexpr const char* kFieldNames[] = {"compose-to", "compose-cc", "compose-bcc"};
}

RecipientRowHost::RecipientRowHost(state::AppState& state) : state_(state) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const auto field = static_cast<RecipientField>(i);
        // Owned by the row that shows it once placed; the host keeps a reference.
        auto* tokens = Gtk::make_managed<RecipientTokenField>(
            [&state](std::string_view query, const std::set<std::string>& excluded) {
                return state.search().recipientSuggestions(query, excluded);
            },
            "", state.preferences().showSenderPictures.get());
        tokens->set_name(kFieldNames[i]);
        tokens->input().set_name(std::string(kFieldNames[i]) + "-input");
        tokens->set_hexpand(true);
        tokens->signalTextChanged().connect([this, field](const std::string&) { changed_.emit(field); });
        tokens->onTabForward = [this, field] {
            if (onTabForward) onTabForward(field);
        };
        tokens->onTabBackward = [this, field] {
            if (onTabBackward) onTabBackward(field);
        };
        fields_[i] = tokens;

        auto* contacts = Gtk::make_managed<Gtk::Button>();
        contacts->set_icon_name("avatar-default-symbolic");
        contacts->add_css_class("flat");
        contacts->add_css_class("dim-label");
        contacts->set_valign(Gtk::Align::START);
        setTooltip(*contacts, "Add from Contacts");
        contacts->set_name(std::string(kFieldNames[i]) + "-contacts");
        gtk_accessible_update_property(GTK_ACCESSIBLE(contacts->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       "Add from Contacts", -1);
        contacts->signal_clicked().connect([this, field] { addFromContacts(field); });
        contacts_[i] = contacts;
    }
    // A window built ahead of its use shows the pictures as one built now would.
    lifetime_ += state.preferences().showSenderPictures.signalChanged().connect([this] {
        for (auto* field : fields_) field->setShowsPictures(state_.preferences().showSenderPictures.get());
    });
}

void RecipientRowHost::setAddresses(RecipientField field, const std::string& text) { widget(field).setText(text); }

void RecipientRowHost::commit() {
    for (auto* field : fields_) field->commitPendingInput();
}

void RecipientRowHost::focus(RecipientField field) {
    // A row just shown has no place in the window yet: the token retries.
    widget(field).setFocusToken(++focusRequests_);
}

void RecipientRowHost::setEditable(bool editable) {
    for (auto* field : fields_) field->input().set_editable(editable);
    for (auto* button : contacts_) button->set_sensitive(editable);
}

void RecipientRowHost::addFromContacts(RecipientField field) {
    auto* window = dynamic_cast<Gtk::Window*>(widget(field).get_root());
    // The folder store needs no permission, so the picker always opens.
    if (!window || !people::ensureContactsAccess()) return;
    const Folders folders = state_.folders();
    ContactPickerSheet::presentOver(
        *window, state_.scheduler(), people::contactsFolder(folders),
        {.onComplete = lifetime_.guard([this, field](std::vector<people::PickedContactEmail> picked) {
             auto& tokens = widget(field);
             if (auto text = compose::appendPickedContacts(tokens.text(), picked)) tokens.replaceText(*text);
         }),
         .onCancel = {},
         .openFolder = [folders] { people::openContactsFolder(folders); }});
}

}  // namespace nalvo::ui
