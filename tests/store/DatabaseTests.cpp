#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <stop_token>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "StoreTestSupport.h"
#include "base/CancelledError.h"
#include "base/Folders.h"
#include "store/DatabaseError.h"
#include "support/LogCapture.h"
#include "store/Migrator.h"
#include "store/StoredValues.h"
#include "store/TextFolding.h"

namespace nalvo::store::test {
namespace {

struct ColumnShape {
    std::string name;
    std::string type;
    bool notNull;
    std::string defaultValue;  // "" when none
    // Counts from 1 within the primary key and is 0 for a column outside it. The two key columns
    // of message_labels therefore have 1 and 2.
    int primaryKeyPosition;

    friend bool operator==(const ColumnShape&, const ColumnShape&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print differing columns
// readably, so it has to stay in the namespace of ColumnShape.
std::ostream& operator<<(std::ostream& out, const ColumnShape& c) {
    return out << c.name << " " << c.type << (c.notNull ? " NOT NULL" : "") << " default[" << c.defaultValue
               << "] pk" << c.primaryKeyPosition;
}

// Keeps the order in which SQLite reports the columns, so comparing the vectors checks column
// order too. A table that does not exist yields an empty vector, not an error.
std::vector<ColumnShape> columnsOf(Connection& connection, const std::string& table) {
    std::vector<ColumnShape> columns;
    auto info = connection.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
    info.bindAll(table);
    while (info.step())
        columns.push_back({info.text(0), info.text(1), info.integer(2) != 0, info.optionalText(3).value_or(""),
                           static_cast<int>(info.integer(4))});
    return columns;
}

// "from->table.to" per foreign key, all expected to cascade on delete.
std::set<std::string> foreignKeysOf(Connection& connection, const std::string& table) {
    std::set<std::string> keys;
    // The action on delete comes before the one on update, so the key of messages reads
    // "account_id->accounts.id CASCADE NO ACTION". The first three names are keywords and need
    // their quotes.
    auto list = connection.prepare("SELECT \"from\", \"table\", \"to\", on_delete, on_update FROM pragma_foreign_key_list(?)");
    list.bindAll(table);
    while (list.step())
        keys.insert(list.text(0) + "->" + list.text(1) + "." + list.text(2) + " " + list.text(3) + " " + list.text(4));
    return keys;
}

// Column lists of the table's indexes: "u:" for unique ones, "i:" for plain ones.
std::set<std::string> indexesOf(Connection& connection, const std::string& table) {
    std::set<std::string> indexes;
    auto list = connection.prepare("SELECT name, \"unique\" FROM pragma_index_list(?)");
    list.bindAll(table);
    // Gathers the names first, so that the query for the columns of one index does not run in the
    // middle of the list query.
    std::vector<std::pair<std::string, bool>> found;
    while (list.step()) found.emplace_back(list.text(0), list.integer(1) != 0);
    for (const auto& [name, unique] : found) {
        std::string columns;
        // The order of columns decides what an index can serve, so they are joined by their
        // position in it.
        auto info = connection.prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
        info.bindAll(name);
        // An expression column has no name.
        while (info.step()) columns += (columns.empty() ? "" : ",") + info.optionalText(0).value_or("<expr>");
        // Indexes that SQLite makes for keys and unique constraints have generated, numbered
        // names, so the name is dropped and only the columns count, as in "u:email". Named indexes
        // keep theirs: "i:name=columns".
        std::string shown = name.rfind("sqlite_autoindex", 0) == 0 ? std::string() : name + "=";
        indexes.insert((unique ? "u:" : "i:") + shown + columns);
    }
    return indexes;
}

TEST(Database, FreshFileEndsAtTheFinalSchema) {
    StoreFixture fixture;
    // A second connection to the same file, so the checks see what was really stored.
    auto connection = fixture.side();

    std::set<std::string> tables;
    // The list must match completely, so a leftover helper table of some migration fails here as
    // well. sqlite_stat1 holds the planner's figures and appears once SQLite has analysed the
    // tables.
    auto master = connection->prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (master.step()) tables.insert(master.text(0));
    // message_search with its own tables and the queue in front of it: the search index.
    EXPECT_EQ(tables, (std::set<std::string>{"accounts", "messages", "labels", "message_labels", "message_bodies",
                                             "message_attachments", "google_contacts", "snoozes", "sqlite_stat1",
                                             "message_search", "message_search_config", "message_search_data",
                                             "message_search_idx", "message_search_pending",
                                             std::string(Migrator::bookkeepingTable)}));

    using C = ColumnShape;
    // A single TEXT key such as id is listed as nullable because SQLite implies NOT NULL only for
    // some primary keys, not for an ordinary TEXT one. The composite keys below declare it on
    // their columns.
    std::map<std::string, std::vector<ColumnShape>> expected = {
        {"accounts",
         {C{"id", "TEXT", false, "", 1}, C{"email", "TEXT", true, "", 0}, C{"display_name", "TEXT", false, "", 0},
          C{"color_name", "TEXT", true, "", 0}, C{"provider", "TEXT", true, "'gmail'", 0},
          C{"created_at", "TEXT", true, "", 0}, C{"last_sync_at", "TEXT", false, "", 0},
          C{"custom_name", "TEXT", false, "", 0}, C{"sort_order", "INTEGER", true, "0", 0},
          C{"gmail_signature_html", "TEXT", false, "", 0}, C{"local_signature_html", "TEXT", false, "", 0},
          C{"signature_fetched_at", "TEXT", false, "", 0}, C{"gmail_display_name", "TEXT", false, "", 0},
          C{"local_sending_name", "TEXT", false, "", 0}, C{"include_in_unified_inbox", "BOOLEAN", true, "1", 0},
          C{"inbox_history_id", "TEXT", false, "", 0}, C{"inbox_page_token", "TEXT", false, "", 0},
          C{"compose_font_family", "TEXT", false, "", 0}, C{"compose_font_size", "DOUBLE", false, "", 0},
          C{"google_contacts_enabled", "BOOLEAN", true, "0", 0},
          C{"google_contacts_fetched_at", "TEXT", false, "", 0},
          C{"signature_on_replies", "BOOLEAN", true, "0", 0}}},
        {"messages",
         {C{"id", "TEXT", false, "", 1}, C{"account_id", "TEXT", true, "", 0},
          C{"gmail_message_id", "TEXT", true, "", 0}, C{"gmail_thread_id", "TEXT", true, "", 0},
          C{"subject", "TEXT", true, "", 0}, C{"sender_name", "TEXT", false, "", 0},
          C{"sender_email", "TEXT", true, "", 0}, C{"snippet", "TEXT", true, "", 0}, C{"date", "TEXT", true, "", 0},
          C{"internal_date", "TEXT", false, "", 0}, C{"is_unread", "INTEGER", true, "0", 0},
          C{"is_starred", "INTEGER", true, "0", 0}, C{"has_attachments", "INTEGER", true, "0", 0},
          C{"last_fetched_at", "TEXT", true, "", 0}, C{"recipients_raw", "TEXT", false, "", 0}}},
        {"labels",
         {C{"id", "TEXT", false, "", 1}, C{"account_id", "TEXT", true, "", 0}, C{"gmail_label_id", "TEXT", true, "", 0},
          C{"name", "TEXT", true, "", 0}, C{"type", "TEXT", true, "", 0}, C{"color_background", "TEXT", false, "", 0},
          C{"color_text", "TEXT", false, "", 0}, C{"label_list_visibility", "TEXT", false, "", 0},
          C{"message_list_visibility", "TEXT", false, "", 0}}},
        {"message_labels",
         {C{"message_id", "TEXT", true, "", 1}, C{"label_id", "TEXT", true, "", 2},
          C{"sort_date", "TEXT", false, "", 0}}},
        {"message_bodies",
         {C{"message_id", "TEXT", false, "", 1}, C{"body_text", "TEXT", false, "", 0},
          C{"body_html", "TEXT", false, "", 0}, C{"fetched_at", "TEXT", true, "", 0},
          C{"expires_at", "TEXT", false, "", 0}, C{"to_raw", "TEXT", false, "", 0}, C{"cc_raw", "TEXT", false, "", 0},
          C{"body_html_resolved", "TEXT", false, "", 0}}},
        {"message_attachments",
         {C{"id", "TEXT", false, "", 1}, C{"message_id", "TEXT", true, "", 0},
          C{"gmail_attachment_id", "TEXT", true, "", 0}, C{"filename", "TEXT", true, "", 0},
          C{"mime_type", "TEXT", true, "", 0}, C{"size", "INTEGER", true, "0", 0},
          C{"content_id", "TEXT", false, "", 0}, C{"disposition", "TEXT", true, "", 0}}},
        {"google_contacts",
         {C{"account_id", "TEXT", true, "", 1}, C{"email", "TEXT", true, "", 2}, C{"name", "TEXT", true, "", 0}}},
        {"snoozes",
         {C{"account_id", "TEXT", true, "", 1}, C{"gmail_thread_id", "TEXT", true, "", 2},
          C{"wake_at", "DATETIME", true, "", 0}}},
    };
    for (const auto& [table, columns] : expected) {
        SCOPED_TRACE(table);
        EXPECT_EQ(columnsOf(*connection, table), columns);
    }

    const std::string cascade = " CASCADE NO ACTION";
    // These cascades carry a deletion through the tables. Removing an account reaches a message
    // body in two steps: accounts to messages, then messages to message_bodies.
    std::map<std::string, std::set<std::string>> keys = {
        {"accounts", {}},
        {"messages", {"account_id->accounts.id" + cascade}},
        {"labels", {"account_id->accounts.id" + cascade}},
        {"message_labels", {"message_id->messages.id" + cascade, "label_id->labels.id" + cascade}},
        {"message_bodies", {"message_id->messages.id" + cascade}},
        {"message_attachments", {"message_id->messages.id" + cascade}},
        {"google_contacts", {"account_id->accounts.id" + cascade}},
        {"snoozes", {"account_id->accounts.id" + cascade}},
    };
    for (const auto& [table, expectedKeys] : keys) {
        SCOPED_TRACE(table);
        EXPECT_EQ(foreignKeysOf(*connection, table), expectedKeys);
    }

    // Entries without a name come from primary keys and unique constraints, for example "u:id" and
    // "u:email" on accounts. In idx_messages_sort_date the first column is an expression, which
    // the helper shows as <expr>.
    std::map<std::string, std::set<std::string>> indexes = {
        {"accounts", {"u:id", "u:email"}},
        {"messages",
         {"u:id", "u:account_id,gmail_message_id", "i:idx_messages_account_date=account_id,internal_date",
          "i:idx_messages_sort_date=<expr>,account_id,id", "i:idx_messages_account_thread=account_id,gmail_thread_id"}},
        {"labels", {"u:id", "u:account_id,gmail_label_id"}},
        {"message_labels",
         {"u:message_id,label_id", "i:idx_message_labels_label_date=label_id,sort_date,message_id"}},
        {"message_bodies", {"u:message_id"}},
        {"message_attachments", {"u:id", "i:idx_message_attachments_message_id=message_id"}},
        {"google_contacts", {"u:account_id,email"}},
        {"snoozes", {"u:account_id,gmail_thread_id"}},
    };
    for (const auto& [table, expectedIndexes] : indexes) {
        SCOPED_TRACE(table);
        EXPECT_EQ(indexesOf(*connection, table), expectedIndexes);
    }

    std::vector<std::string> names;
    const Migrator migrator = makeMigrator();
    // The file must record the same names in the same order as the migrator lists them.
    for (const auto& migration : migrator.migrations()) names.push_back(migration.name);
    EXPECT_EQ(Migrator::appliedMigrations(*connection), names);
    // The count and some names are written out because files record the names. Renaming a step
    // would make it look as if it had never run on an existing file. Adding a step means changing
    // the number here and in the other upgrade tests.
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names.front(), "v1");
    EXPECT_EQ(names[16], "v17_snoozes");
    EXPECT_EQ(names[17], "v18_sort_date_index");
    EXPECT_EQ(names[18], "v19_search_index");
    EXPECT_EQ(names.back(), "v20_search_queue_bound");
}

TEST(Database, ConnectionRunsWithForeignKeysAndWriteAheadLog) {
    StoreFixture fixture;
    // Read through the database's own connection, because foreign_keys and synchronous are
    // settings of a connection and another one would show its own values.
    auto pragmas = fixture.db->write([](Connection& connection) {
        auto fk = connection.prepare("PRAGMA foreign_keys");
        fk.step();
        auto journal = connection.prepare("PRAGMA journal_mode");
        journal.step();
        auto sync = connection.prepare("PRAGMA synchronous");
        sync.step();
        return std::tuple(fk.integer(0), journal.text(0), sync.integer(0));
    });
    EXPECT_EQ(pragmas, std::tuple(std::int64_t{1}, std::string("wal"), std::int64_t{1}));  // 1 = NORMAL
}

TEST(Database, ReopeningRunsNoMigrationAndKeepsData) {
    nalvo::test::TempDir dir;
    auto account = makeAccount("a@example.com");
    {
        // The database closes at the end of this block, so the next one opens the file afresh and
        // does not share a connection.
        auto db = std::make_shared<Database>(dir / "nalvo.sqlite");
        AccountStore(db).upsertAccount(account);
    }
    auto db = std::make_shared<Database>(dir / "nalvo.sqlite");
    EXPECT_EQ(AccountStore(db).loadAccounts(), std::vector{account});
    Connection connection(dir / "nalvo.sqlite");
    // The same count as after the first opening: no step was recorded a second time.
    EXPECT_EQ(Migrator::appliedMigrations(connection).size(), 20u);
}

TEST(Database, FileAtTenthMigrationUpgradesAndLosesOnlyItsBodies) {
    nalvo::test::TempDir dir;
    const auto file = dir / "nalvo.sqlite";
    const UUID accountId = UUID::random();
    // Derived from the account and the Gmail id, so the message can be found again after the
    // upgrade without reading its id from the file.
    const UUID messageId = model::stableMessageID(accountId, "m1");
    {
        Connection old(file);
        // Runs the steps up to and including the named one; the count of 10 below confirms it.
        makeMigrator().migrate(old, "v10_inbox_history");
        // Plain SQL, because the stores expect the final schema. The statement may only name
        // columns that exist after the tenth step.
        old.prepare("INSERT INTO accounts (id, email, color_name, created_at, inbox_history_id) VALUES (?, ?, ?, ?, ?)")
            .bindAll(accountId, "old@example.com", "red", at(0), "777")
            .run();
        old.prepare(
               "INSERT INTO messages (id, account_id, gmail_message_id, gmail_thread_id, subject, sender_email, "
               "snippet, date, last_fetched_at) VALUES (?, ?, 'm1', 't1', 'Kept', 's@example.com', '', ?, ?)")
            .bindAll(messageId, accountId, at(1), at(2))
            .run();
        old.prepare("INSERT INTO message_bodies (message_id, body_text, fetched_at) VALUES (?, 'old body', ?)")
            .bindAll(messageId, at(3))
            .run();
        EXPECT_EQ(Migrator::appliedMigrations(old).size(), 10u);
    }
    auto db = std::make_shared<Database>(file);
    MessageStore messages(db);
    AccountStore accounts(db);

    auto message = messages.fetchMessage(messageId);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->subject, "Kept");
    // The stored body does not survive the upgrade, although its message does. Callers must cope
    // with a message whose body is absent.
    EXPECT_FALSE(messages.fetchBody(messageId));
    EXPECT_EQ(accounts.inboxSyncState(accountId), (InboxSyncState{"777", std::nullopt}));
    auto loaded = accounts.loadAccounts();
    ASSERT_EQ(loaded.size(), 1u);
    // The row was inserted without these two columns, so they show the column defaults: 1 for the
    // unified inbox and 0 for signatures on replies.
    EXPECT_TRUE(loaded[0].includeInUnifiedInbox);
    EXPECT_FALSE(loaded[0].signatureOnReplies);

    Connection connection(file);
    EXPECT_EQ(Migrator::appliedMigrations(connection).size(), 20u);
}

TEST(Database, FileAtSeventeenthMigrationGainsTheSortDateIndexesAndKeepsItsData) {
    nalvo::test::TempDir dir;
    const auto file = dir / "nalvo.sqlite";
    const UUID accountId = UUID::random();
    const UUID inboxId = UUID::random();
    const UUID spamId = UUID::random();
    // The times are out of order on purpose, and m3 at 200 lies between the other two. It would
    // turn up in the middle of the inbox list if the label were ignored.
    const std::vector<std::pair<std::string, std::int64_t>> stored = {{"m1", 100}, {"m2", 300}, {"m3", 200}};
    {
        Connection old(file);
        makeMigrator().migrate(old, "v17_snoozes");
        old.prepare("INSERT INTO accounts (id, email, color_name, created_at) VALUES (?, 'old@example.com', 'red', ?)")
            .bindAll(accountId, at(0))
            .run();
        for (const auto& [labelId, gmailLabelId] : {std::pair{inboxId, "INBOX"}, std::pair{spamId, "SPAM"}})
            old.prepare("INSERT INTO labels (id, account_id, gmail_label_id, name, type) VALUES (?, ?, ?, ?, 'system')")
                .bindAll(labelId, accountId, gmailLabelId, gmailLabelId)
                .run();
        for (const auto& [gmailId, seconds] : stored) {
            const UUID messageId = model::stableMessageID(accountId, gmailId);
            // The date column is the same for all three messages and internal_date holds the
            // distinguishing time, so an order taken from the wrong column would show.
            old.prepare(
                   "INSERT INTO messages (id, account_id, gmail_message_id, gmail_thread_id, subject, sender_email, "
                   "snippet, date, internal_date, last_fetched_at) VALUES (?, ?, ?, 't1', ?, 's@example.com', '', ?, "
                   "?, ?)")
                .bindAll(messageId, accountId, gmailId, "Subject " + gmailId, at(0), at(seconds), at(1000))
                .run();
            // The link is written without a sort date, as an older file would have it.
            old.prepare("INSERT INTO message_labels (message_id, label_id) VALUES (?, ?)")
                .bindAll(messageId, gmailId == "m3" ? spamId : inboxId)
                .run();
        }
        old.prepare("INSERT INTO message_bodies (message_id, body_text, fetched_at) VALUES (?, 'kept body', ?)")
            .bindAll(model::stableMessageID(accountId, "m1"), at(3))
            .run();
        // Wake times are stored in another text form than the other dates, hence the separate
        // conversion.
        old.prepare("INSERT INTO snoozes (account_id, gmail_thread_id, wake_at) VALUES (?, 't1', ?)")
            .bindAll(accountId, snoozeTimeText(at(5000)))
            .run();
    }
    auto db = std::make_shared<Database>(file);
    MessageStore messages(db);

    const MessageFilter inbox{model::MailboxSelection::account(accountId), std::nullopt};
    std::vector<std::string> listed;
    for (const auto& message : messages.fetchMessages(inbox, 200)) {
        listed.push_back(message.gmailMessageId);
        EXPECT_EQ(message.labelIds, std::vector<std::string>{"INBOX"});
    }
    // m2 at 300 comes before m1 at 100, and m3 is absent because it only has the SPAM label.
    EXPECT_EQ(listed, (std::vector<std::string>{"m2", "m1"}));
    // Here the body is kept, while the file from the tenth step lost it. The step that drops
    // bodies therefore lies between the eleventh and the seventeenth.
    auto body = messages.fetchBody(model::stableMessageID(accountId, "m1"));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->bodyText, "kept body");
    EXPECT_EQ(messages.allSnoozes(), (std::vector{MessageStore::Snooze{accountId, "t1", at(5000)}}));

    Connection connection(file);
    auto applied = Migrator::appliedMigrations(connection);
    ASSERT_EQ(applied.size(), 20u);
    EXPECT_EQ(applied[17], "v18_sort_date_index");
    auto indexes = indexesOf(connection, "messages");
    EXPECT_TRUE(indexes.contains("i:idx_messages_sort_date=<expr>,account_id,id"));
    EXPECT_TRUE(indexes.contains("i:idx_messages_account_thread=account_id,gmail_thread_id"));
    // The planner figures are in the file, so a later connection walks the new index too.
    const MessageFilter allInboxes{model::MailboxSelection(model::MailboxSelection::Kind::allInboxes),
                                   std::vector{accountId, UUID::random()}};
    // The search text includes the alias m from the listing query, so renaming that alias breaks
    // this check even if the plan is unchanged. Naming two accounts makes the filter span more
    // than one; the second one has no rows.
    EXPECT_NE(queryPlan(connection, *listingQuery(allInboxes, 200)).find("SCAN m USING INDEX idx_messages_sort_date"),
              std::string::npos);
}

// A file left at any earlier version upgrades with its messages in the label listings
// (which walk the links' copied dates) and in the search index.
TEST(Database, FileOfEveryEarlierVersionUpgradesIntoListingsAndSearch) {
    const Migrator migrator = makeMigrator();
    const UUID accountId = UUID::random();
    // The flag internalDate tells which column receives the seconds: internal_date when set,
    // otherwise date.
    struct Stored {
        const char* gmailId;
        const char* subject;
        std::int64_t seconds;
        bool internalDate;
        std::vector<const char*> labels;
    };
    // Built so that shortcuts fail: m2 is the newest but has no internal date, the insertion order
    // differs from the date order, and the ß in one subject can only be found through folding.
    const std::vector<Stored> stored = {
        {"m1", "Quarterly Invoice", 100, true, {"INBOX", "Label_1"}},
        {"m2", "Straße closed", 300, false, {"STARRED", "Label_1"}},
        {"m3", "Lunch", 200, true, {"Label_1", "STARRED"}},
    };
    // Stops one short of the last step, because a file at the newest version has nothing left to
    // upgrade. With 20 migrations this makes 19 files, each left at a different step.
    for (std::size_t version = 0; version + 1 < migrator.migrations().size(); ++version) {
        const std::string& name = migrator.migrations()[version].name;
        SCOPED_TRACE(name);
        nalvo::test::TempDir dir;
        const auto file = dir / "nalvo.sqlite";
        {
            Connection old(file);
            old.execute("PRAGMA synchronous = OFF");  // many files: no need to wait for the disk
            // The search index's migration fills it through the store's folding.
            ASSERT_EQ(registerFoldFunction(old.handle()), 0);
            // Leaves the file at this version. The rows below go in afterwards, so the migrations
            // still to come must carry them along.
            migrator.migrate(old, name);
            old.prepare("INSERT INTO accounts (id, email, color_name, created_at) VALUES (?, 'a@example.com', 'red', ?)")
                .bindAll(accountId, at(0))
                .run();
            // Label rows get new random ids for each file, and this map lets the links below find
            // them by Gmail id.
            std::map<std::string, UUID> labelRows;
            for (const char* gmailLabelId : {"INBOX", "STARRED", "Label_1"}) {
                labelRows[gmailLabelId] = UUID::random();
                old.prepare("INSERT INTO labels (id, account_id, gmail_label_id, name, type) VALUES (?, ?, ?, ?, 'user')")
                    .bindAll(labelRows[gmailLabelId], accountId, gmailLabelId, gmailLabelId)
                    .run();
            }
            for (const auto& message : stored) {
                const UUID messageId = model::stableMessageID(accountId, message.gmailId);
                // A message with an internal date gets the time 0 in the date column. Sorting by
                // date alone would then put m1 and m3 at the wrong end.
                old.prepare(
                       "INSERT INTO messages (id, account_id, gmail_message_id, gmail_thread_id, subject, sender_email, "
                       "snippet, date, internal_date, last_fetched_at) VALUES (?, ?, ?, 't', ?, 's@example.com', '', "
                       "?, ?, ?)")
                    .bindAll(messageId, accountId, message.gmailId, message.subject,
                             at(message.internalDate ? 0 : message.seconds),
                             message.internalDate ? std::optional(at(message.seconds)) : std::nullopt, at(1000))
                    .run();
                // The links carry no sort_date, so the order expected below depends on the
                // upgrade, or the insert itself, supplying the message's time.
                for (const char* label : message.labels)
                    old.prepare("INSERT INTO message_labels (message_id, label_id) VALUES (?, ?)")
                        .bindAll(messageId, labelRows[label])
                        .run();
            }
        }
        // Opening the file is what runs the remaining migrations; nothing else has to be called.
        auto db = std::make_shared<Database>(file);
        MessageStore messages(db);
        auto ids = [](const std::vector<model::MailMessage>& found) {
            std::vector<std::string> result;
            for (const auto& message : found) result.push_back(message.gmailMessageId);
            return result;
        };
        using Names = std::vector<std::string>;
        // The times 300, 200 and 100 give m2, m3, m1. For m2 this works only if the date column
        // steps in for the missing internal date.
        EXPECT_EQ(ids(messages.fetchMessages({model::MailboxSelection::label(accountId, "Label_1"), std::nullopt}, 200)),
                  (Names{"m2", "m3", "m1"}));
        EXPECT_EQ(ids(messages.fetchMessages(
                      {model::MailboxSelection(model::MailboxSelection::Kind::starred), std::nullopt}, 200)),
                  (Names{"m2", "m3"}));
        // Both the term and the stored text are folded: "invoice" finds "Invoice", and "STRASSE"
        // finds "Straße" because ß becomes ss.
        EXPECT_EQ(ids(messages.searchMessages({"invoice"}, 200)), Names{"m1"});
        EXPECT_EQ(ids(messages.searchMessages({"STRASSE"}, 200)), Names{"m2"});
        // A single letter has to match inside words as well. "Lunch" and "Quarterly Invoice"
        // contain a u and "Straße closed" has none; the newer m3 comes first.
        EXPECT_EQ(ids(messages.searchMessages({"u"}, 200)), (Names{"m3", "m1"}));
        // The upgraded index follows later writes.
        messages.deleteMessage(accountId, "m1");
        EXPECT_TRUE(messages.searchMessages({"invoice"}, 200).empty());
        Connection connection(file);
        EXPECT_EQ(Migrator::appliedMigrations(connection).size(), migrator.migrations().size());
    }
}

TEST(Database, EarlyMigrationsCopyNamesAndNumberAccounts) {
    nalvo::test::TempDir dir;
    const auto file = dir / "nalvo.sqlite";
    struct Row {
        const char* id;
        const char* email;
        std::optional<std::string> displayName;
        std::int64_t created;
    };
    // The two accounts created at the same moment are ordered by id text.
    const std::vector<Row> rows = {
        {"00000000-0000-4000-8000-00000000000C", "work@example.com", "Work", 30},
        {"00000000-0000-4000-8000-00000000000B", "blank@example.com", "   ", 10},
        {"00000000-0000-4000-8000-00000000000A", "none@example.com", std::nullopt, 10},
    };
    {
        Connection old(file);
        // Stops after the first step, so that the later ones have to derive the custom names and
        // the sort order from these rows.
        makeMigrator().migrate(old, "v1");
        for (const auto& row : rows)
            old.prepare("INSERT INTO accounts (id, email, display_name, color_name, created_at) VALUES (?, ?, ?, ?, ?)")
                .bindAll(row.id, row.email, row.displayName, "blue", at(row.created))
                .run();
    }
    auto db = std::make_shared<Database>(file);
    auto accounts = AccountStore(db).loadAccounts();
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[0].email, "none@example.com");
    EXPECT_EQ(accounts[0].sortOrder, 0);
    EXPECT_EQ(accounts[0].customName, std::nullopt);
    EXPECT_EQ(accounts[1].email, "blank@example.com");
    EXPECT_EQ(accounts[1].sortOrder, 1);
    // A display name of blanks counts as none and is not copied, just like a missing one. "Work"
    // below is copied as it stands.
    EXPECT_EQ(accounts[1].customName, std::nullopt);
    EXPECT_EQ(accounts[2].email, "work@example.com");
    EXPECT_EQ(accounts[2].sortOrder, 2);
    EXPECT_EQ(accounts[2].customName, "Work");
}

TEST(Database, FailedMigrationLeavesTheLastGoodVersion) {
    nalvo::test::TempDir dir;
    const auto file = dir / "nalvo.sqlite";
    {
        Connection old(file);
        makeMigrator().migrate(old, "v3_message_recipients");
        // v4 creates this table without IF NOT EXISTS, so it fails half-way.
        old.execute("CREATE TABLE message_attachments (stray TEXT)");
    }
    try {
        // The constructor runs the migrations, so their failure comes out of it and no Database
        // object exists afterwards.
        Database db(file);
        FAIL() << "opening should fail";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseError::Kind::cannotMigrate);
        // The text for the user is one fixed sentence, while the name of the failing step goes
        // into the detail. Changing the wording means changing this line.
        EXPECT_STREQ(error.what(), "The local mail database could not be upgraded to this version of Nalvo.");
        EXPECT_NE(error.detail().find("v4_attachments"), std::string::npos);
    }
    Connection connection(file);
    // The steps before the failure stay recorded, and the failed one must leave no trace. If its
    // column were found here, half a migration would have been kept and running it again could
    // clash with it.
    EXPECT_EQ(Migrator::appliedMigrations(connection).back(), "v3_message_recipients");
    auto columns = columnsOf(connection, "message_bodies");
    EXPECT_TRUE(std::none_of(columns.begin(), columns.end(),
                             [](const ColumnShape& c) { return c.name == "body_html_resolved"; }));
}

TEST(Database, UnusableFileIsAnErrorNotACrash) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas below captures anything.
        void (*prepare)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"folder at the path", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"garbage bytes",
         [](const std::filesystem::path& p) {
             std::ofstream out(p, std::ios::binary);
             // The bytes start with 11, 48, 85, whereas an SQLite file starts with the text
             // "SQLite format 3". The content is the same in every run.
             for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 37 + 11) % 256));
         }},
        {"missing parent folder", [](const std::filesystem::path&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nalvo::test::TempDir dir;
        // Nobody creates the folder "absent". Opening must report that and not make the folder,
        // which is left to sharedDatabase.
        auto file = std::string(c.name) == "missing parent folder" ? dir / "absent" / "nalvo.sqlite"
                                                                   : dir / "nalvo.sqlite";
        c.prepare(file);
        try {
            Database db(file);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test at once.
            ADD_FAILURE() << "opening should fail";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.kind(), DatabaseError::Kind::cannotOpen);
            // Three different causes give the same kind and the same fixed sentence, so what a
            // user reads does not depend on SQLite's own wording.
            EXPECT_EQ(std::string(error.what()), DatabaseError::sentence(DatabaseError::Kind::cannotOpen));
        }
    }
}

// A full disk is SQLite's SQLITE_FULL; the database's page limit produces the same
// error for real, without filling a disk.
TEST(Database, AFullDiskIsToldAsSuchAndLosesNothingWritten) {
    nalvo::test::TempDir dir;
    auto database = std::make_shared<Database>(dir.path() / "nalvo.sqlite");
    AccountStore accounts(database);
    MessageStore messages(database);
    const auto account = makeAccount("ann@example.com");
    accounts.upsertAccount(account);
    messages.upsertMessage(makeMessage(account.id, "m0"));
    // The page limit belongs to a connection and not to the file, so it has to be set through the
    // database whose writes should fail.
    database->write([](Connection& connection) {
        auto pages = connection.prepare("PRAGMA page_count");
        pages.step();
        const auto count = pages.integer(0);
        // Leaves room for two more pages. A file of 60 pages, for example, may grow to 62.
        connection.execute("PRAGMA max_page_count = " + std::to_string(count + 2));
    });

    // Has to exist before the failing write, or the line it looks for would already have gone by.
    nalvo::test::LogCapture logs;
    try {
        // The bound only keeps the test from running for ever. With 4000 characters per snippet
        // the spare pages are used up after a few messages.
        for (int i = 1; i < 10'000; ++i) {
            auto message = makeMessage(account.id, "m" + std::to_string(i));
            message.snippet = std::string(4000, 'x');
            messages.upsertMessage(message);
        }
        FAIL() << "the database never filled up";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.isDiskFull());
        // SQLite puts the primary code in the low byte of an extended one, so the mask makes the
        // comparison hold for both.
        EXPECT_EQ(error.sqliteCode() & 0xff, SQLITE_FULL);
        EXPECT_STREQ(error.what(), DatabaseError::kDiskFullSentence);
        // The sentence for the user must not contain SQLite's names; the technical reason is in
        // the detail.
        EXPECT_EQ(std::string(error.what()).find("SQLITE"), std::string::npos);
        EXPECT_NE(error.detail().find("full"), std::string::npos) << error.detail();
    }
    EXPECT_TRUE(logs.contains("disk full")) << "the detail stays in the log";
    // Builds the message a second time just to get its id. That works because the same account and
    // Gmail id give the same message id.
    EXPECT_TRUE(messages.fetchMessage(makeMessage(account.id, "m0").id)) << "earlier writes are kept";

    // A full disk takes precedence over the kind: even a failed migration then shows the disk
    // sentence. With another code, such as a broken constraint, the sentence of the kind is used.
    EXPECT_EQ(DatabaseError(DatabaseError::Kind::cannotMigrate, "disk I/O", SQLITE_FULL).what(),
              std::string(DatabaseError::kDiskFullSentence));
    EXPECT_EQ(DatabaseError(DatabaseError::Kind::failed, "constraint", SQLITE_CONSTRAINT_UNIQUE).what(),
              DatabaseError::sentence(DatabaseError::Kind::failed));
}

TEST(Database, SharedDatabaseCreatesItsFolder) {
    nalvo::test::TempDir dir;
    auto folders = Folders::under(dir.path());
    // Unlike the plain constructor, which reports a missing parent folder as an error, this call
    // prepares the folder of the database file itself.
    auto db = sharedDatabase(folders);
    EXPECT_EQ(db->file(), folders.databaseFile());
    EXPECT_TRUE(std::filesystem::exists(folders.databaseFile()));
}

TEST(Database, WriteRollsBackWhenItsBodyThrows) {
    StoreFixture fixture;
    auto account = fixture.addAccount("a@example.com");
    // The DELETE has already run when the exception is thrown, so the account found below proves
    // the rollback. The exception itself reaches the caller with its own type and is not turned
    // into a DatabaseError.
    EXPECT_THROW(fixture.db->write([&](Connection& connection) {
        connection.prepare("DELETE FROM accounts").run();
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(fixture.accounts.loadAccounts().size(), 1u);
    // The connection is usable afterwards.
    fixture.accounts.deleteAccount(account.id);
    // A transaction left open by the failed write would have got in the way of this deletion.
    EXPECT_TRUE(fixture.accounts.loadAccounts().empty());
}

TEST(Database, ReadRefusesStatementsThatWrite) {
    StoreFixture fixture;
    fixture.addAccount("a@example.com");
    // The body of a read receives the same Connection type as that of a write, so the compiler
    // cannot stop a writing statement. It must be refused when it runs.
    EXPECT_THROW(fixture.db->read([](Connection& connection) { connection.prepare("DELETE FROM accounts").run(); }),
                 DatabaseError);
    EXPECT_EQ(fixture.accounts.loadAccounts().size(), 1u);
}

TEST(Database, CallsFromManyThreadsAreSerialised) {
    StoreFixture fixture;
    auto account = fixture.addAccount("a@example.com");
    // The label has to be there before the threads start, since their messages are linked to it
    // and listed through it.
    fixture.messages.replaceLabels({makeLabel(account.id, "INBOX")}, account.id);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // other captures are references to objects that outlive the threads, which are joined
        // below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Ids run from m0-0 to m3-24, so no two threads write the same message. The
                // listing after each write mixes reads into the writes of the other threads.
                fixture.messages.upsertMessage(
                    makeMessage(account.id, "m" + std::to_string(t) + "-" + std::to_string(i), {"INBOX"}, i));
                fixture.messages.fetchMessages({model::MailboxSelection::account(account.id), std::nullopt}, 10);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads with 25 messages each make 100; a lost write would show as a smaller number.
    EXPECT_EQ(fixture.messages.gmailMessageIds(account.id).size(), 100u);
}

// A newer search stops an older one: a stop request ends a running statement soon, a
// stopped read that waited for the connection never starts, and the connection is fine
// afterwards.
TEST(Database, StoppedReadEndsItsStatementAndLeavesTheConnectionUsable) {
    StoreFixture fixture;
    auto account = fixture.addAccount("a@example.com");

    std::stop_source running;
    // Shared by two threads without a lock, hence atomic.
    std::atomic<bool> started{false};
    // Waits for the flag, so the stop request arrives when the read has already begun. The refusal
    // of a read that is stopped beforehand is tested separately below.
    std::thread stopper([&] {
        while (!started) std::this_thread::yield();
        running.request_stop();
    });
    EXPECT_THROW(fixture.db->read(running.get_token(),
                                  [&](Connection& connection) {
                                      // Counts for hours unless interrupted.
                                      auto endless = connection.prepare(
                                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                          "SELECT count(*) FROM n");
                                      // Must come before step(), which does not return until it is
                                      // interrupted. The request may therefore arrive just before
                                      // the statement starts, and the read has to end in that case
                                      // too.
                                      started = true;
                                      endless.step();
                                  }),
                 CancelledError);
    // The thread uses local variables by reference, so it has to end before they go.
    stopper.join();

    std::stop_source stopped;
    stopped.request_stop();
    bool ran = false;
    // The token is stopped before the call, so the body must not run at all; the flag shows
    // whether it did.
    EXPECT_THROW(fixture.db->read(stopped.get_token(), [&](Connection&) { ran = true; }), CancelledError);
    EXPECT_FALSE(ran);
    // A search takes the same token and reports the stop with the same exception, not with an
    // empty result.
    EXPECT_THROW(fixture.messages.searchMessages({"a"}, 200, stopped.get_token()), CancelledError);

    // Nothing of the stopped reads is left on the connection.
    fixture.messages.upsertMessage(makeMessage(account.id, "m1"));
    // A token that nobody has stopped must not change the outcome of a search.
    EXPECT_EQ(fixture.messages.searchMessages({"subject"}, 200, std::stop_source().get_token()).size(), 1u);
    EXPECT_EQ(fixture.db->read([](Connection& connection) {
        // Long enough for a leftover interruption from the stopped reads to strike; the full count
        // of 100000 shows that none did.
        auto count = connection.prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                                        "SELECT count(*) FROM n");
        count.step();
        return count.integer(0);
    }),
              100000);
}

TEST(StoredValues, DatesReadBackOnlyInTheirStoredForms) {
    const Instant withMillis = Instant::fromUnixMilliseconds(1740837909123);  // 2025-03-01T14:05:09.123Z
    struct Case {
        const char* text;
        std::optional<Instant> expected;
    };
    // Two forms are accepted, with and without milliseconds, both with T and Z. The form with a
    // blank belongs to snooze times and is refused here.
    const Case cases[] = {
        {"2025-03-01T14:05:09.123Z", withMillis},
        {"2025-03-01T14:05:09Z", Instant::fromUnixMilliseconds(1740837909000)},
        {"2025-03-01 14:05:09", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseStoredDate(std::optional<std::string>(c.text)), c.expected);
    }
    // A missing column value and an unreadable text give the same absent result.
    EXPECT_EQ(parseStoredDate(std::optional<std::string>()), std::nullopt);
    EXPECT_EQ(storedDateText(withMillis), "2025-03-01T14:05:09.123Z");
    // Below the millisecond is lost.
    EXPECT_EQ(parseStoredDate(std::string_view(storedDateText(withMillis + std::chrono::microseconds(456)))), withMillis);

    // Snooze times have a blank in place of the T and no Z. The two parsers refuse each other's
    // form, so a mix-up gives an absent value and not a wrong time.
    EXPECT_EQ(snoozeTimeText(withMillis), "2025-03-01 14:05:09.123");
    EXPECT_EQ(parseSnoozeTime("2025-03-01 14:05:09.123"), withMillis);
    EXPECT_EQ(parseSnoozeTime("2025-03-01T14:05:09.123Z"), std::nullopt);
}

TEST(TextFolding, FoldsUnicodeCaseBothWays) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Folding may change the length, as ß becomes ss. Accents stay, and a sigma at the end of a
    // word becomes the ordinary σ. A byte that is no valid UTF-8 turns into the replacement
    // character EF BF BD. The blank after the \xff escape also ends it; a letter b directly behind
    // would be read as another hex digit.
    const Case cases[] = {
        {"INVOICE Acme", "invoice acme"}, {"Ünïcode", "ünïcode"}, {"Straße", "strasse"},
        {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},           {"", ""},               {"bad \xff byte", "bad \xef\xbf\xbd byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(foldCase(c.input), c.expected);
    }
}

}  // namespace
}  // namespace nalvo::store::test
