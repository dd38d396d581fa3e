#include "ui/compose/RecipientRowHost.h"

namespace nalvo::ui {

namespace {
constexpr const char* kFieldNames[] = {"compose-to", "compose-cc", "compose-bcc"};
}

RecipientRowHost::RecipientRowHost() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto field = static_cast<RecipientField>(i);
        // Owned by the row that shows it once placed; the host keeps a reference.
        auto* entry = Gtk::make_managed<LeftAlignedTextField>();
        entry->set_name(kFieldNames[i]);
        entry->set_hexpand(true);
        entry->onTextChanged = [this, field](const std::string&) { changed_.emit(field); };
        entry->keys.onTabForward = [this, field] {
            if (onTabForward) onTabForward(field);
        };
        entry->keys.onTabBackward = [this, field] {
            if (onTabBackward) onTabBackward(field);
        };
        entries_[i] = entry;
    }
}

Gtk::Widget& RecipientRowHost::widget(RecipientField field) { return entry(field); }

std::string RecipientRowHost::addresses(RecipientField field) const { return entry(field).get_text(); }

void RecipientRowHost::setAddresses(RecipientField field, const std::string& text) { entry(field).setText(text); }

void RecipientRowHost::commit() {
    // A plain entry has no pending text: its live text is already its addresses.
}

void RecipientRowHost::focus(RecipientField field) {
    // A row just shown has no place in the window yet: the token retries.
    entry(field).setFocusToken(++focusRequests_);
}

void RecipientRowHost::setEditable(bool editable) {
    for (auto* entry : entries_) entry->set_editable(editable);
}

}  // namespace nalvo::ui
