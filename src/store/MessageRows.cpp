/*
 * Turns the rows of a messages statement into MailMessage values with their Gmail label ids. The
 * caller's statement supplies the rows, and read() converts the one it stands on without stepping
 * it; the two append methods do the stepping. The first read() loads the label table into a map
 * and prepares the link lookup, and both are reused for later rows. The object holds references to
 * the connection and the statement, so both must outlive it.
 */
#include "store/MessageRows.h"

#include "base/Log.h"
#include "model/HTMLEntities.h"
#include "store/Connection.h"
#include "store/StoredValues.h"

#include <unordered_set>

namespace nalvo::store {

namespace {

// A message's label links in the order of the link index; a link whose label row is
// gone names no label.
constexpr std::string_view messageLabelsSQL = "SELECT label_id FROM message_labels WHERE message_id = ?";

std::optional<std::string> optionalText(const Statement& row, int column) {
    if (row.isNull(column)) return std::nullopt;
    return std::string(row.view(column));
}

std::optional<Instant> optionalDate(const Statement& row, int column) {
    if (row.isNull(column)) return std::nullopt;
    return parseStoredDate(row.view(column));
}

}  // namespace

// Columns are found by name, so extra ones in the result, such as nalvo_sort_date in a label
// listing, do no harm.
MessageRows::MessageRows(Connection& connection, Statement& rows)
    : rows_(rows),
      columns_{rows.column("id"),           rows.column("account_id"),    rows.column("gmail_message_id"),
               rows.column("gmail_thread_id"), rows.column("subject"),    rows.column("sender_name"),
               rows.column("sender_email"), rows.column("snippet"),       rows.column("date"),
               rows.column("internal_date"), rows.column("is_unread"),    rows.column("is_starred"),
               rows.column("has_attachments"), rows.column("last_fetched_at"), rows.column("recipients_raw")},
      connection_(connection) {}

std::optional<model::MailMessage> MessageRows::read() {
    // Done on the first row, so an empty result costs no label queries. Labels changed after that
    // are not seen by this object.
    if (!labels_) {
        // The few label rows once, rather than a lookup per link.
        auto select = connection_.prepare("SELECT id, gmail_label_id FROM labels");
        while (select.step()) gmailLabelIds_.emplace(select.text(0), select.text(1));
        labels_.emplace(connection_.prepare(messageLabelsSQL));
    }
    std::vector<std::string> labelIds;
    labels_->bind(1, rows_.view(columns_.id));
    while (labels_->step())
        if (const auto found = gmailLabelIds_.find(labels_->view(0)); found != gmailLabelIds_.end())
            labelIds.push_back(found->second);
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // row's bind depends on this.
    labels_->reset();
    const Statement& row = rows_;
    auto id = UUID::parse(row.view(columns_.id));
    auto accountId = UUID::parse(row.view(columns_.accountId));
    if (!id || !accountId) {
        log::error("store", "skipped a message row whose ids are no UUIDs");
        return std::nullopt;
    }
    model::MailMessage message;
    message.id = *id;
    message.accountId = *accountId;
    message.gmailMessageId = row.view(columns_.gmailMessageId);
    message.gmailThreadId = row.view(columns_.gmailThreadId);
    message.subject = row.view(columns_.subject);
    message.senderName = optionalText(row, columns_.senderName);
    message.senderEmail = row.view(columns_.senderEmail);
    message.snippet = model::decodeHTMLEntities(row.view(columns_.snippet));
    // A null date is replaced by the current time, while a null internal date stays empty.
    message.date = optionalDate(row, columns_.date).value_or(Instant::now());
    message.internalDate = optionalDate(row, columns_.internalDate);
    message.isUnread = row.integer(columns_.isUnread) != 0;
    message.isStarred = row.integer(columns_.isStarred) != 0;
    message.hasAttachments = row.integer(columns_.hasAttachments) != 0;
    message.labelIds = std::move(labelIds);
    message.lastFetchedAt = optionalDate(row, columns_.lastFetchedAt).value_or(Instant::now());
    message.recipientsRaw = optionalText(row, columns_.recipientsRaw);
    return message;
}

void MessageRows::appendAll(std::vector<model::MailMessage>& messages) {
    while (rows_.step())
        if (auto message = read()) messages.push_back(std::move(*message));
}

void MessageRows::appendFirstConversations(std::vector<model::MailMessage>& messages, std::size_t conversations) {
    std::unordered_set<std::string> met;
    std::string key;
    while (rows_.step()) {
        // Thread ids are only compared within an account: the key joins both, so equal thread ids
        // in two accounts count as two conversations.
        key = rows_.view(columns_.accountId);
        key += '\n';
        key += rows_.view(columns_.gmailThreadId);
        if (!met.contains(key)) {
            // The loop goes on after the quota is met, because older messages of an admitted
            // conversation may still follow. With a quota of 2 and threads A, B, A, C, B, the rows
            // of A and B are all appended and C is passed over.
            if (met.size() >= conversations) continue;
            // Counted before the row is read, so a conversation uses up its place even if this row
            // is then skipped.
            met.insert(key);
        }
        if (auto message = read()) messages.push_back(std::move(*message));
    }
}

}  // namespace nalvo::store
