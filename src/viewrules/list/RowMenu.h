#pragma once

#include "model/MailMessage.h"
#include "model/MailThread.h"
#include "state/CommandTable.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nalvo::list {

struct RowMenuEntry {
    enum class Kind { command, divider, submenu };
    Kind kind = Kind::command;
    state::CommandID command = state::CommandID::reply;  // unused for a divider
    std::string title;
    std::string symbol;  // empty: none
    bool isDestructive = false;

    friend bool operator==(const RowMenuEntry&, const RowMenuEntry&) = default;
};

// Everything the menu's conditions read, taken when the menu opens.
struct RowMenuContext {
    std::optional<std::string> mailboxSystemLabel;  // of the mailbox on show
    bool mailboxIsSnoozed = false;
    bool snoozeEnabled = false;
    bool canTransferNewest = false;
};

// The entries, top to bottom, for the thread (messages newest first, never empty).
std::vector<RowMenuEntry> rowMenuEntries(const model::MailThread& thread, const RowMenuContext& context);

// The messages "Forward as Attachment" and "Snooze" act on: the selection when the
// clicked row is part of a selection of several, else the row's newest message.
std::vector<model::MailMessage> menuTargetMessages(const model::MailThread& thread, const std::set<UUID>& selectedIDs,
                                                   const std::vector<model::MailMessage>& selectedMessages);

// The conversations the other entries act on: the selected ones (the clicked first)
// when the clicked row is part of a selection of several, else the clicked row alone.
std::vector<model::MailThread> menuTargetThreads(const model::MailThread& thread, const std::set<UUID>& selectedIDs,
                                                 const std::vector<model::MailThread>& selectedThreads);
// One thread holding the messages of all (the first's identity and newest message):
// what the menu's titles and conditions read for several conversations.
model::MailThread combinedThread(const std::vector<model::MailThread>& threads);

// The thread's messages oldest first (stable by internal date, else date), for printing.
std::vector<model::MailMessage> printOrder(const model::MailThread& thread);

// The row's trash confirmation message.
std::string trashConfirmationMessage(const model::MailThread& thread);
// The bulk trash confirmation message for `count` selected conversations.
std::string bulkTrashMessage(std::size_t count);

}  // namespace nalvo::list
