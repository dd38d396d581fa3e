/*
 * Exercises the account store against a database that each test gets from its own StoreFixture.
 * Accounts are saved, loaded back and compared as whole values, so a column lost on either way
 * shows up as an inequality. Rows the store itself would not write come in through a second
 * connection, and raw counts check what the loader might hide. The last test fills the tables that
 * hang on an account and deletes one of two accounts to see how far the deletion reaches.
 */
#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/DatabaseError.h"

namespace nalvo::store::test {
namespace {

// Fills the optional members and moves the flags away from their column defaults, so that the
// round trip notices a column left out of the save or the load. A field added to the account
// belongs here too.
model::MailAccount fullAccount() {
    auto account = makeAccount("full@example.com", 5);
    account.displayName = "Full Name";
    account.customName = "Mine";
    account.lastSyncAt = at(100);
    account.sortOrder = 3;
    account.gmailSignatureHTML = "<b>sig</b>";
    account.localSignatureHTML = "<i>local</i>";
    account.signatureFetchedAt = at(50);
    account.gmailDisplayName = "Gmail Name";
    account.localSendingName = "Sender";
    // The column defaults to 1, so a save that forgot it would read back as true.
    account.includeInUnifiedInbox = false;
    account.composeFontFamily = "Serif";
    account.composeFontSize = 13.5;
    account.googleContactsEnabled = true;
    account.googleContactsFetchedAt = at(60);
    account.signatureOnReplies = true;
    return account;
}

TEST(AccountStore, EveryFieldRoundTrips) {
    StoreFixture fixture;
    EXPECT_TRUE(fixture.accounts.loadAccounts().empty());
    auto full = fullAccount();
    auto bare = makeAccount("bare@example.com", 1);
    fixture.accounts.upsertAccount(full);
    fixture.accounts.upsertAccount(bare);
    // bare was saved second but is expected first: the list follows the sort order, which is 3 for
    // full, and not the order of saving.
    EXPECT_EQ(fixture.accounts.loadAccounts(), (std::vector{bare, full}));
}

TEST(AccountStore, UpsertReplacesAllButCreationTimeAndSyncPosition) {
    StoreFixture fixture;
    auto account = fullAccount();
    fixture.accounts.upsertAccount(account);
    // The sync position is written by its own call, so the upsert that follows has to leave it
    // alone.
    fixture.accounts.saveInboxSyncState("12345", std::nullopt, account.id);

    // Reusing the id turns the second save into an update, while the address and the creation time
    // differ from the stored row.
    auto changed = makeAccount("renamed@example.com", 9'999);
    changed.id = account.id;  // lastSyncAt, names and signatures absent now
    fixture.accounts.upsertAccount(changed);

    auto loaded = fixture.accounts.loadAccounts();
    ASSERT_EQ(loaded.size(), 1u);
    // Members absent from the new value must be cleared in the row too. Only the creation time
    // comes from the first save: 5 stays and 9'999 is dropped.
    auto expected = changed;
    expected.createdAt = account.createdAt;
    EXPECT_EQ(loaded[0], expected);
    EXPECT_EQ(fixture.accounts.inboxSyncState(account.id), (InboxSyncState{"12345", std::nullopt}));
    // Counts in SQL because the loader skips rows it cannot read, which could hide a leftover one.
    EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM accounts"), 1);
}

TEST(AccountStore, SecondAccountWithTheSameAddressFailsAndChangesNothing) {
    StoreFixture fixture;
    auto first = fixture.addAccount("same@example.com");
    // The second account has an id of its own, so the clash is on the address. The store must
    // report it and not overwrite the first account.
    auto second = makeAccount("same@example.com");
    try {
        fixture.accounts.upsertAccount(second);
        FAIL() << "expected a constraint failure";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.isConstraintViolation());
        EXPECT_EQ(error.kind(), DatabaseError::Kind::failed);
    }
    EXPECT_EQ(fixture.accounts.loadAccounts(), std::vector{first});
}

TEST(AccountStore, ListOrderIsSortOrderThenCreationTime) {
    StoreFixture fixture;
    auto older = fixture.addAccount("older@example.com", 1);
    auto newer = fixture.addAccount("newer@example.com", 2);
    // Created before the other two, so creation time alone would put it first. The sort order 9
    // must move it to the end.
    auto third = fixture.addAccount("third@example.com", 0);
    // Same sort order: older first.
    fixture.accounts.updateSortOrder({{older.id, 5}, {newer.id, 5}, {third.id, 9}});
    auto loaded = fixture.accounts.loadAccounts();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].id, older.id);
    EXPECT_EQ(loaded[1].id, newer.id);
    EXPECT_EQ(loaded[2].id, third.id);
    EXPECT_EQ(loaded[2].sortOrder, 9);

    // An empty list of positions is accepted and leaves the order as it was.
    fixture.accounts.updateSortOrder({});
    EXPECT_EQ(fixture.accounts.loadAccounts(), loaded);
}

TEST(AccountStore, SyncPositionAndLastSync) {
    StoreFixture fixture;
    auto account = fixture.addAccount("a@example.com");
    // A known account without a saved position and an unknown account give the same answer, so
    // callers cannot tell them apart here.
    EXPECT_EQ(fixture.accounts.inboxSyncState(account.id), std::nullopt);
    EXPECT_EQ(fixture.accounts.inboxSyncState(UUID::random()), std::nullopt);

    fixture.accounts.saveInboxSyncState("99", std::string("page-2"), account.id);
    EXPECT_EQ(fixture.accounts.inboxSyncState(account.id), (InboxSyncState{"99", "page-2"}));

    fixture.accounts.updateLastSync(account.id, at(500));
    EXPECT_EQ(fixture.accounts.loadAccounts().at(0).lastSyncAt, at(500));
    // Rows that do not exist are no error.
    fixture.accounts.updateLastSync(UUID::random(), at(1));
    fixture.accounts.saveInboxSyncState("1", std::nullopt, UUID::random());
    fixture.accounts.deleteAccount(UUID::random());
}

TEST(AccountStore, RowsWithNullsAndUnreadableDatesLoadWithDefaults) {
    StoreFixture fixture;
    auto account = fixture.addAccount("a@example.com");
    {
        // A hand-made table without NOT NULL would hold such rows; here the columns get
        // values the stores never write.
        auto side = fixture.side();
        // Plain SQL on a second connection, since the store's own calls take instants and could
        // not write such texts.
        side->prepare("UPDATE accounts SET created_at = 'not a date', last_sync_at = 'nope' WHERE id = ?")
            .bindAll(account.id)
            .run();
        side->prepare(
                "INSERT INTO accounts (id, email, color_name, created_at) VALUES ('not-a-uuid', 'x@example.com', "
                "'red', ?)")
            .bindAll(at(0))
            .run();
    }
    // Taken before loading, because an unreadable creation date is replaced by the current time.
    // The loaded value can then be checked against a lower bound. An unreadable last sync simply
    // becomes absent.
    const Instant before = Instant::now();
    auto loaded = fixture.accounts.loadAccounts();
    ASSERT_EQ(loaded.size(), 1u);  // the row without a UUID is skipped
    EXPECT_EQ(loaded[0].id, account.id);
    EXPECT_GE(loaded[0].createdAt, before);
    EXPECT_EQ(loaded[0].lastSyncAt, std::nullopt);
}

TEST(AccountStore, DeletingAnAccountRemovesEverythingCachedForItOnly) {
    StoreFixture fixture;
    auto gone = fixture.addAccount("gone@example.com");
    auto kept = fixture.addAccount("kept@example.com");
    // Both accounts get one row in each table checked below. The label goes in before the message,
    // whose link refers to it.
    for (const auto& account : {gone, kept}) {
        fixture.messages.replaceLabels({makeLabel(account.id, "INBOX")}, account.id);
        auto message = makeMessage(account.id, "m1", {"INBOX"});
        fixture.messages.upsertMessage(message);
        fixture.messages.upsertBody({message.id, "body", {}, {}, {}, {}, at(0), {}});
        model::MailAttachment attachment;
        attachment.id = UUID::random();
        attachment.filename = "a.pdf";
        fixture.messages.replaceAttachments(message.id, {attachment});
        fixture.messages.upsertSnooze({account.id, "t1", at(10)});
        auto side = fixture.side();
        side->prepare("INSERT INTO google_contacts (account_id, email, name) VALUES (?, 'c@example.com', 'C')")
            .bindAll(account.id)
            .run();
    }
    fixture.accounts.deleteAccount(gone.id);

    // One row per table is the only right answer: 2 would mean that rows of the deleted account
    // stayed behind, 0 that the kept account lost its own.
    for (const char* table : {"messages", "labels", "message_labels", "message_bodies", "message_attachments",
                              "snoozes", "google_contacts", "accounts"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(fixture.count(std::string("SELECT COUNT(*) FROM ") + table), 1);
    }
    // The counts do not say whose rows are left, so this asks for the kept account by id.
    EXPECT_EQ(fixture.messages.gmailMessageIds(kept.id).size(), 1u);
}

}  // namespace
}  // namespace nalvo::store::test
