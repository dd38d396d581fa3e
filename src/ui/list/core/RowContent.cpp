/*
 * Condenses a conversation into the plain values a row shows, then joins such values into one
 * spoken sentence. makeRowContent mixes two scopes: unread and starred come from any message in
 * the thread, while subject, snippet, attachments and chips come from the first message alone.
 * rowAccessibleLabel works only from the finished content and the trailing text, so it needs no
 * model objects.
 */
#include "ui/list/core/RowContent.h"

#include "people/core/AvatarText.h"
#include "ui/list/core/ListTexts.h"

#include <algorithm>

namespace nalvo::list {

RowContent makeRowContent(const model::MailThread& thread, const model::MailAccount* account,
                          const std::vector<model::MailLabel>* labels) {
    RowContent content;
    // front() below needs at least one message; an empty thread gives default content, with
    // colorName empty and not "blue".
    if (thread.messages.empty()) return content;
    const auto& newest = thread.messages.front();
    content.participants = thread.participantSummary(account);
    const auto participants = thread.participants(account, 1);
    // Name and address switch to the sender together, so the initials and colour describe the same
    // person.
    const auto& avatarEmail = participants.empty() ? newest.senderEmail : participants.front().email;
    const auto avatarName =
        participants.empty() ? newest.senderName : participants.front().displayName;
    content.avatarInitials = people::avatarInitials(avatarEmail, avatarName);
    content.avatarColorName = people::avatarColorName(avatarEmail);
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
            // The cap counts chips added, not labels looked at: one non-user label followed by
            // four user labels still gives the first three user labels.
            if (content.chips.size() == maxRowChips) break;
            const auto found = std::find_if(labels->begin(), labels->end(), [&](const auto& label) {
                return label.gmailLabelId == labelID && label.type == "user";
            });
            if (found != labels->end()) content.chips.push_back(found->name);
        }
    }
    return content;
}

std::string rowAccessibleLabel(const RowContent& content, std::string_view trailing) {
    std::string sentence;
    // Empty parts add no separator: "Ann", "Read", an empty subject and "Hi" become "Ann. Read.
    // Hi".
    const auto add = [&](std::string_view part) {
        if (part.empty()) return;
        if (!sentence.empty()) sentence += ". ";
        sentence += part;
    };
    add(content.participants);
    if (content.countText) add(*content.countText + " messages");
    add(content.unread ? "Unread" : "Read");
    add(content.subject);
    if (content.starred) add("Starred");
    if (content.important) add("Important");
    if (content.hasAttachments) add("Has attachments");
    add(content.snippet);
    add(trailing);
    if (content.accountName) add(*content.accountName);
    for (const auto& chip : content.chips) add(chip);
    return sentence;
}

}  // namespace nalvo::list
