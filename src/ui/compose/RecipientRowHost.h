#pragma once

#include "state/AppState.h"
#include "ui/common/ViewLifetime.h"
#include "ui/compose/RecipientTokenField.h"

#include <gtkmm/button.h>
#include <sigc++/signal.h>

#include <array>
#include <functional>
#include <string>

namespace nalvo::ui {

enum class RecipientField { to, cc, bcc };

// The editing widgets of the To, Cc and Bcc rows, behind one interface the compose
// form uses:
// - widget(field): the field's token editor; contactsButton(field): the "Add from
//   Contacts" button that ends its row;
// - addresses(field) / setAddresses(field, text): the field's committed address text
//   (comma separated); setting never emits the changed signal; tokenText(field): the
//   tokens it shows, written as text;
// - commit(): turns the text typed but not yet committed in every field into
//   addresses, reading the live text (before a send, a save or a close);
// - signalChanged(): after every change of a field's addresses by the user;
// - focus(field), setEditable(bool);
// - onTabForward / onTabBackward: Tab and Shift+Tab in a field (a missing callback
//   leaves the key to GTK).
class RecipientRowHost {
public:
    // `state` outlives the host: completions, the contacts folder and its reading.
    explicit RecipientRowHost(state::AppState& state);
    RecipientRowHost(const RecipientRowHost&) = delete;
    RecipientRowHost& operator=(const RecipientRowHost&) = delete;

    RecipientTokenField& widget(RecipientField field) { return *fields_[index(field)]; }
    Gtk::Button& contactsButton(RecipientField field) { return *contacts_[index(field)]; }
    std::string addresses(RecipientField field) const { return fields_[index(field)]->text(); }
    // The field's tokens as recipient text: what a send or a save writes.
    std::string tokenText(RecipientField field) const { return fields_[index(field)]->model().formattedText(); }
    void setAddresses(RecipientField field, const std::string& text);
    void commit();
    void focus(RecipientField field);
    void setEditable(bool editable);

    // Opens the contact picker for the field (its contacts button).
    void addFromContacts(RecipientField field);

    sigc::signal<void(RecipientField)>& signalChanged() { return changed_; }
    std::function<void(RecipientField)> onTabForward;
    std::function<void(RecipientField)> onTabBackward;

private:
    static std::size_t index(RecipientField field) { return static_cast<std::size_t>(field); }

    state::AppState& state_;
    std::array<RecipientTokenField*, 3> fields_{};
    std::array<Gtk::Button*, 3> contacts_{};
    std::int64_t focusRequests_ = 0;
    sigc::signal<void(RecipientField)> changed_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
