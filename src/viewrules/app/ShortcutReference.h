#pragma once

#include "viewrules/app/Commands.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::app {

// The main keyboard shortcuts as display texts, for the shortcut reference in
// Settings. Only describes: the keys act through the command table.
enum class MailKeyboardShortcut {
    compose,
    reply,
    replyAll,
    forward,
    deleteMessages,
    editLabels,
    moveToLabel,
    syncMailboxes,
    searchMail,
    closeMessage,
};

inline constexpr std::array<MailKeyboardShortcut, 10> allMailKeyboardShortcuts = {
    MailKeyboardShortcut::compose,        MailKeyboardShortcut::reply,      MailKeyboardShortcut::replyAll,
    MailKeyboardShortcut::forward,        MailKeyboardShortcut::deleteMessages, MailKeyboardShortcut::editLabels,
    MailKeyboardShortcut::moveToLabel,    MailKeyboardShortcut::syncMailboxes, MailKeyboardShortcut::searchMail,
    MailKeyboardShortcut::closeMessage,
};

std::string_view title(MailKeyboardShortcut shortcut);
// The key names, Ctrl first ("Ctrl", "Shift", "R").
std::vector<std::string_view> keyNames(MailKeyboardShortcut shortcut);
// The key names joined with "+": "Ctrl+Shift+R".
std::string displayKeys(MailKeyboardShortcut shortcut);
// The menu command whose key the entry names.
CommandID command(MailKeyboardShortcut shortcut);

// The rows the reference adds after the ten entries, and the note under Close.
struct ShortcutReferenceRow {
    std::string_view title;
    std::string_view keys;
};
inline constexpr std::array<ShortcutReferenceRow, 2> extraShortcutRows = {{
    {"Load More", "Ctrl+Shift+M"},
    {"Paste and Match Style", "Ctrl+Shift+V"},
}};
inline constexpr std::string_view kCloseShortcutNote =
    "Ctrl+W closes Compose or Settings when open, or hides Nalvo otherwise.";

}  // namespace nalvo::app
