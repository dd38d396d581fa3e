#include "store/MessageStore.h"

#include "base/Log.h"
#include "store/Database.h"
#include "store/StoredValues.h"

namespace nalvo::store {

using model::MailAttachment;
using model::MailMessageBody;

std::optional<MailMessageBody> MessageStore::fetchBody(const UUID& messageID) const {
    return db_->read([&](Connection& connection) -> std::optional<MailMessageBody> {
        auto select = connection.prepare("SELECT * FROM message_bodies WHERE message_id = ?");
        select.bindAll(messageID);
        if (!select.step()) return std::nullopt;
        MailMessageBody body;
        body.messageId = messageID;
        body.bodyText = select.optionalText(select.column("body_text"));
        body.bodyHTML = select.optionalText(select.column("body_html"));
        body.bodyHTMLResolved = select.optionalText(select.column("body_html_resolved"));
        body.toRaw = select.optionalText(select.column("to_raw"));
        body.ccRaw = select.optionalText(select.column("cc_raw"));
        body.fetchedAt = parseStoredDate(select.optionalText(select.column("fetched_at"))).value_or(Instant::now());
        body.expiresAt = parseStoredDate(select.optionalText(select.column("expires_at")));
        return body;
    });
}

void MessageStore::upsertBody(const MailMessageBody& body) const {
    db_->write([&](Connection& connection) {
        connection
            .prepare(
                "INSERT INTO message_bodies (\n"
                "    message_id, body_text, body_html, body_html_resolved, to_raw, cc_raw, fetched_at, expires_at\n"
                ")\n"
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
                "ON CONFLICT(message_id) DO UPDATE SET\n"
                "    body_text = excluded.body_text,\n"
                "    body_html = excluded.body_html,\n"
                "    body_html_resolved = excluded.body_html_resolved,\n"
                "    to_raw = excluded.to_raw,\n"
                "    cc_raw = excluded.cc_raw,\n"
                "    fetched_at = excluded.fetched_at,\n"
                "    expires_at = excluded.expires_at")
            .bindAll(body.messageId, body.bodyText, body.bodyHTML, body.bodyHTMLResolved, body.toRaw, body.ccRaw,
                     body.fetchedAt, body.expiresAt)
            .run();
    });
}

void MessageStore::purgeExpiredBodies(const Instant& now) const {
    db_->write([&](Connection& connection) {
        connection.prepare("DELETE FROM message_bodies WHERE expires_at IS NOT NULL AND expires_at < ?")
            .bindAll(now)
            .run();
    });
}

std::optional<MailAttachment> MessageStore::attachmentFromRow(const Statement& row) {
    auto id = UUID::parse(row.text(row.column("id")));
    if (!id) return std::nullopt;
    auto messageId = UUID::parse(row.text(row.column("message_id")));
    if (!messageId) return std::nullopt;
    auto dispositionText = row.optionalText(row.column("disposition"));
    if (!dispositionText) return std::nullopt;
    auto disposition = model::attachmentDispositionFromStoredText(*dispositionText);
    if (!disposition) return std::nullopt;
    MailAttachment attachment;
    attachment.id = *id;
    attachment.messageId = *messageId;
    attachment.gmailAttachmentId = row.text(row.column("gmail_attachment_id"));
    attachment.filename = row.text(row.column("filename"));
    attachment.mimeType = row.text(row.column("mime_type"));
    attachment.size = row.integer(row.column("size"));
    attachment.contentId = row.optionalText(row.column("content_id"));
    attachment.disposition = *disposition;
    return attachment;
}

std::vector<MailAttachment> MessageStore::fetchAttachments(const UUID& messageID) const {
    return db_->read([&](Connection& connection) {
        std::vector<MailAttachment> attachments;
        auto select = connection.prepare(
            "SELECT * FROM message_attachments\n"
            "WHERE message_id = ?\n"
            "ORDER BY filename ASC");
        select.bindAll(messageID);
        while (select.step())
            if (auto attachment = attachmentFromRow(select)) attachments.push_back(std::move(*attachment));
        return attachments;
    });
}

void MessageStore::replaceAttachments(const UUID& messageID, const std::vector<MailAttachment>& attachments) const {
    db_->write([&](Connection& connection) {
        connection.prepare("DELETE FROM message_attachments WHERE message_id = ?").bindAll(messageID).run();
        for (const auto& attachment : attachments) {
            connection
                .prepare(
                    "INSERT INTO message_attachments (\n"
                    "    id, message_id, gmail_attachment_id, filename, mime_type, size, content_id, disposition\n"
                    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                .bindAll(attachment.id, messageID, attachment.gmailAttachmentId, attachment.filename,
                         attachment.mimeType, attachment.size, attachment.contentId,
                         model::storedText(attachment.disposition))
                .run();
        }
    });
}

void MessageStore::upsertSnooze(const Snooze& snooze) const {
    db_->write([&](Connection& connection) {
        connection
            .prepare(
                "INSERT INTO snoozes (account_id, gmail_thread_id, wake_at) VALUES (?, ?, ?)\n"
                "ON CONFLICT(account_id, gmail_thread_id) DO UPDATE SET wake_at = excluded.wake_at")
            .bindAll(snooze.accountID, snooze.gmailThreadId, snoozeTimeText(snooze.wakeAt))
            .run();
    });
}

void MessageStore::deleteSnooze(const UUID& accountID, std::string_view gmailThreadID) const {
    db_->write([&](Connection& connection) {
        connection.prepare("DELETE FROM snoozes WHERE account_id = ? AND gmail_thread_id = ?")
            .bindAll(accountID, gmailThreadID)
            .run();
    });
}

std::vector<MessageStore::Snooze> MessageStore::allSnoozes() const {
    return db_->read([](Connection& connection) {
        std::vector<Snooze> snoozes;
        auto select = connection.prepare("SELECT account_id, gmail_thread_id, wake_at FROM snoozes ORDER BY wake_at");
        while (select.step()) {
            auto accountID = UUID::parse(select.text(0));
            if (!accountID) continue;
            // A wake-up text in any other form is skipped like a bad account id.
            auto wakeAt = parseSnoozeTime(select.text(2));
            if (!wakeAt) {
                log::error("store", "skipped a snooze with an unreadable wake-up time");
                continue;
            }
            snoozes.push_back(Snooze{*accountID, select.text(1), *wakeAt});
        }
        return snoozes;
    });
}

}  // namespace nalvo::store
