#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Task.h"
#include "base/UUID.h"
#include "model/MailMessage.h"
#include "model/MailThread.h"
#include "model/MailboxSelection.h"
#include "state/InboxCategory.h"

namespace nalvo::gmail {
class GmailAPIClient;
}

// Rules that several state-object operations share. All pure except
// untrashMessageAndRestoreInbox, which talks to Gmail.
namespace nalvo::state {

// The Gmail system label a unified mailbox is synced and paged under; none for
// an account's inbox, a label, All Inboxes, Unread and Snoozed.
std::optional<std::string> gmailSystemLabelID(const model::MailboxSelection& selection);

// The first listed category (primary skipped) that one of the conversation's
// inbox messages (all messages when none is in the inbox) carries; else primary.
InboxCategory inboxCategoryOfThread(const model::MailThread& thread, std::span<const InboxCategory> categories);

// Sent mail that now sits in Trash, Spam or the Inbox may go back to Sent.
bool canReturnToSent(const std::vector<model::MailMessage>& messages);

std::map<UUID, std::vector<model::MailMessage>> groupMessagesByAccount(const std::vector<model::MailMessage>& messages);
// Keyed "<account UUID>|<Gmail thread id>", input order kept within each entry.
std::map<std::string, std::vector<model::MailMessage>> groupMessagesByThreadKey(
    const std::vector<model::MailMessage>& messages);
// "<account UUID>-<Gmail message id>".
std::string messageKey(const model::MailMessage& message);

// "Moved to Inbox" for one conversation, "Moved 3 conversations to Inbox" for more.
std::string moveStatusMessage(std::string_view verb, long long count, std::string_view mailboxName);

// Which messages a search of a query looks at: Trash and Spam only when it asks for them.
struct SearchScope {
    bool includesTrash = false;
    bool includesSpam = false;
    static SearchScope of(std::string_view query);
    // The narrowest scope that holds the message.
    static SearchScope needed(const model::MailMessage& message);
    bool covers(const SearchScope& other) const {
        return (includesTrash || !other.includesTrash) && (includesSpam || !other.includesSpam);
    }
    bool holds(const model::MailMessage& message) const { return covers(needed(message)); }
    friend bool operator==(const SearchScope&, const SearchScope&) = default;
};

// Drops Trash and Spam messages unless the query asks for them.
std::vector<model::MailMessage> filterMessagesForSearchScope(const std::vector<model::MailMessage>& messages,
                                                             std::string_view query);
// The same as pointers into `messages`, for a search that copies only what it finds.
std::vector<const model::MailMessage*> messagesInSearchScope(const std::vector<model::MailMessage>& messages,
                                                             std::string_view query);

// Local hits united with the server's results, cached copies preferred, newest
// first, at most 200.
std::vector<model::MailMessage> localSearchResults(std::string_view query,
                                                   const std::vector<model::MailMessage>& cachedMessages,
                                                   const std::vector<model::MailMessage>& serverResults);

// Whether the message belongs in the Inbox once out of the Trash: received mail
// does, drafts never, sent mail only when the sender is among its recipients.
bool restoresInboxAfterUntrash(const model::MailMessage& message);

// Untrash, then give the Inbox label back where it belongs. Nothing is stored;
// either request's failure is thrown unchanged.
Task<void> untrashMessageAndRestoreInbox(model::MailMessage message, const gmail::GmailAPIClient& client,
                                         std::string accessToken);

}  // namespace nalvo::state
