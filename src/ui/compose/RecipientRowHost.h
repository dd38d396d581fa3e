#pragma once

#include "ui/common/LeftAlignedTextField.h"

#include <sigc++/signal.h>

#include <array>
#include <functional>
#include <string>

namespace nalvo::ui {

enum class RecipientField { to, cc, bcc };

// The editing widgets of the To, Cc and Bcc rows, behind one interface the compose
// form uses:
// - widget(field): what the labelled row shows for the field;
// - addresses(field) / setAddresses(field, text): the field's committed address text
//   (comma separated); setting never emits the changed signal;
// - commit(): turns the text typed but not yet committed in every field into
//   addresses, reading the live text (before a send, a save or a close);
// - signalChanged(): after every change of a field's addresses by the user;
// - focus(field), setEditable(bool);
// - onTabForward / onTabBackward: Tab and Shift+Tab in a field (a missing callback
//   leaves the key to GTK).
// Today each field is a plain text entry whose live text is its addresses.
class RecipientRowHost {
public:
    RecipientRowHost();
    RecipientRowHost(const RecipientRowHost&) = delete;
    RecipientRowHost& operator=(const RecipientRowHost&) = delete;

    Gtk::Widget& widget(RecipientField field);
    std::string addresses(RecipientField field) const;
    void setAddresses(RecipientField field, const std::string& text);
    void commit();
    void focus(RecipientField field);
    void setEditable(bool editable);

    sigc::signal<void(RecipientField)>& signalChanged() { return changed_; }
    std::function<void(RecipientField)> onTabForward;
    std::function<void(RecipientField)> onTabBackward;

private:
    LeftAlignedTextField& entry(RecipientField field) { return *entries_[static_cast<std::size_t>(field)]; }
    const LeftAlignedTextField& entry(RecipientField field) const {
        return *entries_[static_cast<std::size_t>(field)];
    }

    std::array<LeftAlignedTextField*, 3> entries_{};
    std::int64_t focusRequests_ = 0;
    sigc::signal<void(RecipientField)> changed_;
};

}  // namespace nalvo::ui
