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
// The label of the command's first accelerator: "Ctrl+Shift+R".
std::string displayKeys(MailKeyboardShortcut shortcut);
// The menu command whose key the entry names.
CommandID command(MailKeyboardShortcut shortcut);

// The rows the reference adds after the ten entries, and the note under Close.
struct ShortcutReferenceRow {
    std::string title;
    std::string keys;
    friend bool operator==(const ShortcutReferenceRow&, const ShortcutReferenceRow&) = default;
};
std::vector<ShortcutReferenceRow> extraShortcutRows();
std::string closeShortcutNote();

}  // namespace nalvo::app
