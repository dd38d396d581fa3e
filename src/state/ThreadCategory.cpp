/*
 * Chooses a conversation's inbox tab by matching the Gmail labels of its messages against the
 * caller's categories.
 */
#include "state/ThreadCategory.h"

#include <algorithm>

namespace nalvo::state {

namespace {
bool carries(const model::MailMessage& message, std::string_view label) {
    return std::ranges::find(message.labelIds, label) != message.labelIds.end();
}
}  // namespace

InboxCategory inboxCategoryOfThread(const model::MailThread& thread, const std::vector<InboxCategory>& categories) {
    // Points into `thread`, so no message is copied.
    std::vector<const model::MailMessage*> candidates;
    for (const auto& message : thread.messages)
        if (carries(message, "INBOX")) candidates.push_back(&message);
    if (candidates.empty())
        for (const auto& message : thread.messages) candidates.push_back(&message);

    // The order of `categories` decides, not that of the messages: if the first message matches
    // the second category and the last message the first, the first category wins.
    for (InboxCategory category : categories) {
        auto label = gmailLabel(category);
        if (!label) continue;
        if (std::ranges::any_of(candidates, [&](const model::MailMessage* message) { return carries(*message, *label); }))
            return category;
    }
    return InboxCategory::primary;
}

}  // namespace nalvo::state
