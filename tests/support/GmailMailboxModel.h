#pragma once

#include "support/GmailMessageShape.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::test {

struct GmailModelLabel {
    std::string id;
    std::string name;
    std::string type;  // "system" or "user"
    std::optional<std::string> labelListVisibility;
    std::optional<std::string> messageListVisibility;
    std::optional<std::string> backgroundColor;
    std::optional<std::string> textColor;
};

struct GmailModelSendAs {
    std::string sendAsEmail;
    std::string displayName;
    std::string signature;
    bool isPrimary = false;
};

struct GmailModelMessageRef {
    std::string id;
    std::string threadId;
    bool operator==(const GmailModelMessageRef&) const = default;
};

struct GmailModelDraftRef {
    std::string id;
    GmailModelMessageRef message;
};

// How a new message enters the mailbox.
struct GmailAddOptions {
    std::vector<std::string> labelIds;
    std::optional<std::string> threadId;  // joins that thread when it exists
    // Milliseconds since 1970; else the Date header; else the model's own advancing clock.
    std::optional<std::int64_t> internalDateMs;
};

// One parsed term of a Gmail search query.
struct GmailQueryTerm {
    bool negated = false;
    std::string op;  // "in", "label", "is", "from", ...; empty for a plain word
    std::string value;
};
std::vector<GmailQueryTerm> parseGmailQuery(std::string_view query);

enum class GmailMessageFormat { minimal, metadata, full, raw };

// The position of a message in list order (newest first), which page tokens carry.
struct GmailListKey {
    std::int64_t internalDateMs = 0;
    std::uint64_t sequence = 0;
};

// One Gmail mailbox: labels, messages, threads, drafts and the history log. Every mutator
// appends history the way Gmail records it, so a client's incremental sync sees each change.
// Thread-safe: the server reads it from its worker threads while a test mutates it.
class GmailMailboxModel {
public:
    explicit GmailMailboxModel(std::string emailAddress = "me@example.com");

    const std::string& emailAddress() const { return emailAddress_; }

    // Parts that are attachments and larger than this are served by attachmentId (default 4 KB).
    // Applies to messages added afterwards.
    void setAttachmentThreshold(std::size_t bytes);

    // Labels.
    std::string addUserLabel(std::string name, std::optional<std::string> backgroundColor = std::nullopt,
                             std::optional<std::string> textColor = std::nullopt,
                             std::string labelListVisibility = "labelShow",
                             std::string messageListVisibility = "show");
    std::vector<GmailModelLabel> labels() const;
    std::optional<GmailModelLabel> label(std::string_view id) const;
    bool removeLabel(std::string_view id);  // unlinks it from every message, with history
    // Replaces a user label's name, visibilities and colours (the id stays); false when unknown.
    bool updateLabel(const GmailModelLabel& label);

    // Messages. addMessage throws std::invalid_argument for an unknown label id.
    std::string addMessage(std::string_view raw, GmailAddOptions options = {});
    // Returns false when the message does not exist or an id names no label (nothing changes then).
    bool modifyLabels(std::string_view id, const std::vector<std::string>& add,
                      const std::vector<std::string>& remove);
    bool deleteMessage(std::string_view id);
    bool trashMessage(std::string_view id);    // adds TRASH, takes it out of INBOX and SPAM
    bool untrashMessage(std::string_view id);  // removes TRASH
    bool hasMessage(std::string_view id) const;
    std::optional<std::vector<std::string>> labelIdsOf(std::string_view id) const;
    std::optional<std::string> threadIdOf(std::string_view id) const;
    std::optional<std::string> rawOf(std::string_view id) const;
    std::size_t messageCount() const;
    std::vector<std::string> threadIds() const;

    // Messages matching every label id and the Gmail query, newest first. Spam and trash are
    // left out unless asked for (includeSpamTrash, a label id, or an in: term naming them).
    struct Listed {
        GmailModelMessageRef ref;
        GmailListKey key;
    };
    std::vector<Listed> listMessages(const std::vector<std::string>& labelIds,
                                                   std::string_view query, bool includeSpamTrash,
                                                   std::optional<GmailListKey> after = std::nullopt) const;

    // Drafts. Updating a draft replaces its message, as Gmail does; sending turns DRAFT into SENT.
    GmailModelDraftRef createDraft(std::string_view raw, std::optional<std::string> threadId = std::nullopt);
    std::optional<GmailModelDraftRef> updateDraft(std::string_view draftId, std::string_view raw,
                                                  std::optional<std::string> threadId = std::nullopt);
    bool deleteDraft(std::string_view draftId);
    std::optional<GmailModelMessageRef> sendDraft(std::string_view draftId);
    std::vector<GmailModelDraftRef> drafts() const;  // newest first
    GmailModelMessageRef sendMessage(std::string_view raw, std::optional<std::string> threadId = std::nullopt);

    // Send-as addresses; the account's own address is primary until replaced.
    void setSendAs(std::vector<GmailModelSendAs> addresses);

    // History. Ids increase with every change; records at or below the floor are forgotten,
    // and a history request starting below the floor must be answered 404.
    std::uint64_t historyId() const;
    std::uint64_t historyFloor() const;
    void forgetHistoryThrough(std::uint64_t historyId);
    // Keeps at most this many records, forgetting the oldest as new ones arrive.
    void setHistoryLimit(std::optional<std::size_t> records);

    // Wire shapes (JSON as Gmail answers).
    nlohmann::json profileJSON() const;
    nlohmann::json labelsListJSON() const;
    std::optional<nlohmann::json> labelJSON(std::string_view id) const;  // with counts
    std::optional<nlohmann::json> messageJSON(std::string_view id, GmailMessageFormat format,
                                              const std::vector<std::string>& metadataHeaders = {}) const;
    std::optional<nlohmann::json> threadJSON(std::string_view id, GmailMessageFormat format,
                                             const std::vector<std::string>& metadataHeaders = {}) const;
    std::optional<nlohmann::json> attachmentJSON(std::string_view messageId, std::string_view attachmentId) const;
    std::optional<nlohmann::json> draftJSON(std::string_view draftId, GmailMessageFormat format) const;
    nlohmann::json sendAsJSON() const;
    // Records with ids above `startAfter` and above `after` (a page position), at most `maxResults`;
    // `more` tells whether records remain. `lastId` is the id of the last record returned.
    struct HistoryPage {
        nlohmann::json records = nlohmann::json::array();
        bool more = false;
        std::uint64_t lastId = 0;
    };
    HistoryPage historyPage(std::uint64_t startAfter, std::size_t maxResults) const;

private:
    struct Message {
        std::string id;
        std::string threadId;
        std::vector<std::string> labelIds;
        std::string raw;
        GmailMessageShape shape;
        std::int64_t internalDateMs = 0;
        std::uint64_t sequence = 0;
        std::uint64_t historyId = 0;
    };
    enum class ChangeKind { messageAdded, messageDeleted, labelsChanged };
    struct HistoryRecord {
        std::uint64_t id = 0;
        ChangeKind kind = ChangeKind::messageAdded;
        GmailModelMessageRef message;
        std::vector<std::string> labelIds;  // the message's labels at that moment
        std::vector<std::string> added;
        std::vector<std::string> removed;
    };
    struct Draft {
        std::string id;
        std::string messageId;
        std::uint64_t sequence = 0;
    };

    std::string addMessageLocked(std::string_view raw, GmailAddOptions options);
    bool modifyLocked(Message& message, const std::vector<std::string>& add, const std::vector<std::string>& remove);
    void deleteLocked(const std::string& id);
    std::uint64_t appendHistory(HistoryRecord record);
    void trimHistory();
    std::string threadFor(const GmailMessageShape& shape, const std::optional<std::string>& requested) const;
    bool matchesQuery(const Message& message, const std::vector<GmailQueryTerm>& terms) const;
    bool labelTermMatches(const Message& message, std::string_view value, bool isIn) const;
    nlohmann::json messageJSONLocked(const Message& message, GmailMessageFormat format,
                                     const std::vector<std::string>& metadataHeaders) const;
    std::string newMessageId();
    const Message* find(std::string_view id) const;
    Message* find(std::string_view id);

    mutable std::mutex mutex_;
    std::string emailAddress_;
    std::size_t attachmentThreshold_ = 4096;
    std::vector<GmailModelLabel> labels_;
    std::uint64_t nextUserLabel_ = 1;
    std::map<std::string, Message, std::less<>> messages_;
    std::map<std::string, std::vector<std::string>, std::less<>> threads_;  // thread -> message ids
    std::map<std::string, std::string, std::less<>> messageIdHeaders_;        // Message-ID -> message id
    std::map<std::string, Draft, std::less<>> drafts_;
    std::deque<HistoryRecord> history_;
    std::uint64_t historyId_ = 100000;
    std::uint64_t historyFloor_ = 0;
    std::optional<std::size_t> historyLimit_;
    std::uint64_t messageCounter_ = 0;
    std::uint64_t draftCounter_ = 0;
    std::int64_t clockMs_ = 1704067200000;  // 2024-01-01, advanced a minute per undated message
    std::vector<GmailModelSendAs> sendAs_;
};

}  // namespace nalvo::test
