#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/MailMessage.h"
#include "store/Statement.h"

namespace nalvo::store {

class Connection;

// Lets a map keyed by text be searched by a view.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Reads the rows of one "SELECT * FROM messages ..." statement as messages with their
// labels. A snapshot reads thousands of rows in one go, so the result columns are
// looked up once and each row's labels go through one statement held for the read.
class MessageRows {
public:
    MessageRows(Connection& connection, Statement& rows);

    // The message of the row `rows` stands on; none (logged) for a row whose ids are
    // no UUID text (never written by this program).
    std::optional<model::MailMessage> read();
    // Steps through the remaining rows, appending their messages.
    void appendAll(std::vector<model::MailMessage>& messages);
    // Steps through the remaining rows, appending only the messages of the first
    // `conversations` conversations met (account and thread); the others' rows are
    // passed over unread.
    void appendFirstConversations(std::vector<model::MailMessage>& messages, std::size_t conversations);

private:
    struct Columns {
        int id, accountId, gmailMessageId, gmailThreadId, subject, senderName, senderEmail, snippet, date,
            internalDate, isUnread, isStarred, hasAttachments, lastFetchedAt, recipientsRaw;
    };

    Statement& rows_;
    Columns columns_;
    std::optional<Statement> labels_;
    // Label row id to Gmail label id, read with the first row.
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> gmailLabelIds_;
    Connection& connection_;
};

}  // namespace nalvo::store
