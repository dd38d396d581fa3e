/*
 * Maps key presses in the mail columns to commands and decides when a snooze request or Escape
 * applies. decideColumnKey first rules out presses that belong elsewhere, then reads the key
 * against the focused column; it only returns a command, and carrying it out is left to the
 * caller.
 */
#include "viewrules/common/ColumnKeys.h"

namespace nalvo::ui {

ColumnKeyCommand decideColumnKey(bool isEnabled, ColumnFocus column, const ColumnKeyPress& press) {
    using Kind = ColumnKeyCommand::Kind;
    const ColumnKeyCommand pass{};
    if (!isEnabled) return pass;
    // Checked ahead of the key table so that shortcuts with these modifiers pass for every key in
    // it.
    if (press.control || press.alt || press.super) return pass;
    if (press.focus != FocusContext::list) return pass;

    const bool inSidebar = column == ColumnFocus::sidebar;
    switch (press.key) {
    case ColumnKey::down:
    case ColumnKey::up: {
        const int step = press.key == ColumnKey::down ? 1 : -1;
        // Shift is dropped here: a sidebar step never extends, while the same press in the message
        // list does.
        if (inSidebar) return {Kind::sidebarUpDown, step, false};
        return {Kind::messageListUpDown, step, press.shift};
    }
    // Right acts only in the sidebar and Left only in the message list; the opposite pairs pass.
    case ColumnKey::right:
        return inSidebar ? ColumnKeyCommand{Kind::sidebarRight} : pass;
    case ColumnKey::left:
        return inSidebar ? pass : ColumnKeyCommand{Kind::messageListLeft};
    case ColumnKey::backspace:
    case ColumnKey::forwardDelete:
        return inSidebar || press.shift ? pass : ColumnKeyCommand{Kind::messageListDelete};
    case ColumnKey::h:
        return inSidebar || press.shift ? pass : ColumnKeyCommand{Kind::messageListSnooze};
    case ColumnKey::other:
        break;
    }
    return pass;
}

std::optional<std::vector<model::MailMessage>> snoozeRequestTargets(bool snoozeEnabled,
                                                                     const model::MailboxSelection& shown,
                                                                     std::vector<model::MailMessage> selected) {
    // Each refusal gives nullopt, so a returned list is never empty.
    if (!snoozeEnabled) return std::nullopt;
    if (shown == model::MailboxSelection(model::MailboxSelection::Kind::snoozed)) return std::nullopt;
    if (selected.empty()) return std::nullopt;
    return selected;
}

bool searchEscapeEnabled(bool showsSearchPanel, bool isSearchActive, bool selectionIsEmpty) {
    // An open panel enables Escape even with messages selected; an active search without the panel
    // needs an empty selection.
    return showsSearchPanel || (isSearchActive && selectionIsEmpty);
}

}  // namespace nalvo::ui
