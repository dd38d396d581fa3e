#include "viewrules/list/SwipeActions.h"

#include <algorithm>

namespace nalvo::list {

SwipeEdges swipeActions(const model::MailThread& thread, const std::optional<std::string>& mailboxSystemLabel) {
    SwipeEdges edges;
    const bool inDrafts = mailboxSystemLabel == "DRAFT";
    const bool inTrash = mailboxSystemLabel == "TRASH";
    const bool hasUnread = std::any_of(thread.messages.begin(), thread.messages.end(),
                                       [](const auto& message) { return message.isUnread; });
    const bool inInbox = std::any_of(thread.messages.begin(), thread.messages.end(), [](const auto& message) {
        return std::find(message.labelIds.begin(), message.labelIds.end(), "INBOX") != message.labelIds.end();
    });
    if (!inDrafts) {
        edges.leading.push_back(hasUnread ? SwipeAction{SwipeCommand::markRead, "Read", "envelope.open", SwipeTint::blue}
                                          : SwipeAction{SwipeCommand::markUnread, "Unread", "envelope.badge",
                                                        SwipeTint::blue});
    }
    if (inTrash) {
        edges.trailing.push_back({SwipeCommand::restore, "Restore", "arrow.uturn.backward", SwipeTint::green});
    } else if (!inDrafts) {
        edges.trailing.push_back({SwipeCommand::trash, "Trash", "trash", SwipeTint::destructive});
        if (inInbox) edges.trailing.push_back({SwipeCommand::archive, "Archive", "archivebox", SwipeTint::orange});
    }
    return edges;
}

}  // namespace nalvo::list
