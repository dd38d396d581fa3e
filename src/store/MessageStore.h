#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/Instant.h"
#include "base/UUID.h"
#include "model/MailAttachment.h"
#include "model/MailLabel.h"
#include "model/MailMessage.h"
#include "model/MailMessageBody.h"
#include "model/Snooze.h"
#include "store/MessageFilter.h"

namespace nalvo::store {

class Connection;
class Database;
class Statement;

// Everything cached per message, per label and per conversation: headers with their
// label links, labels, bodies, attachment descriptions and snoozes. A small value
// over the shared database; copies share it. Every call is synchronous and one
// transaction, callable from any thread; failures throw DatabaseError and roll back.
class MessageStore {
public:
    using Snooze = model::Snooze;

    explicit MessageStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}

    // Messages and labels.

    // Writes the header (keeping a stored row id and, when the record has none, the
    // stored recipients) and rebuilds its label links. Label ids without a stored
    // label of the account are skipped; a label named twice is linked once.
    void upsertMessage(const model::MailMessage& message) const;
    // upsertMessage of each record, in order, in one transaction: all are written or
    // none. Cheaper per record than one call each (a sync writes a page at a time).
    void upsertMessages(const std::vector<model::MailMessage>& messages) const;
    // Written messages wait in a queue for the search index (searches still find them);
    // this takes the queue in, in one transaction. Callers call it after a batch of
    // writes, as a sync after its pages; a long queue is taken in by the writes themselves.
    void flushSearchIndex() const;
    std::optional<model::MailMessage> fetchMessage(const UUID& messageID) const;
    // Upserts the account's labels (row ids and links survive renames) and removes
    // the account's labels not in the list, with their links.
    void replaceLabels(const std::vector<model::MailLabel>& labels, const UUID& accountID) const;
    // Ordered by name, byte order.
    std::vector<model::MailLabel> fetchLabels(const UUID& accountID) const;
    // Unlinks the label from every cached message of the account not in `keep`.
    void pruneLabelMembership(const UUID& accountID, std::string_view gmailLabelID,
                              const std::unordered_set<std::string>& keep) const;
    std::unordered_set<std::string> gmailMessageIds(const UUID& accountID) const;
    // Of `gmailMessageIds`, those whose stored record says the message has attachments.
    std::unordered_set<std::string> gmailIdsWithAttachments(const UUID& accountID,
                                                            const std::vector<std::string>& gmailMessageIds) const;
    // Removes one message with its attachments, body and links; unknown ids are no error.
    void deleteMessage(const UUID& accountID, std::string_view gmailMessageID) const;

    // Listing and search.

    // Newest first (internal date, else header date), at most `limit`.
    std::vector<model::MailMessage> fetchMessages(const MessageFilter& filter, std::int64_t limit) const;
    // The messages of fetchMessages(filter, limit) that belong to its first `conversations`
    // conversations, in the same order: the top of that list, each conversation with every
    // message it has there.
    std::vector<model::MailMessage> fetchFirstConversations(const MessageFilter& filter, std::int64_t limit,
                                                            std::size_t conversations) const;
    // One conversation of one account, oldest first, spam and trash included.
    std::vector<model::MailMessage> threadMessages(const UUID& accountID, std::string_view gmailThreadID) const;
    // Every account's messages in which each term occurs in the subject, sender name,
    // sender address or snippet (case-folded), newest first. When `stop` is requested
    // (a newer search replaces this one) it ends soon with CancelledError, also while it
    // scans; one that has not started yet does not start.
    std::vector<model::MailMessage> searchMessages(const std::vector<std::string>& terms, std::int64_t limit,
                                                   std::stop_token stop = {}) const;

    // Bodies, attachments, snoozes.

    // Returned even after its expiry, until purged.
    std::optional<model::MailMessageBody> fetchBody(const UUID& messageID) const;
    void upsertBody(const model::MailMessageBody& body) const;
    // Removes bodies whose expiry is set and earlier than `now`.
    void purgeExpiredBodies(const Instant& now) const;
    // Ordered by file name, byte order; unusable rows are left out.
    std::vector<model::MailAttachment> fetchAttachments(const UUID& messageID) const;
    // Replaces the message's rows as a whole (every row gets `messageID`); on failure
    // the old rows stay.
    void replaceAttachments(const UUID& messageID, const std::vector<model::MailAttachment>& attachments) const;
    void upsertSnooze(const Snooze& snooze) const;
    void deleteSnooze(const UUID& accountID, std::string_view gmailThreadID) const;
    // Every account's snoozes, earliest wake-up first.
    std::vector<Snooze> allSnoozes() const;

    // Row mappings, for rows of "SELECT * FROM <table>". None for a row whose ids are
    // no UUID text (never written by this program).
    static std::optional<model::MailLabel> labelFromRow(const Statement& row);
    static std::optional<model::MailAttachment> attachmentFromRow(const Statement& row);

private:
    static void writeMessage(Connection& connection, const model::MailMessage& message);
    // fetchMessages, or with `conversations` fetchFirstConversations.
    std::vector<model::MailMessage> listing(const MessageFilter& filter, std::int64_t limit,
                                            std::optional<std::size_t> conversations) const;

    std::shared_ptr<Database> db_;
};

}  // namespace nalvo::store
