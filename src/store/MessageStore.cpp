/*
 * Reads and writes messages, labels and the links between them, and feeds the search index. Work
 * on the database goes through db_->write or db_->read, one transaction per call, so a call that
 * throws leaves none of its changes behind. Message writes meet in writeMessage, which can only
 * link labels already stored; replaceLabels therefore has to run before the messages that use new
 * labels. Lookups come by Gmail id within an account, while links and dependent tables use the
 * local row ids. Search entries are not written with the message but moved from a queue by
 * flushSearchIndex.
 */
#include "store/MessageStore.h"

#include <algorithm>

#include "base/Log.h"
#include "store/Database.h"
#include "store/MessageRows.h"

namespace nalvo::store {

using model::MailLabel;
using model::MailMessage;

namespace {

// The id is not among the updated columns, so a known message keeps its row id. COALESCE keeps the
// stored recipients when the new record has none. The comparisons use IS NOT because it treats two
// nulls as equal and null against a value as different, where != would yield null and miss the
// change. The fetch time is compared too, so a newer last_fetched_at alone is enough to rewrite
// the row.
constexpr std::string_view upsertMessageSQL =
    "INSERT INTO messages (\n"
    "    id, account_id, gmail_message_id, gmail_thread_id, subject,\n"
    "    sender_name, sender_email, snippet, date, internal_date,\n"
    "    is_unread, is_starred, has_attachments, last_fetched_at, recipients_raw\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(account_id, gmail_message_id) DO UPDATE SET\n"
    "    gmail_thread_id = excluded.gmail_thread_id,\n"
    "    subject = excluded.subject,\n"
    "    sender_name = excluded.sender_name,\n"
    "    sender_email = excluded.sender_email,\n"
    "    snippet = excluded.snippet,\n"
    "    date = excluded.date,\n"
    "    internal_date = excluded.internal_date,\n"
    "    is_unread = excluded.is_unread,\n"
    "    is_starred = excluded.is_starred,\n"
    "    has_attachments = excluded.has_attachments,\n"
    "    last_fetched_at = excluded.last_fetched_at,\n"
    "    recipients_raw = COALESCE(excluded.recipients_raw, recipients_raw)\n"
    // An unchanged record writes nothing (no index entry, no queued search row).
    "WHERE gmail_thread_id IS NOT excluded.gmail_thread_id OR subject IS NOT excluded.subject\n"
    "   OR sender_name IS NOT excluded.sender_name OR sender_email IS NOT excluded.sender_email\n"
    "   OR snippet IS NOT excluded.snippet OR date IS NOT excluded.date\n"
    "   OR internal_date IS NOT excluded.internal_date OR is_unread IS NOT excluded.is_unread\n"
    "   OR is_starred IS NOT excluded.is_starred OR has_attachments IS NOT excluded.has_attachments\n"
    "   OR last_fetched_at IS NOT excluded.last_fetched_at\n"
    "   OR recipients_raw IS NOT COALESCE(excluded.recipients_raw, recipients_raw)";

// An existing label keeps its row id, so the links that point to it stay valid when its name or
// colours change.
constexpr std::string_view upsertLabelSQL =
    "INSERT INTO labels (id, account_id, gmail_label_id, name, type, color_background, color_text,\n"
    "                    label_list_visibility, message_list_visibility)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(account_id, gmail_label_id) DO UPDATE SET\n"
    "    name = excluded.name,\n"
    "    type = excluded.type,\n"
    "    color_background = excluded.color_background,\n"
    "    color_text = excluded.color_text,\n"
    "    label_list_visibility = excluded.label_list_visibility,\n"
    "    message_list_visibility = excluded.message_list_visibility";

}  // namespace

// Looks columns up by name, so the row must come from a statement that selects all columns of
// labels. Gives none when either id does not parse; the caller decides whether to skip or log it.
std::optional<MailLabel> MessageStore::labelFromRow(const Statement& row) {
    auto id = UUID::parse(row.text(row.column("id")));
    auto accountId = UUID::parse(row.text(row.column("account_id")));
    if (!id || !accountId) return std::nullopt;
    MailLabel label;
    label.id = *id;
    label.accountId = *accountId;
    label.gmailLabelId = row.text(row.column("gmail_label_id"));
    label.name = row.text(row.column("name"));
    label.type = row.text(row.column("type"));
    label.colorBackground = row.optionalText(row.column("color_background"));
    label.colorText = row.optionalText(row.column("color_text"));
    label.labelListVisibility = row.optionalText(row.column("label_list_visibility"));
    label.messageListVisibility = row.optionalText(row.column("message_list_visibility"));
    return label;
}

// Takes the connection instead of opening a transaction, because Database holds a non-recursive
// mutex while a body runs and a nested write would lock it again. Links are read and written under
// message.id while the upsert leaves a stored row's id alone, so a message already stored must be
// passed with its stored id.
void MessageStore::writeMessage(Connection& connection, const MailMessage& message) {
    // The links are written as a difference: a sync rewrites mostly unchanged records,
    // and each removed and re-added link costs three index writes.
    std::vector<std::string> wanted;
    for (const auto& gmailLabelId : message.labelIds) {
        auto select = connection.prepare(
            "SELECT id FROM labels\n"
            "WHERE account_id = ? AND gmail_label_id = ?");
        select.bindAll(message.accountId, gmailLabelId);
        // A label with no row yet is left out without an error; the link is added when the message
        // is written again after the label is stored.
        if (!select.step()) continue;
        std::string labelRowId = select.text(0);
        // The same label twice in a record is linked once rather than failing the upsert.
        if (std::find(wanted.begin(), wanted.end(), labelRowId) == wanted.end()) wanted.push_back(std::move(labelRowId));
    }
    // With stored links A, B and wanted links B, C, the steps below delete A, leave B untouched
    // and insert C. A new message has no stored links, so it only inserts.
    std::vector<std::string> stored;
    {
        auto select = connection.prepare("SELECT label_id FROM message_labels WHERE message_id = ?");
        select.bindAll(message.id);
        while (select.step()) stored.push_back(select.text(0));
    }
    // Removed before the header is rewritten, so a changed date is not carried over to
    // links that go anyway.
    for (const auto& labelRowId : stored) {
        if (std::find(wanted.begin(), wanted.end(), labelRowId) != wanted.end()) continue;
        connection.prepare("DELETE FROM message_labels WHERE message_id = ? AND label_id = ?")
            .bindAll(message.id, labelRowId)
            .run();
    }
    // A changed date reaches the kept links through the schema's trigger.
    connection.prepare(upsertMessageSQL)
        .bindAll(message.id, message.accountId, message.gmailMessageId, message.gmailThreadId, message.subject,
                 message.senderName, message.senderEmail, message.snippet, message.date, message.internalDate,
                 message.isUnread, message.isStarred, message.hasAttachments, message.lastFetchedAt,
                 message.recipientsRaw)
        .run();
    // Each link carries the message's sort date, which the label listings walk.
    const Instant sortDate = message.internalDate.value_or(message.date);
    // Inserted after the upsert, since a new message has no row for its links to refer to before
    // that.
    for (const auto& labelRowId : wanted) {
        if (std::find(stored.begin(), stored.end(), labelRowId) != stored.end()) continue;
        connection.prepare("INSERT INTO message_labels (message_id, label_id, sort_date) VALUES (?, ?, ?)")
            .bindAll(message.id, labelRowId, sortDate)
            .run();
    }
}

void MessageStore::upsertMessage(const MailMessage& message) const {
    db_->write([&](Connection& connection) { writeMessage(connection, message); });
}

// One transaction for the whole batch: a failure at any message rolls back those before it too,
// and writeCount rises by one rather than once per message.
void MessageStore::upsertMessages(const std::vector<MailMessage>& messages) const {
    db_->write([&](Connection& connection) {
        for (const auto& message : messages) writeMessage(connection, message);
    });
}

// Filling the index and emptying the queue share one transaction, so if the insert fails the queue
// is still there for the next flush.
void MessageStore::flushSearchIndex() const {
    db_->write([](Connection& connection) {
        {
            // With an empty queue the body ends here and an empty transaction is committed; it
            // still counts in writeCount. The inner scope ends the SELECT before the writes begin.
            auto any = connection.prepare("SELECT EXISTS (SELECT 1 FROM message_search_pending)");
            if (!any.step() || any.integer(0) == 0) return;
        }
        connection
            .prepare(
                "INSERT INTO message_search (rowid, subject, sender_name, sender_email, snippet)\n"
                "SELECT m.rowid, nalvo_index_text(m.subject), nalvo_index_text(m.sender_name),\n"
                "       nalvo_index_text(m.sender_email), nalvo_index_text(m.snippet)\n"
                // The queue leads: ordered by the message rowid, the planner would rather
                // read every message than sort the few queued ones.
                "FROM message_search_pending p CROSS JOIN messages m ON m.rowid = p.message_rowid\n"
                "ORDER BY p.message_rowid")
            .run();
        // Clears the whole queue. Entries whose message is gone joined no row above and are
        // dropped here as well.
        connection.prepare("DELETE FROM message_search_pending").run();
    });
}

// None means either that no row has this id or that read() rejected the row.
std::optional<MailMessage> MessageStore::fetchMessage(const UUID& messageID) const {
    return db_->read([&](Connection& connection) -> std::optional<MailMessage> {
        auto select = connection.prepare("SELECT * FROM messages WHERE id = ?");
        select.bindAll(messageID);
        if (!select.step()) return std::nullopt;
        return MessageRows(connection, select).read();
    });
}

// The result holds only ids found with attachments, so an unknown message and one without
// attachments look the same to the caller. An empty request returns before taking the connection.
std::unordered_set<std::string> MessageStore::gmailIdsWithAttachments(
    const UUID& accountID, const std::vector<std::string>& gmailMessageIds) const {
    std::unordered_set<std::string> ids;
    if (gmailMessageIds.empty()) return ids;
    return db_->read([&](Connection& connection) {
        auto select = connection.prepare(
            "SELECT 1 FROM messages WHERE account_id = ? AND gmail_message_id = ? AND has_attachments != 0");
        // One prepared statement serves every id; the reset after each step makes it ready for the
        // next bind. A single step is enough, as only the existence of a row matters.
        for (const auto& id : gmailMessageIds) {
            select.bindAll(accountID, id);
            if (select.step()) ids.insert(id);
            select.reset();
        }
        return ids;
    });
}

// Makes the account's stored labels equal to the given list; an empty list removes them all. Each
// label should carry accountID itself, because the upsert files it under label.accountId while the
// removal looks only at accountID.
void MessageStore::replaceLabels(const std::vector<MailLabel>& labels, const UUID& accountID) const {
    std::unordered_set<std::string> keep;
    for (const auto& label : labels) keep.insert(label.gmailLabelId);
    db_->write([&](Connection& connection) {
        for (const auto& label : labels) {
            connection.prepare(upsertLabelSQL)
                .bindAll(label.id, label.accountId, label.gmailLabelId, label.name, label.type, label.colorBackground,
                         label.colorText, label.labelListVisibility, label.messageListVisibility)
                .run();
        }
        // Read after the upserts, so new labels are in the result and are spared by keep. With
        // INBOX and Work stored and INBOX and Home given, three labels are read here and only Work
        // is stale. The scope closes the cursor before the deletes change the same table.
        std::vector<std::string> stale;
        {
            auto select = connection.prepare("SELECT gmail_label_id FROM labels WHERE account_id = ?");
            select.bindAll(accountID);
            while (select.step()) {
                std::string gmailLabelId = select.text(0);
                if (!keep.contains(gmailLabelId)) stale.push_back(std::move(gmailLabelId));
            }
        }
        for (const auto& gmailLabelId : stale) {
            connection.prepare("DELETE FROM labels WHERE account_id = ? AND gmail_label_id = ?")
                .bindAll(accountID, gmailLabelId)
                .run();
        }
    });
}

// A row with unreadable ids is logged and skipped, so one bad label does not cost the caller the
// rest.
std::vector<MailLabel> MessageStore::fetchLabels(const UUID& accountID) const {
    return db_->read([&](Connection& connection) {
        std::vector<MailLabel> labels;
        auto select = connection.prepare("SELECT * FROM labels WHERE account_id = ? ORDER BY name ASC");
        select.bindAll(accountID);
        while (select.step()) {
            if (auto label = labelFromRow(select))
                labels.push_back(std::move(*label));
            else
                log::error("store", "skipped a label row whose ids are no UUIDs");
        }
        return labels;
    });
}

// Removes the label from the account's messages whose Gmail ids are not in keep. Only links go:
// the messages and their other labels stay. An empty keep takes the label off all of them, and
// keep never adds a link.
void MessageStore::pruneLabelMembership(const UUID& accountID, std::string_view gmailLabelID,
                                        const std::unordered_set<std::string>& keep) const {
    db_->write([&](Connection& connection) {
        std::string labelRowId;
        {
            auto label = connection.prepare("SELECT id FROM labels WHERE account_id = ? AND gmail_label_id = ?");
            label.bindAll(accountID, gmailLabelID);
            // Without a label row there can be no links to it, so nothing is changed.
            if (!label.step()) return;
            labelRowId = label.text(0);
        }
        // Collected first, so the deletes do not run under an open cursor on the same rows.
        std::vector<std::string> unlink;
        {
            // Both ids are needed: keep is tested against the Gmail id, while the link is deleted
            // by the local row id.
            auto members = connection.prepare(
                "SELECT m.id, m.gmail_message_id\n"
                "FROM messages m\n"
                "JOIN message_labels ml ON ml.message_id = m.id AND ml.label_id = ?\n"
                "WHERE m.account_id = ?");
            members.bindAll(labelRowId, accountID);
            while (members.step())
                if (!keep.contains(members.text(1))) unlink.push_back(members.text(0));
        }
        for (const auto& messageRowId : unlink) {
            connection.prepare("DELETE FROM message_labels WHERE message_id = ? AND label_id = ?")
                .bindAll(messageRowId, labelRowId)
                .run();
        }
    });
}

// Includes messages that carry no label at all, since the links are not consulted.
std::unordered_set<std::string> MessageStore::gmailMessageIds(const UUID& accountID) const {
    return db_->read([&](Connection& connection) {
        std::unordered_set<std::string> ids;
        auto select = connection.prepare("SELECT gmail_message_id FROM messages WHERE account_id = ?");
        select.bindAll(accountID);
        while (select.step()) ids.insert(select.text(0));
        return ids;
    });
}

// Deleting a message that is not stored does nothing and is no error, so a repeated delete is
// harmless.
void MessageStore::deleteMessage(const UUID& accountID, std::string_view gmailMessageID) const {
    db_->write([&](Connection& connection) {
        std::string rowId;
        {
            auto select = connection.prepare("SELECT id FROM messages WHERE account_id = ? AND gmail_message_id = ?");
            select.bindAll(accountID, gmailMessageID);
            if (!select.step()) return;
            rowId = select.text(0);
        }
        // The dependent rows go first and the message last, so none of them refers to a missing
        // message in between. A new table keyed by message_id needs its delete before the final
        // one, unless its schema removes the rows itself.
        for (std::string_view sql : {"DELETE FROM message_attachments WHERE message_id = ?",
                                     "DELETE FROM message_bodies WHERE message_id = ?",
                                     "DELETE FROM message_labels WHERE message_id = ?", "DELETE FROM messages WHERE id = ?"})
            connection.prepare(sql).bindAll(rowId).run();
    });
}

}  // namespace nalvo::store
