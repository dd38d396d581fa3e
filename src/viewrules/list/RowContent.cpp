/*
 * Gathers what a conversation row shows, and derives the avatar layout and the spoken label.
 * makeRowContent expects the messages newest first: the front one supplies subject, snippet,
 * attachments and chips, while unread and starred hold as soon as any message has them.
 * rowAccessibleLabel reads the finished content rather than the thread, so a field added to the
 * row has to be added there too.
 */
#include "viewrules/list/RowContent.h"

#include "people/AvatarText.h"
#include "viewrules/list/ListTexts.h"

#include <algorithm>

namespace nalvo::list {

RowContent makeRowContent(const model::MailThread& thread, const model::MailAccount* account,
                          const ui::LabelsByAccount* labelsByAccount, bool showsColors) {
    RowContent content;
    // Guards the front() below. An empty thread gives the default content, whose colour name is
    // empty rather than "blue".
    if (thread.messages.empty()) return content;
    const auto& newest = thread.messages.front();
    content.participants = thread.participantSummary(account);
    for (const auto& sender : thread.participants(account, maxRowAvatars))
        content.avatars.push_back({people::avatarInitials(sender.email, sender.displayName),
                                   people::avatarColorName(sender.email), sender.email});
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
    if (labelsByAccount) content.chips = ui::chipItems(newest, *labelsByAccount, showsColors);
    return content;
}

AvatarStack avatarStack(std::size_t count, double size) {
    if (count <= 1) return {size, 0, size};
    const double diameter = size * 0.72;
    // The stack keeps to its width: each further circle adds 0.55 of a circle.
    const double step = diameter * 0.55;
    return {diameter, step, diameter + double(count - 1) * step};
}

std::string rowAccessibleLabel(const RowContent& content, std::string_view trailing) {
    std::string sentence;
    // Skipping empty parts avoids doubled separators, so a row without a subject might start "Ann.
    // 3 messages. Unread".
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
    for (const auto& chip : content.chips) add(chip.name);
    return sentence;
}

}  // namespace nalvo::list
