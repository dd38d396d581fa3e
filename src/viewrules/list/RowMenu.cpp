/*
 * Decides which entries a row's menu holds, which messages or conversations they act on, and the
 * texts of the trash confirmations. A row counts as part of the selection when the id of its
 * newest message is in `selectedIDs`, and a selection matters only from two ids up. For several
 * conversations, combinedThread merges the targets into one thread, which rowMenuEntries can then
 * read like a single conversation.
 */
#include "viewrules/list/RowMenu.h"

#include <algorithm>

namespace nalvo::list {

namespace {

using state::CommandID;

// The row's entry for a command: its row title and symbol from the table, the pair
// for `on` where the command toggles.
RowMenuEntry command(CommandID id, bool on = false) {
    const auto& entry = state::commandEntry(id);
    const auto look = entry.lookFor(on);
    // The row title stands in only for the off state. When `on` is set, or the table has no row
    // title, the title comes from the look for that state.
    const std::string_view title = on || entry.rowTitle.empty() ? look.title : entry.rowTitle;
    return {RowMenuEntry::Kind::command, id, std::string(title), std::string(look.symbol), entry.isDestructive};
}

RowMenuEntry divider() { return {RowMenuEntry::Kind::divider, CommandID::reply, {}, {}, false}; }

bool hasLabel(const model::MailMessage& message, const std::string& label) {
    return std::find(message.labelIds.begin(), message.labelIds.end(), label) != message.labelIds.end();
}

}  // namespace

// The order of the pushes is the order on screen. An empty thread gives no entries, which also
// protects the front() below.
std::vector<RowMenuEntry> rowMenuEntries(const model::MailThread& thread, const RowMenuContext& context) {
    std::vector<RowMenuEntry> entries;
    if (thread.messages.empty()) return entries;
    const auto& newest = thread.messages.front();
    const bool inDrafts = context.mailboxSystemLabel == "DRAFT";
    const bool anyUnread = std::any_of(thread.messages.begin(), thread.messages.end(),
                                       [](const auto& message) { return message.isUnread; });
    const bool anyStarred = std::any_of(thread.messages.begin(), thread.messages.end(),
                                        [](const auto& message) { return message.isStarred; });

    if (!inDrafts) {
        for (const auto id :
             {CommandID::reply, CommandID::replyAll, CommandID::forward, CommandID::forwardAsAttachment})
            entries.push_back(command(id));
        entries.push_back(divider());
    }
    entries.push_back(command(CommandID::editLabels));
    entries.push_back(command(CommandID::moveTo));
    if (context.canTransferNewest) entries.push_back(command(CommandID::transferToAccount));
    entries.push_back(divider());
    // One unread message anywhere in the thread selects the on look. In a combined thread, a
    // single unread conversation therefore sets the title for all of them; the star below works
    // the same way.
    entries.push_back(command(CommandID::toggleRead, anyUnread));
    if (!inDrafts) {
        entries.push_back(command(CommandID::toggleStar, anyStarred));
        entries.push_back(command(CommandID::toggleImportant, thread.isImportant()));
    }
    if (context.snoozeEnabled) {
        if (context.mailboxIsSnoozed) {
            entries.push_back(command(CommandID::unsnooze));
        } else {
            // Keeps the title and symbol of the snooze command but opens a submenu. In the snoozed
            // mailbox the single unsnooze entry takes its place.
            auto snooze = command(CommandID::snooze);
            snooze.kind = RowMenuEntry::Kind::submenu;
            entries.push_back(snooze);
        }
    }
    for (const auto id :
         {CommandID::share, CommandID::copyNalvoLink, CommandID::copyGmailLink, CommandID::showOriginal})
        entries.push_back(command(id));
    // The whole conversation is printed; one message is titled as the message's print.
    auto print = command(CommandID::printConversation);
    // Only the title changes; the entry still carries printConversation.
    if (thread.messages.size() < 2) print.title = state::commandEntry(CommandID::print).look.title;
    entries.push_back(print);

    // Exactly one of three endings applies, with drafts first. The newest message's own label
    // counts as well as the mailbox, so a trashed conversation met outside Trash still offers to
    // be restored. Archive needs at least one message in the inbox, not necessarily the newest.
    if (inDrafts) {
        entries.push_back(command(CommandID::deleteDraft));
    } else if (context.mailboxSystemLabel == "TRASH" || hasLabel(newest, "TRASH")) {
        entries.push_back(command(CommandID::restoreFromTrash));
    } else {
        const bool inInbox = std::any_of(thread.messages.begin(), thread.messages.end(),
                                         [](const auto& message) { return hasLabel(message, "INBOX"); });
        if (inInbox) entries.push_back(command(CommandID::archive));
        entries.push_back(command(CommandID::reportSpam));
        entries.push_back(command(CommandID::deleteMessages));
    }
    return entries;
}

std::vector<model::MailMessage> menuTargetMessages(const model::MailThread& thread, const std::set<UUID>& selectedIDs,
                                                   const std::vector<model::MailMessage>& selectedMessages) {
    if (thread.messages.empty()) return {};
    const auto& newest = thread.messages.front();
    // Returns `selectedMessages` as given, in the caller's order; with one selected id, the
    // clicked row's newest message is used instead.
    if (selectedIDs.contains(newest.id) && selectedIDs.size() > 1) return selectedMessages;
    return {newest};
}

std::vector<model::MailThread> menuTargetThreads(const model::MailThread& thread, const std::set<UUID>& selectedIDs,
                                                 const std::vector<model::MailThread>& selectedThreads) {
    if (thread.messages.empty() || !selectedIDs.contains(thread.messages.front().id) || selectedIDs.size() < 2)
        return {thread};
    std::vector<model::MailThread> targets{thread};
    // The clicked thread is already first, so its copy in the selection is skipped; otherwise the
    // action would meet it twice.
    for (const auto& other : selectedThreads)
        if (other.id != thread.id) targets.push_back(other);
    return targets;
}

// Messages are appended thread by thread and not sorted again. The front one thus stays the first
// thread's newest, which rowMenuEntries reads, but the whole is no longer in date order. No
// threads give a default thread.
model::MailThread combinedThread(const std::vector<model::MailThread>& threads) {
    if (threads.empty()) return {};
    model::MailThread combined = threads.front();
    for (std::size_t i = 1; i < threads.size(); ++i)
        combined.messages.insert(combined.messages.end(), threads[i].messages.begin(), threads[i].messages.end());
    return combined;
}

std::vector<model::MailMessage> printOrder(const model::MailThread& thread) {
    auto messages = thread.messages;
    // Sorts a copy, so the thread keeps its newest-first order. Messages with equal dates stay in
    // the order they had in the thread.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.sortDate() < b.sortDate(); });
    return messages;
}

std::string trashConfirmationMessage(const model::MailThread& thread) {
    return thread.messages.size() < 2 ? "This message will be moved to Trash."
                                      : "This conversation will be moved to Trash.";
}

// Only a count of 1 takes the singular; 0 reads "0 conversations".
std::string bulkTrashMessage(std::size_t count) {
    return "Move " + std::to_string(count) + " conversation" + (count == 1 ? "" : "s") + " to Trash.";
}

}  // namespace nalvo::list
