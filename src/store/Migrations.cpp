#include "store/Migrator.h"

namespace nalvo::store {

namespace {

// The rows the search index holds of the messages joined in `from` (alias m), in
// rowid order.
std::string indexedRows(const std::string& from) {
    return "SELECT m.rowid, nalvo_index_text(m.subject), nalvo_index_text(m.sender_name),\n"
           "       nalvo_index_text(m.sender_email), nalvo_index_text(m.snippet)\n"
           "FROM " +
           from + "\nORDER BY m.rowid";
}

// Queues NEW for the search index. Not "INSERT OR IGNORE": the conflict handling of the
// store's upsert would override it inside the trigger.
const std::string queueForIndex =
    "    INSERT INTO message_search_pending (message_rowid)\n"
    "    SELECT NEW.rowid WHERE NOT EXISTS (SELECT 1 FROM message_search_pending WHERE message_rowid = NEW.rowid);\n";

}  // namespace

Migrator makeMigrator() {
    Migrator migrator;
    migrator.registerMigration(
        "v1", {
                  "CREATE TABLE accounts (\n"
                  "    id TEXT PRIMARY KEY,\n"
                  "    email TEXT NOT NULL UNIQUE,\n"
                  "    display_name TEXT,\n"
                  "    color_name TEXT NOT NULL,\n"
                  "    provider TEXT NOT NULL DEFAULT 'gmail',\n"
                  "    created_at TEXT NOT NULL,\n"
                  "    last_sync_at TEXT\n"
                  ")",
                  "CREATE TABLE messages (\n"
                  "    id TEXT PRIMARY KEY,\n"
                  "    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,\n"
                  "    gmail_message_id TEXT NOT NULL,\n"
                  "    gmail_thread_id TEXT NOT NULL,\n"
                  "    subject TEXT NOT NULL,\n"
                  "    sender_name TEXT,\n"
                  "    sender_email TEXT NOT NULL,\n"
                  "    snippet TEXT NOT NULL,\n"
                  "    date TEXT NOT NULL,\n"
                  "    internal_date TEXT,\n"
                  "    is_unread INTEGER NOT NULL DEFAULT 0,\n"
                  "    is_starred INTEGER NOT NULL DEFAULT 0,\n"
                  "    has_attachments INTEGER NOT NULL DEFAULT 0,\n"
                  "    last_fetched_at TEXT NOT NULL,\n"
                  "    UNIQUE (account_id, gmail_message_id)\n"
                  ")",
                  "CREATE TABLE labels (\n"
                  "    id TEXT PRIMARY KEY,\n"
                  "    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,\n"
                  "    gmail_label_id TEXT NOT NULL,\n"
                  "    name TEXT NOT NULL,\n"
                  "    type TEXT NOT NULL,\n"
                  "    color_background TEXT,\n"
                  "    color_text TEXT,\n"
                  "    UNIQUE (account_id, gmail_label_id)\n"
                  ")",
                  "CREATE TABLE message_labels (\n"
                  "    message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,\n"
                  "    label_id TEXT NOT NULL REFERENCES labels(id) ON DELETE CASCADE,\n"
                  "    PRIMARY KEY (message_id, label_id)\n"
                  ")",
                  "CREATE TABLE message_bodies (\n"
                  "    message_id TEXT PRIMARY KEY REFERENCES messages(id) ON DELETE CASCADE,\n"
                  "    body_text TEXT,\n"
                  "    body_html TEXT,\n"
                  "    fetched_at TEXT NOT NULL,\n"
                  "    expires_at TEXT\n"
                  ")",
                  "CREATE INDEX idx_messages_account_date ON messages (account_id, internal_date)",
              });
    migrator.registerMigration("v2_custom_name", {
                                                     "ALTER TABLE accounts ADD COLUMN custom_name TEXT",
                                                     "UPDATE accounts\n"
                                                     "SET custom_name = display_name\n"
                                                     "WHERE display_name IS NOT NULL AND TRIM(display_name) != ''",
                                                 });
    migrator.registerMigration("v3_message_recipients", {
                                                            "ALTER TABLE message_bodies ADD COLUMN to_raw TEXT",
                                                            "ALTER TABLE message_bodies ADD COLUMN cc_raw TEXT",
                                                        });
    migrator.registerMigration(
        "v4_attachments", {
                              "ALTER TABLE message_bodies ADD COLUMN body_html_resolved TEXT",
                              "CREATE TABLE message_attachments (\n"
                              "    id TEXT PRIMARY KEY,\n"
                              "    message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,\n"
                              "    gmail_attachment_id TEXT NOT NULL,\n"
                              "    filename TEXT NOT NULL,\n"
                              "    mime_type TEXT NOT NULL,\n"
                              "    size INTEGER NOT NULL DEFAULT 0,\n"
                              "    content_id TEXT,\n"
                              "    disposition TEXT NOT NULL\n"
                              ")",
                              "CREATE INDEX idx_message_attachments_message_id ON message_attachments (message_id)",
                          });
    migrator.registerMigration("v5_account_sort_order",
                               {
                                   "ALTER TABLE accounts ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0",
                                   "UPDATE accounts SET sort_order = (\n"
                                   "    SELECT COUNT(*) FROM accounts AS a2\n"
                                   "    WHERE a2.created_at < accounts.created_at\n"
                                   "       OR (a2.created_at = accounts.created_at AND a2.id < accounts.id)\n"
                                   ")",
                               });
    migrator.registerMigration("v6_account_signatures",
                               {
                                   "ALTER TABLE accounts ADD COLUMN gmail_signature_html TEXT",
                                   "ALTER TABLE accounts ADD COLUMN local_signature_html TEXT",
                                   "ALTER TABLE accounts ADD COLUMN signature_fetched_at TEXT",
                               });
    migrator.registerMigration("v7_gmail_display_name", {"ALTER TABLE accounts ADD COLUMN gmail_display_name TEXT"});
    migrator.registerMigration("v8_local_sending_name", {"ALTER TABLE accounts ADD COLUMN local_sending_name TEXT"});
    migrator.registerMigration(
        "v9_account_unified_inbox",
        {"ALTER TABLE accounts ADD COLUMN include_in_unified_inbox BOOLEAN NOT NULL DEFAULT 1"});
    migrator.registerMigration("v10_inbox_history", {
                                                        "ALTER TABLE accounts ADD COLUMN inbox_history_id TEXT",
                                                        "ALTER TABLE accounts ADD COLUMN inbox_page_token TEXT",
                                                    });
    migrator.registerMigration("v11_reset_message_bodies", {"DELETE FROM message_bodies"});
    migrator.registerMigration("v12_account_compose_font",
                               {
                                   "ALTER TABLE accounts ADD COLUMN compose_font_family TEXT",
                                   "ALTER TABLE accounts ADD COLUMN compose_font_size DOUBLE",
                               });
    migrator.registerMigration(
        "v13_google_contacts",
        {
            "ALTER TABLE accounts ADD COLUMN google_contacts_enabled BOOLEAN NOT NULL DEFAULT 0",
            "ALTER TABLE accounts ADD COLUMN google_contacts_fetched_at TEXT",
            "CREATE TABLE google_contacts (\n"
            "    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,\n"
            "    email TEXT NOT NULL,\n"
            "    name TEXT NOT NULL,\n"
            "    PRIMARY KEY (account_id, email)\n"
            ")",
        });
    migrator.registerMigration("v14_message_recipients", {"ALTER TABLE messages ADD COLUMN recipients_raw TEXT"});
    migrator.registerMigration(
        "v15_signature_on_replies",
        {"ALTER TABLE accounts ADD COLUMN signature_on_replies BOOLEAN NOT NULL DEFAULT 0"});
    migrator.registerMigration("v16_label_visibility",
                               {
                                   "ALTER TABLE labels ADD COLUMN label_list_visibility TEXT",
                                   "ALTER TABLE labels ADD COLUMN message_list_visibility TEXT",
                               });
    migrator.registerMigration("v17_snoozes", {
                                                  "CREATE TABLE snoozes (\n"
                                                  "    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,\n"
                                                  "    gmail_thread_id TEXT NOT NULL,\n"
                                                  "    wake_at DATETIME NOT NULL,\n"
                                                  "    PRIMARY KEY (account_id, gmail_thread_id)\n"
                                                  ")",
                                              });
    // Listings and search order by the sort date, newest first, and stop after a page:
    // walking an index in that order reads only the rows shown, where the per-account
    // index above made every listing read and sort all of an account's messages. It
    // carries the account and row id, so the checks of rows that are skipped need no
    // table lookup. Opening a conversation looks its messages up by thread instead of
    // reading the account. A second, per-account sort-date index would speed up the
    // listings of small accounts but costs every sync write too much.
    migrator.registerMigration(
        "v18_sort_date_index",
        {
            "CREATE INDEX idx_messages_sort_date ON messages (COALESCE(internal_date, date), account_id, id)",
            "CREATE INDEX idx_messages_account_thread ON messages (account_id, gmail_thread_id)",
            // Without statistics the planner takes "account_id = ?" to match a handful of
            // rows and keeps the per-account index plus a sort. Measured statistics do not
            // help either: a sampled ANALYZE (analysis_limit) sees one account and reports
            // the same few rows, and a full one takes a noticeable time on a large store.
            // So the file carries fixed figures for the shape of every mail store (few
            // accounts, so an account holds a large share of the messages); only the
            // ratios matter, and they hold at any size. Nothing in the program runs
            // ANALYZE or PRAGMA optimize, which would replace them.
            "ANALYZE sqlite_schema",  // creates sqlite_stat1 when missing; system tables are skipped
            "DELETE FROM sqlite_stat1 WHERE tbl = 'messages'",
            "INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES\n"
            "    ('messages', 'sqlite_autoindex_messages_1', '100000 1'),\n"
            "    ('messages', 'sqlite_autoindex_messages_2', '100000 50000 1'),\n"
            "    ('messages', 'idx_messages_account_date', '100000 50000 1'),\n"
            "    ('messages', 'idx_messages_sort_date', '100000 1 1 1'),\n"
            "    ('messages', 'idx_messages_account_thread', '100000 50000 3')",
            // Loads the figures into this connection, so it plans with them at once.
            "ANALYZE sqlite_schema",
        });
    // Label listings and the local search at any store size.
    // - Each label link carries its message's sort date, so a label's newest messages
    //   are a walk of one index however few of the messages carry the label. Its planner
    //   figure says a label holds many links, so the inbox listings keep walking the
    //   messages by date rather than start from their (large) label.
    // - A trigram index over the folded search columns names the messages that can hold
    //   a term; the conditions of the search then decide on each. It keeps no copy of the
    //   text, no positions and no sizes (contentless, detail none, columnsize 0) to stay
    //   small, and is only ever added to: a changed message is added again and a removed
    //   one stays, which only names a few more messages to check. Its rowid is the
    //   message's rowid; the program never runs VACUUM, which could renumber those.
    migrator.registerMigration(
        "v19_search_index",
        {
            "ALTER TABLE message_labels ADD COLUMN sort_date TEXT",
            "UPDATE message_labels SET sort_date = (\n"
            "    SELECT COALESCE(m.internal_date, m.date) FROM messages m WHERE m.id = message_labels.message_id\n"
            ")",
            "CREATE INDEX idx_message_labels_label_date ON message_labels (label_id, sort_date, message_id)",
            // Links written without a date (the store always writes one) get it here.
            "CREATE TRIGGER message_labels_sort_date AFTER INSERT ON message_labels\n"
            "WHEN NEW.sort_date IS NULL BEGIN\n"
            "    UPDATE message_labels SET sort_date = (\n"
            "        SELECT COALESCE(m.internal_date, m.date) FROM messages m WHERE m.id = NEW.message_id\n"
            "    ) WHERE message_id = NEW.message_id AND label_id = NEW.label_id;\n"
            "END",
            "CREATE TRIGGER messages_sort_date AFTER UPDATE OF internal_date, date ON messages\n"
            "WHEN COALESCE(OLD.internal_date, OLD.date) IS NOT COALESCE(NEW.internal_date, NEW.date) BEGIN\n"
            "    UPDATE message_labels SET sort_date = COALESCE(NEW.internal_date, NEW.date)\n"
            "    WHERE message_id = NEW.id;\n"
            "END",
            "CREATE VIRTUAL TABLE message_search USING fts5(\n"
            "    subject, sender_name, sender_email, snippet,\n"
            "    tokenize = 'trigram case_sensitive 1', content = '', detail = none, columnsize = 0\n"
            ")",
            "INSERT INTO message_search (rowid, subject, sender_name, sender_email, snippet)\n" + indexedRows("messages m"),
            // One segment: later writes then merge small segments only, never the bulk.
            "INSERT INTO message_search (message_search) VALUES ('optimize')",
            // Merges its small segments less often, which the writes pay for.
            "INSERT INTO message_search (message_search, rank) VALUES ('automerge', 16)",
            // Written messages wait here and enter the index a few hundred at a time: the
            // index costs every transaction that writes it far more than a row here.
            "CREATE TABLE message_search_pending (message_rowid INTEGER PRIMARY KEY)",
            "CREATE TRIGGER messages_search_insert AFTER INSERT ON messages BEGIN\n" + queueForIndex + "END",
            // A sync rewrites every column; only changed text needs indexing again.
            "CREATE TRIGGER messages_search_update AFTER UPDATE OF subject, sender_name, sender_email, snippet\n"
            "ON messages\n"
            "WHEN OLD.subject IS NOT NEW.subject OR OLD.sender_name IS NOT NEW.sender_name\n"
            "  OR OLD.sender_email IS NOT NEW.sender_email OR OLD.snippet IS NOT NEW.snippet BEGIN\n" +
                queueForIndex + "END",
            "CREATE TRIGGER message_search_flush AFTER INSERT ON message_search_pending\n"
            "WHEN (SELECT count(*) FROM message_search_pending) >= 256 BEGIN\n"
            "    INSERT INTO message_search (rowid, subject, sender_name, sender_email, snippet)\n" +
                indexedRows("message_search_pending p JOIN messages m ON m.rowid = p.message_rowid") +
                ";\n"
                "    DELETE FROM message_search_pending;\n"
                "END",
            "DELETE FROM sqlite_stat1 WHERE tbl = 'message_labels'",
            "INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES\n"
            "    ('message_labels', 'idx_message_labels_label_date', '150000 50000 1 1')",
            "ANALYZE sqlite_schema",
        });
    // Writing the index costs each transaction that does it far more than a queued row:
    // the store's callers take the queue in after a batch (MessageStore::flushSearchIndex,
    // which a sync calls after its pages), so a single upsert only queues. The trigger now
    // only bounds the queue, which every search checks row by row.
    migrator.registerMigration(
        "v20_search_queue_bound",
        {
            "DROP TRIGGER message_search_flush",
            // The queue leads the join: ordered by the message rowid, the planner would
            // rather read every message than sort the few queued ones.
            "CREATE TRIGGER message_search_flush AFTER INSERT ON message_search_pending\n"
            "WHEN (SELECT count(*) FROM message_search_pending) >= 512 BEGIN\n"
            "    INSERT INTO message_search (rowid, subject, sender_name, sender_email, snippet)\n"
            "    SELECT m.rowid, nalvo_index_text(m.subject), nalvo_index_text(m.sender_name),\n"
            "           nalvo_index_text(m.sender_email), nalvo_index_text(m.snippet)\n"
            "    FROM message_search_pending p CROSS JOIN messages m ON m.rowid = p.message_rowid\n"
            "    ORDER BY p.message_rowid;\n"
            "    DELETE FROM message_search_pending;\n"
            "END",
            // The index merged a level's 16 segments in one go inside whichever write made
            // the 16th, which then took a few times longer than the others; the gradual
            // merges each write does keep up long before a level holds 64.
            "INSERT INTO message_search (message_search, rank) VALUES ('crisismerge', 64)",
        });
    return migrator;
}

}  // namespace nalvo::store
