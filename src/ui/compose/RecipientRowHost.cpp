/*
 * Creates the token fields and contacts buttons of the three address rows and connects them to the
 * application state. Suggestions and pictures are drawn from AppState; text changes and Tab keys
 * are passed on with the field they came from. The host keeps plain pointers to managed widgets
 * and places none of them itself: the form takes them from widget() and contactsButton(). Picking
 * contacts starts with an access check, which leads either to an alert or to the picker sheet.
 */
#include "ui/compose/RecipientRowHost.h"
#include "ui/common/WindowOf.h"

#include "people/Contacts.h"
#include "ui/common/Tooltip.h"
#include "ui/people/ContactPickerSheet.h"
#include "ui/people/ContactsFolderOpening.h"
#include "ui/people/SenderAvatarView.h"
#include "viewrules/compose/RecipientContacts.h"

#include <adwaita.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <string_view>

namespace nalvo::ui {

namespace {

// Indexed by the value of RecipientField, so the order must match the enum: cc is 1 and gives
// "compose-cc", "compose-cc-input" and "compose-cc-contacts".
constexpr const char* kFieldNames[] = {"compose-to", "compose-cc", "compose-bcc"};

// The contacts folder cannot be read: say so, and offer to show it.
void showContactsNotAvailable(Gtk::Window& parent, const Folders& folders) {
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent.gobj(), "Contacts Not Available", nullptr));
    gtk_widget_set_name(GTK_WIDGET(dialog), "contacts-not-available");
    adw_message_dialog_set_body(dialog, "Nalvo cannot read the contacts folder. Check it, then try again.");
    adw_message_dialog_add_responses(dialog, "open-folder", "Open Folder", "cancel", "Cancel", nullptr);
    adw_message_dialog_set_default_response(dialog, "cancel");
    // Escape or closing the window is reported as "cancel", so neither opens the folder.
    adw_message_dialog_set_close_response(dialog, "cancel");
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    // The response arrives after this function has returned, so the handler owns a heap copy of
    // the folders; the closure's destroy notify deletes it.
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](AdwMessageDialog* self, const char* response, gpointer data) {
            // Either button (or Escape, or a call) closes the alert.
            gtk_widget_set_visible(GTK_WIDGET(self), FALSE);
            // The dialog is still emitting its response, so its destruction waits for an idle
            // turn. The extra reference keeps the object valid until then and is dropped when the
            // source is removed.
            g_idle_add_full(
                G_PRIORITY_DEFAULT_IDLE,
                +[](gpointer window) -> gboolean {
                    gtk_window_destroy(GTK_WINDOW(window));
                    return G_SOURCE_REMOVE;
                },
                g_object_ref(self), g_object_unref);
            // A string_view must not be made from a null pointer, hence the fallback to an empty
            // text.
            if (std::string_view(response ? response : "") == "open-folder")
                people::openContactsFolder(*static_cast<Folders*>(data));
        }),
        new Folders(folders), [](gpointer data, GClosure*) { delete static_cast<Folders*>(data); }, GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

RecipientRowHost::RecipientRowHost(state::AppState& state) : state_(state) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        // The reverse of index(): positions 0, 1 and 2 are to, cc and bcc, so the arrays and the
        // enum have to grow together.
        const auto field = static_cast<RecipientField>(i);
        // Owned by the row that shows it once placed; the host keeps a reference.
        auto* tokens = Gtk::make_managed<RecipientTokenField>(
            [&state](std::string_view query, const std::set<std::string>& excluded) {
                return state.search().recipientSuggestions(query, excluded);
            },
            "",
            // Through the picture service; with pictures off they draw initials.
            [&state](const std::string& email, const std::optional<std::string>& name) -> Gtk::Widget* {
                auto* avatar = Gtk::make_managed<SenderAvatarView>(state.senderPictures(), state.preferences(),
                                                                   state.scheduler(), email, name, 18);
                avatar->set_valign(Gtk::Align::CENTER);
                return avatar;
            });
        tokens->set_name(kFieldNames[i]);
        tokens->input().set_name(std::string(kFieldNames[i]) + "-input");
        tokens->set_hexpand(true);
        // Listeners get the field, not its text, and read the text through addresses(). The field
        // stores the new text before it emits, so they see the current one.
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
}

// setText does not emit, unlike replaceText, so filling in a draft does not count as a change by
// the user.
void RecipientRowHost::setAddresses(RecipientField field, const std::string& text) { widget(field).setText(text); }

void RecipientRowHost::commit() {
    // Each field may emit its change during this loop, so a listener can run before the later
    // fields are committed.
    for (auto* field : fields_) field->commitPendingInput();
}

// The counter is shared by the three fields and raised before use: the first request carries 1,
// the next 2. Asking twice for the same field therefore never repeats a token.
void RecipientRowHost::focus(RecipientField field) {
    // A row just shown has no place in the window yet: the token retries.
    widget(field).setFocusToken(++focusRequests_);
}

void RecipientRowHost::setEditable(bool editable) {
    for (auto* field : fields_) field->input().set_editable(editable);
    for (auto* button : contacts_) button->set_sensitive(editable);
}

void RecipientRowHost::addFromContacts(RecipientField field) {
    auto* window = ui::windowOf(widget(field));
    if (!window) return;
    // One copy serves the check, the alert and the picker; the openFolder callback takes its own,
    // since it can run after this function has returned.
    const Folders folders = state_.folders();
    if (!people::ensureContactsAccess(people::contactsFolder(folders))) {
        showContactsNotAvailable(*window, folders);
        return;
    }
    // The completion runs later and uses this, so it goes through the lifetime guard. It reads the
    // field's text at that moment, which keeps recipients added while the picker was open, and
    // replaceText makes the host emit its change signal.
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
