#include "viewrules/list/RowMenu.h"

#include <algorithm>

namespace nalvo::list {

namespace {

RowMenuEntry command(RowCommand command, std::string title, std::string symbol, bool destructive = false) {
    return {RowMenuEntry::Kind::command, command, std::move(title), std::move(symbol), destructive};
}

RowMenuEntry divider() { return {RowMenuEntry::Kind::divider, RowCommand::reply, {}, {}, false}; }

bool hasLabel(const model::MailMessage& message, const std::string& label) {
    return std::find(message.labelIds.begin(), message.labelIds.end(), label) != message.labelIds.end();
}

}  // namespace

std::vector<RowMenuEntry> rowMenuEntries(const model::MailThread& thread, const RowMenuContext& context) {
    std::vector<RowMenuEntry> entries;
    if (thread.messages.empty()) return entries;
    const auto& newest = thread.messages.front();
    const bool inDrafts = context.mailboxSystemLabel == "DRAFT";
    const bool anyUnread = std::any_of(thread.messages.begin(), thread.messages.end(),
                                       [](const auto& message) { return message.isUnread; });
    const bool anyStarred = std::any_of(thread.messages.begin(), thread.messages.end(),
                                        [](const auto& message) { return message.isStarred; });
    const bool important = thread.isImportant();

    if (!inDrafts) {
        entries.push_back(command(RowCommand::reply, "Reply", "arrowshape.turn.up.left"));
        entries.push_back(command(RowCommand::replyAll, "Reply All", "arrowshape.turn.up.left.2"));
        entries.push_back(command(RowCommand::forward, "Forward", "arrowshape.turn.up.right"));
        entries.push_back(command(RowCommand::forwardAsAttachment, "Forward as Attachment", "paperclip"));
        entries.push_back(divider());
    }
    entries.push_back(command(RowCommand::editLabels, "Edit Labels…", "tag"));
    entries.push_back(command(RowCommand::moveToLabel, "Move to Label…", "folder"));
    if (context.canTransferNewest)
        entries.push_back(command(RowCommand::transferToAccount, "Transfer to Account…", "arrow.right.arrow.left"));
    entries.push_back(divider());
    entries.push_back(anyUnread ? command(RowCommand::toggleRead, "Mark as Read", "envelope.open")
                                : command(RowCommand::toggleRead, "Mark as Unread", "envelope.badge"));
    if (!inDrafts) {
        entries.push_back(anyStarred ? command(RowCommand::toggleStar, "Remove Star", "star.slash")
                                     : command(RowCommand::toggleStar, "Add Star", "star"));
        entries.push_back(important ? command(RowCommand::toggleImportant, "Mark as Not Important",
                                              "exclamationmark.shield.fill")
                                    : command(RowCommand::toggleImportant, "Mark as Important",
                                              "exclamationmark.shield"));
    }
    if (context.snoozeEnabled) {
        if (context.mailboxIsSnoozed) {
            entries.push_back(command(RowCommand::unsnooze, "Unsnooze", "clock.arrow.circlepath"));
        } else {
            auto snooze = command(RowCommand::snooze, "Snooze", "clock");
            snooze.kind = RowMenuEntry::Kind::submenu;
            entries.push_back(snooze);
        }
    }
    entries.push_back(command(RowCommand::share, "Share…", "square.and.arrow.up"));
    entries.push_back(command(RowCommand::copyNalvoLink, "Copy Nalvo Link", "link"));
    entries.push_back(command(RowCommand::copyGmailLink, "Copy Gmail Link", "link"));
    entries.push_back(command(RowCommand::showOriginal, "Show Original", "chevron.left.forwardslash.chevron.right"));
    entries.push_back(command(RowCommand::print, thread.messages.size() < 2 ? "Print…" : "Print Conversation…",
                              "printer"));

    if (inDrafts) {
        entries.push_back(command(RowCommand::deleteDraft, "Delete Draft", "", true));
    } else if (context.mailboxSystemLabel == "TRASH" || hasLabel(newest, "TRASH")) {
        entries.push_back(command(RowCommand::restoreFromTrash, "Restore from Trash", "arrow.uturn.backward"));
    } else {
        const bool inInbox = std::any_of(thread.messages.begin(), thread.messages.end(),
                                         [](const auto& message) { return hasLabel(message, "INBOX"); });
        if (inInbox) entries.push_back(command(RowCommand::archive, "Archive", "archivebox"));
        entries.push_back(command(RowCommand::reportSpam, "Report Spam", "exclamationmark.octagon"));
        entries.push_back(command(RowCommand::moveToTrash, "Move to Trash", "trash", true));
    }
    return entries;
}

std::vector<model::MailMessage> menuTargetMessages(const model::MailThread& thread, const std::set<UUID>& selectedIDs,
                                                   const std::vector<model::MailMessage>& selectedMessages) {
    if (thread.messages.empty()) return {};
    const auto& newest = thread.messages.front();
    if (selectedIDs.contains(newest.id) && selectedIDs.size() > 1) return selectedMessages;
    return {newest};
}

std::vector<model::MailMessage> printOrder(const model::MailThread& thread) {
    auto messages = thread.messages;
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.sortDate() < b.sortDate(); });
    return messages;
}

std::string trashConfirmationMessage(const model::MailThread& thread) {
    return thread.messages.size() < 2 ? "This message will be moved to Trash."
                                      : "This conversation will be moved to Trash.";
}

std::string bulkTrashMessage(std::size_t count) {
    return "Move " + std::to_string(count) + " conversation" + (count == 1 ? "" : "s") + " to Trash.";
}

}  // namespace nalvo::list
