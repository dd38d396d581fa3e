/*
 * Supplies the texts of the shortcut reference by mapping an entry to its command and reading
 * title and keys from the command table, so a changed key shows here without an edit. command() is
 * the link that title() and displayKeys() share.
 */
#include "viewrules/app/ShortcutReference.h"

namespace nalvo::app {

std::string_view title(MailKeyboardShortcut shortcut) {
    // The reference names Close for what it does to an open message; the others by
    // their menu titles (the sync item's as when no window shows the state).
    if (shortcut == MailKeyboardShortcut::closeMessage) return "Close message";
    return commandEntry(command(shortcut)).look.title;
}

// Dereferenced unchecked: a command returned by command() needs a shortcut in the table.
std::string displayKeys(MailKeyboardShortcut shortcut) { return *state::commandShortcut(command(shortcut)); }

CommandID command(MailKeyboardShortcut shortcut) {
    switch (shortcut) {
        case MailKeyboardShortcut::compose: return CommandID::composeMail;
        case MailKeyboardShortcut::reply: return CommandID::reply;
        case MailKeyboardShortcut::replyAll: return CommandID::replyAll;
        case MailKeyboardShortcut::forward: return CommandID::forward;
        case MailKeyboardShortcut::deleteMessages: return CommandID::deleteMessages;
        case MailKeyboardShortcut::editLabels: return CommandID::editLabels;
        case MailKeyboardShortcut::moveToLabel: return CommandID::moveTo;
        case MailKeyboardShortcut::syncMailboxes: return CommandID::sync;
        case MailKeyboardShortcut::searchMail: return CommandID::searchMail;
        case MailKeyboardShortcut::closeMessage: return CommandID::close;
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets compilers
    // warn about a new entry without a command.
    return CommandID::close;
}

std::vector<ShortcutReferenceRow> extraShortcutRows() {
    std::vector<ShortcutReferenceRow> rows;
    // The same rule holds for these two: each needs a shortcut in the table.
    for (const auto id : {CommandID::loadMore, CommandID::pasteAndMatchStyle})
        rows.push_back({std::string(commandEntry(id).look.title), *state::commandShortcut(id)});
    return rows;
}

std::string closeShortcutNote() {
    return *state::commandShortcut(CommandID::close) +
           " closes Compose or Settings when open, or hides Nalvo otherwise.";
}

}  // namespace nalvo::app
