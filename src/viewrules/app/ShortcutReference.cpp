#include "viewrules/app/ShortcutReference.h"

namespace nalvo::app {

std::string_view title(MailKeyboardShortcut shortcut) {
    switch (shortcut) {
        case MailKeyboardShortcut::compose: return "Compose mail";
        case MailKeyboardShortcut::reply: return "Reply";
        case MailKeyboardShortcut::replyAll: return "Reply All";
        case MailKeyboardShortcut::forward: return "Forward";
        case MailKeyboardShortcut::deleteMessages: return "Delete";
        case MailKeyboardShortcut::editLabels: return "Edit Labels";
        case MailKeyboardShortcut::moveToLabel: return "Move to";
        case MailKeyboardShortcut::syncMailboxes: return "Synchronise Mailboxes";
        case MailKeyboardShortcut::searchMail: return "Search Mail";
        case MailKeyboardShortcut::closeMessage: return "Close message";
    }
    return {};
}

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
    return CommandID::close;
}

std::vector<ShortcutReferenceRow> extraShortcutRows() {
    std::vector<ShortcutReferenceRow> rows;
    for (const auto id : {CommandID::loadMore, CommandID::pasteAndMatchStyle})
        rows.push_back({std::string(commandEntry(id).look.title), *state::commandShortcut(id)});
    return rows;
}

std::string closeShortcutNote() {
    return *state::commandShortcut(CommandID::close) +
           " closes Compose or Settings when open, or hides Nalvo otherwise.";
}

}  // namespace nalvo::app
