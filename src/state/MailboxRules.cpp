/*
 * Decides from Gmail labels, addresses and query text how mail is sorted, grouped, searched and
 * restored. The functions keep no state between calls, and apart from the untrash task they work
 * purely on the messages passed in. Label tests go through one exact comparison. Local search
 * builds on the scope rules: the query determines whether trash and spam may appear, cached
 * messages are filtered by that, and the merged result is filtered again. Message keys combine
 * account and Gmail ID, so mail of several accounts can be mixed. The untrash task contacts the
 * server twice at most, the second time if the label rule asks for the inbox.
 */
#include "state/MailboxRules.h"

#include <algorithm>

#include "gmail/GmailAPIClient.h"
#include "model/MailAddress.h"
#include "model/TextUtilities.h"
#include "search/FuzzyMatcher.h"

namespace nalvo::state {

namespace {

using Kind = model::MailboxSelection::Kind;

// The comparison is exact and case-sensitive, so callers pass label IDs in Gmail's upper-case
// spelling.
bool hasLabel(const model::MailMessage& message, std::string_view label) {
    return std::find(message.labelIds.begin(), message.labelIds.end(), label) != message.labelIds.end();
}

}  // namespace

std::optional<std::string> gmailSystemLabelID(const model::MailboxSelection& selection) {
    switch (selection.kind()) {
    case Kind::starred: return "STARRED";
    case Kind::drafts: return "DRAFT";
    case Kind::sent: return "SENT";
    case Kind::trash: return "TRASH";
    case Kind::archive: return "ARCHIVE";
    case Kind::important: return "IMPORTANT";
    case Kind::spam: return "SPAM";
    // These mailboxes have no single system label: a label selection carries its own ID, and the
    // others are inbox or combined views.
    case Kind::account:
    case Kind::label:
    case Kind::allInboxes:
    case Kind::unread:
    case Kind::snoozed: return std::nullopt;
    }
    return std::nullopt;
}

// Assigns a thread to the first category, in the order of the given list, whose label one of its
// deciding messages carries. The order therefore settles threads that match several categories.
InboxCategory inboxCategoryOfThread(const model::MailThread& thread, std::span<const InboxCategory> categories) {
    std::vector<const model::MailMessage*> candidates;
    for (const model::MailMessage& message : thread.messages) {
        if (hasLabel(message, "INBOX")) candidates.push_back(&message);
    }
    // Messages in the inbox decide alone; the rest of the thread counts if none is there. An
    // archived message with a category label thus doesn't pull a thread out of Primary when its
    // inbox message has no such label.
    if (candidates.empty()) {
        for (const model::MailMessage& message : thread.messages) candidates.push_back(&message);
    }
    for (InboxCategory category : categories) {
        std::optional<std::string_view> label = gmailLabel(category);
        // Categories without a Gmail label can't be matched and are reached through the Primary
        // fallback.
        if (!label) continue;
        if (std::any_of(candidates.begin(), candidates.end(),
                        [&](const model::MailMessage* message) { return hasLabel(*message, *label); })) {
            return category;
        }
    }
    return InboxCategory::primary;
}

// The two conditions may be met by different messages: one with SENT and another with INBOX give
// true. Messages that carry nothing but SENT give false, as does an empty list.
bool canReturnToSent(const std::vector<model::MailMessage>& messages) {
    bool sent = std::any_of(messages.begin(), messages.end(), [](const auto& m) { return hasLabel(m, "SENT"); });
    bool elsewhere = std::any_of(messages.begin(), messages.end(), [](const auto& m) {
        return hasLabel(m, "TRASH") || hasLabel(m, "SPAM") || hasLabel(m, "INBOX");
    });
    return sent && elsewhere;
}

std::map<UUID, std::vector<model::MailMessage>> groupMessagesByAccount(const std::vector<model::MailMessage>& messages) {
    std::map<UUID, std::vector<model::MailMessage>> groups;
    // operator[] creates a group on first use, and messages keep their relative order within it.
    for (const model::MailMessage& message : messages) groups[message.accountId].push_back(message);
    return groups;
}

// Gmail message IDs are unique within one mailbox, so the account is needed to keep equal IDs of
// two accounts apart.
std::string messageKey(const model::MailMessage& message) {
    return message.accountId.text() + "-" + message.gmailMessageId;
}

std::map<std::string, std::vector<model::MailMessage>> groupMessagesByThreadKey(
    const std::vector<model::MailMessage>& messages) {
    std::map<std::string, std::vector<model::MailMessage>> groups;
    for (const model::MailMessage& message : messages) groups[model::MailThread::conversationKey(message.accountId, message.gmailThreadId)].push_back(message);
    return groups;
}

std::string moveStatusMessage(std::string_view verb, long long count, std::string_view mailboxName) {
    std::string text(verb);
    // A single conversation is not counted in the text: "Moved" with 1 gives "Moved to Archive",
    // with 3 "Moved 3 conversations to Archive".
    if (count < 2) {
        text += " to ";
    } else {
        text += " " + std::to_string(count) + " conversations to ";
    }
    text += mailboxName;
    return text;
}

SearchScope SearchScope::of(std::string_view query) {
    // Lowercasing first lets "IN:Trash" match; the terms below must therefore be written in lower
    // case.
    std::string lowered = model::lowercased(query);
    auto mentions = [&](std::string_view term) { return lowered.find(term) != std::string::npos; };
    SearchScope scope;
    // "in:anywhere" opens both trash and spam, while the other terms open just their own.
    scope.includesTrash = mentions("in:trash") || mentions("label:trash") || mentions("in:anywhere");
    scope.includesSpam = mentions("in:spam") || mentions("label:spam") || mentions("in:anywhere");
    return scope;
}

SearchScope SearchScope::needed(const model::MailMessage& message) {
    // The values are given by position, so they depend on the trash flag being declared before the
    // spam flag.
    return {hasLabel(message, "TRASH"), hasLabel(message, "SPAM")};
}

// The result points into the given vector, which must outlive it and must not be resized
// meanwhile. filterMessagesForSearchScope() returns copies for callers that can't promise this.
std::vector<const model::MailMessage*> messagesInSearchScope(const std::vector<model::MailMessage>& messages,
                                                             std::string_view query) {
    const SearchScope scope = SearchScope::of(query);
    std::vector<const model::MailMessage*> kept;
    kept.reserve(messages.size());
    for (const model::MailMessage& message : messages)
        if (scope.holds(message)) kept.push_back(&message);
    return kept;
}

std::vector<model::MailMessage> filterMessagesForSearchScope(const std::vector<model::MailMessage>& messages,
                                                             std::string_view query) {
    std::vector<model::MailMessage> kept;
    for (const model::MailMessage* message : messagesInSearchScope(messages, query)) kept.push_back(*message);
    return kept;
}

// Merges server and local hits into one list without duplicates. With A and B from the server and
// B and C found locally, the order before sorting is A, B, C.
std::vector<model::MailMessage> localSearchResults(std::string_view query,
                                                   const std::vector<model::MailMessage>& cachedMessages,
                                                   const std::vector<model::MailMessage>& serverResults) {
    std::vector<model::MailMessage> localHits =
        search::FuzzyMatcher::search(query, messagesInSearchScope(cachedMessages, query), 200);

    std::unordered_map<std::string, const model::MailMessage*> cachedByKey;
    // emplace() keeps the first entry for a repeated key. The pointers refer to cachedMessages,
    // which stays unchanged during the call.
    for (const model::MailMessage& message : cachedMessages) cachedByKey.emplace(messageKey(message), &message);

    // Keyed in first-insertion order so messages with equal dates come out in a
    // repeatable order.
    std::vector<std::string> order;
    std::unordered_map<std::string, model::MailMessage> merged;
    auto put = [&](const model::MailMessage& message) {
        // A repeated key replaces the message but is not added to order again, so it keeps its
        // first position. The key is copied into the map, which leaves it free to be moved
        // afterwards.
        std::string key = messageKey(message);
        auto [it, inserted] = merged.insert_or_assign(key, message);
        if (inserted) order.push_back(std::move(key));
    };
    for (const model::MailMessage& result : serverResults) {
        auto cached = cachedByKey.find(messageKey(result));
        // The cached copy is preferred over the server's when both exist.
        put(cached != cachedByKey.end() ? *cached->second : result);
    }
    for (const model::MailMessage& hit : localHits) put(hit);

    std::vector<model::MailMessage> values;
    values.reserve(order.size());
    // Each key occurs once in order, so no message is read after it was moved out.
    for (const std::string& key : order) values.push_back(std::move(merged.at(key)));
    // Server results haven't passed the scope test yet, so the merged list is filtered again.
    values = filterMessagesForSearchScope(values, query);
    std::stable_sort(values.begin(), values.end(),
                     [](const model::MailMessage& a, const model::MailMessage& b) { return a.sortDate() > b.sortDate(); });
    // Cutting after the sort drops the oldest: of 250 hits the 200 newest remain.
    if (values.size() > 200) values.resize(200);
    return values;
}

// Drafts don't return to the inbox and received mail does. Sent mail returns if the sender is also
// a recipient, since such a message had arrived in the inbox too.
bool restoresInboxAfterUntrash(const model::MailMessage& message) {
    if (hasLabel(message, "DRAFT")) return false;
    if (!hasLabel(message, "SENT")) return true;
    // Without a sender or recipients it can't be shown that the message was sent to oneself, so it
    // stays out of the inbox.
    if (message.senderEmail.empty() || !message.recipientsRaw) return false;
    // Whole addresses, not substrings: "ann@x.com" is not among "joann@x.com".
    for (const std::string& recipient : model::parseEmailAddresses(*message.recipientsRaw)) {
        if (model::equalsIgnoringCase(recipient, message.senderEmail)) return true;
    }
    return false;
}

// The message and the token are taken by value because they must survive the suspensions. The
// client is a reference, so the caller has to keep it alive until the task ends.
Task<void> untrashMessageAndRestoreInbox(model::MailMessage message, const gmail::GmailAPIClient& client,
                                         std::string accessToken) {
    // The untrash request comes first; if it throws, the inbox label is not added.
    co_await client.untrashMessage(message.gmailMessageId, accessToken);
    // Decided from the labels of the message as it was passed in, not from the server's answer.
    if (restoresInboxAfterUntrash(message)) {
        gmail::ModifyRequest request;
        request.ids = {message.gmailMessageId};
        request.addLabelIds = {"INBOX"};
        co_await client.batchModify(std::move(request), accessToken);
    }
}

}  // namespace nalvo::state
