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

std::vector<std::string_view> keyNames(MailKeyboardShortcut shortcut) {
    switch (shortcut) {
        case MailKeyboardShortcut::compose: return {"Ctrl", "N"};
        case MailKeyboardShortcut::reply: return {"Ctrl", "R"};
        case MailKeyboardShortcut::replyAll: return {"Ctrl", "Shift", "R"};
        case MailKeyboardShortcut::forward: return {"Ctrl", "Shift", "F"};
        case MailKeyboardShortcut::deleteMessages: return {"Delete"};
        case MailKeyboardShortcut::editLabels: return {"Ctrl", "→"};
        case MailKeyboardShortcut::moveToLabel: return {"Ctrl", "←"};
        case MailKeyboardShortcut::syncMailboxes: return {"Ctrl", "S"};
        case MailKeyboardShortcut::searchMail: return {"Ctrl", "F"};
        case MailKeyboardShortcut::closeMessage: return {"Ctrl", "W"};
    }
    return {};
}

std::string displayKeys(MailKeyboardShortcut shortcut) {
    std::string text;
    for (const auto name : keyNames(shortcut)) {
        if (!text.empty()) text += '+';
        text += name;
    }
    return text;
}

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

}  // namespace nalvo::app
