/*
 * Supplies what the pickers share: a snapshot of the selection, the translation of GTK key values,
 * the header and search widgets, and the scrolled row list. A picker takes the facts first and
 * derives its targets and the accounts notice from them. It then hands finished row specs to the
 * list, which rebuilds its widgets and remembers the ids in row order. Clicks and focus queries
 * are answered by turning a row's index back into an id, so the widgets and the id vector have to
 * change together.
 */
#include "ui/pickers/PickerPieces.h"

#include "viewrules/common/SymbolIcons.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/image.h>

#include <vector>

namespace nalvo::ui {

pickers::SelectionFacts pickerSelectionFacts(state::AppState& state,
                                             std::optional<std::vector<model::MailMessage>> rowConversation) {
    // The ids and messages are copies from the time of the call, while `findMessage` looks in the
    // mailbox list whenever it is called. It holds `state` by reference, so the facts must not
    // outlive the state.
    pickers::SelectionFacts facts;
    facts.selectedIDs = state.mailboxList().selectedMessageIDs.get();
    facts.selectedConversationMessages = state.actions().conversationMessagesForIDs(facts.selectedIDs);
    facts.findMessage = [&state](const UUID& id) { return state.mailboxList().findMessage(id); };
    facts.rowConversation = std::move(rowConversation);
    return facts;
}

std::optional<std::string> pickerAccountsNotice(state::AppState& state, const model::MailMessage& anchor,
                                                const pickers::SelectionFacts& facts) {
    // A row opened from outside the selection gets no notice, whatever the selection spans.
    if (facts.rowConversation || !pickers::spansMultipleAccounts(facts.selectedConversationMessages))
        return std::nullopt;
    // Stays empty when the anchor's account is no longer known; the notice is then worded without
    // a name.
    std::optional<std::string> name;
    if (auto account = state.accountList().accountWithID(anchor.accountId)) name = account->shortName();
    return pickers::multipleAccountsNotice(name);
}

std::optional<pickers::PickerKey> pickerKey(guint keyval) {
    using pickers::PickerKey;
    // Keypad variants count as their main keys. ISO_Left_Tab, which Shift+Tab can arrive as, also
    // maps to `tab`, so the direction has to be read separately from the key value and modifiers.
    switch (keyval) {
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
        case GDK_KEY_KP_Tab: return PickerKey::tab;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up: return PickerKey::up;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down: return PickerKey::down;
        case GDK_KEY_space: return PickerKey::space;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter: return PickerKey::enter;
        case GDK_KEY_Escape: return PickerKey::escape;
        default: return std::nullopt;
    }
}

Gtk::Widget* makePickerHeader(const std::vector<std::string>& counts, const std::optional<std::string>& notice) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    box->set_margin_start(12);
    box->set_margin_end(12);
    box->set_margin_top(10);
    box->set_name("picker-header");
    const auto caption = [&](const std::string& text, const char* style) {
        auto* label = Gtk::make_managed<Gtk::Label>(text);  // plain text: names come from mail
        label->set_xalign(0);
        label->set_wrap(true);
        // Together with wrapping, this keeps a long notice from widening the popover.
        label->set_max_width_chars(36);
        label->add_css_class("caption");
        label->add_css_class(style);
        box->append(*label);
    };
    for (const auto& text : counts) caption(text, "dim-label");
    if (notice) caption(*notice, "warning");
    return box;
}

Gtk::SearchEntry* makePickerSearch(const std::string& placeholder, const std::string& name) {
    auto* entry = Gtk::make_managed<Gtk::SearchEntry>();
    // Set through the GObject property; the variable argument list must end with nullptr.
    g_object_set(entry->gobj(), "placeholder-text", placeholder.c_str(), nullptr);
    entry->set_name(name);
    entry->set_margin_start(12);
    entry->set_margin_end(12);
    entry->set_margin_top(10);
    entry->set_margin_bottom(10);
    entry->set_hexpand(true);
    return entry;
}

PickerList::PickerList() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    // What is chosen lives in the picker's model and not in the list box, so GTK's own row
    // selection is off. Activation still works and reports clicks.
    list_.set_selection_mode(Gtk::SelectionMode::NONE);
    list_.set_activate_on_single_click(true);
    list_.add_css_class("nalvo-picker-list");
    list_.set_margin_start(8);
    list_.set_margin_end(8);
    list_.set_margin_top(6);
    list_.set_margin_bottom(6);
    list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        // A row outside any list has index -1, which becomes a huge unsigned value and fails the
        // bounds check below.
        const auto index = static_cast<std::size_t>(row->get_index());
        if (index < ids_.size() && clicked_) clicked_(ids_[index]);
    });
    scroller_.set_child(list_);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // The list is as high as its rows up to the limit: rows needing 200 get 200, rows needing 600
    // get 360 and scroll.
    scroller_.set_propagate_natural_height(true);
    scroller_.set_max_content_height(360);
    append(scroller_);
    empty_.add_css_class("dim-label");
    empty_.set_size_request(-1, 80);
    empty_.set_margin_start(12);
    empty_.set_margin_end(12);
    append(empty_);
}

void PickerList::setRows(const std::vector<PickerRowSpec>& rows, const std::string& emptyText) {
    // Read before the rows are removed, because the focus goes with the removed widget.
    const auto focused = focusedRowID();
    while (auto* child = list_.get_row_at_index(0)) list_.remove(*child);
    ids_.clear();
    for (const auto& shown : rows) {
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        line->set_margin_start(4);
        line->set_margin_end(4);
        line->set_margin_top(5);
        line->set_margin_bottom(5);
        auto* image = Gtk::make_managed<Gtk::Image>();
        image->set_from_icon_name(symbolicIconName(shown.symbol));
        image->set_pixel_size(16);
        if (shown.symbolIsAccent) image->add_css_class("accent");
        else image->add_css_class("dim-label");
        line->append(*image);
        auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
        texts->set_hexpand(true);
        auto* title = Gtk::make_managed<Gtk::Label>(shown.title);
        title->set_xalign(0);
        title->set_ellipsize(Pango::EllipsizeMode::END);
        texts->append(*title);
        if (shown.subtitle) {
            auto* subtitle = Gtk::make_managed<Gtk::Label>(*shown.subtitle);
            subtitle->set_xalign(0);
            subtitle->set_ellipsize(Pango::EllipsizeMode::END);
            subtitle->add_css_class("caption");
            subtitle->add_css_class("dim-label");
            texts->append(*subtitle);
        }
        line->append(*texts);
        if (shown.showsCheck) {
            auto* check = Gtk::make_managed<Gtk::Image>();
            check->set_from_icon_name(symbolicIconName("checkmark"));
            check->add_css_class("accent");
            line->append(*check);
        }
        auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
        row->set_child(*line);
        row->set_name("picker-row-" + shown.id);
        list_.append(*row);
        // Pushed in the same order as the rows are appended, so that index i means the same row in
        // `ids_` and in `list_`.
        ids_.push_back(shown.id);
    }
    // Either the scroller or the empty text shows, never both.
    scroller_.set_visible(!rows.empty());
    empty_.set_visible(rows.empty());
    empty_.set_text(emptyText);
    // The new row with the same id takes the focus back. If that id was filtered out, nothing
    // matches and the focus is left alone.
    if (focused) focusRow(focused);
}

void PickerList::focusRow(const std::optional<std::string>& id) {
    if (!id) return;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        // With duplicate ids the first row wins.
        if (ids_[i] != *id) continue;
        auto* row = list_.get_row_at_index(static_cast<int>(i));
        row->grab_focus();
        // Centre it in the scroller.
        auto adjustment = scroller_.get_vadjustment();
        const auto allocation = row->get_allocation();
        // A row made just now has no height until GTK lays it out, so it gets the focus without
        // being centred. Otherwise a row at y 400, 40 high, in a page of 360 gives 400 + 20 - 180
        // = 240; the adjustment clamps values outside its range.
        if (allocation.get_height() > 0)
            adjustment->set_value(allocation.get_y() + allocation.get_height() / 2.0 - adjustment->get_page_size() / 2.0);
        return;
    }
}

std::optional<std::string> PickerList::focusedRowID() const {
    for (std::size_t i = 0; i < ids_.size(); ++i)
        if (const auto* row = const_cast<Gtk::ListBox&>(list_).get_row_at_index(static_cast<int>(i)); row && row->has_focus())
            return ids_[i];
    return std::nullopt;
}

}  // namespace nalvo::ui
