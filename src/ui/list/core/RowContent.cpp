#include "ui/list/core/RowContent.h"

#include "ui/list/core/ListTexts.h"

#include <algorithm>

namespace nalvo::list {

RowContent makeRowContent(const model::MailThread& thread, const model::MailAccount* account,
                          const std::vector<model::MailLabel>* labels) {
    RowContent content;
    if (thread.messages.empty()) return content;
    const auto& newest = thread.messages.front();
    content.participants = thread.participantSummary(account);
    const auto participants = thread.participants(account, 1);
    content.avatarText = participants.empty() ? newest.senderEmail
                                              : participants.front().displayName.value_or(participants.front().email);
    for (const auto& message : thread.messages) {
        content.unread = content.unread || message.isUnread;
        content.starred = content.starred || message.isStarred;
    }
    content.important = thread.isImportant();
    content.hasAttachments = newest.hasAttachments;
    content.countText = messageCountText(thread.messages.size());
    content.subject = newest.subject;
    content.snippet = newest.snippet;
    if (account) content.accountName = account->shortName();
    content.colorName = account ? account->colorName : "blue";
    if (labels) {
        for (const auto& labelID : newest.labelIds) {
            if (content.chips.size() == maxRowChips) break;
            const auto found = std::find_if(labels->begin(), labels->end(), [&](const auto& label) {
                return label.gmailLabelId == labelID && label.type == "user";
            });
            if (found != labels->end()) content.chips.push_back(found->name);
        }
    }
    return content;
}

}  // namespace nalvo::list
