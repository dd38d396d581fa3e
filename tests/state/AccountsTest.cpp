#include "AccountsFixture.h"

#include "store/MessageFilter.h"
#include "store/MessageStore.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace nalvo::state {
namespace {

// The helpers cachedMessages() and last() go through the fixture's state pointer, so make() has to
// run before them; addInboxMessage() needs only the server. Inside the tests a local reference
// named state hides that pointer.
class Accounts : public testing::AccountsFixture {
protected:
    // The subject doubles as the left part of the Message-ID, so subjects within one test should
    // differ and hold nothing that an id cannot, such as spaces.
    void addInboxMessage(const std::string& subject) {
        server.model().addMessage("From: a@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
                                      "@example.org>\r\n\r\nBody\r\n",
                                  test::GmailAddOptions{{"INBOX"}, std::nullopt, std::nullopt});
    }

    // Counts what the local store holds for the account, not what the server has, so it shows how
    // much a sync kept. The result is capped at 1000, far above the 60 messages of the largest
    // test here.
    std::size_t cachedMessages(const UUID& accountID) {
        return state->messageStore()
            .fetchMessages(store::MessageFilter{model::MailboxSelection::account(accountID), std::nullopt}, 1000)
            .size();
    }

    // Needs at least one listed account, since back() on an empty vector is undefined. It returns
    // a reference into the list, so take a copy if the list may change before the value is used.
    const model::MailAccount& last() const { return state->accountList().accounts.get().back(); }
};

// The new account's place and colour follow different rules, and the setup keeps them apart: the
// sort order is one above the largest in use, the colour goes by how many accounts there are.
TEST_F(Accounts, AddingStoresTheAccountLastWithTheNextColourAndSyncsIt) {
    addInboxMessage("welcome");
    // Sort orders with a gap; eight accounts, so the ninth colour is the first again.
    for (int i = 0; i < 8; ++i) storedAccount("user" + std::to_string(i) + "@example.com", i == 7 ? 12 : i);
    // The capitals show that the address is kept as Google gives it, and the blanks and line break
    // around the name show that it is trimmed.
    google.setUser({"Me@Example.com", "  Ada Lovelace \n"});
    AppState& state = make();
    state.accountList().reloadAccounts();

    run(state.accountList().addAccount(google.approvingBrowser()));

    ASSERT_EQ(state.accountList().accounts.get().size(), 9u);
    const auto added = last();
    EXPECT_EQ(added.email, "Me@Example.com");  // as Google wrote it
    EXPECT_EQ(added.colorName, "blue");
    // The largest stored order is 12, so the new one is 13; counting the eight accounts would have
    // given 8.
    EXPECT_EQ(added.sortOrder, 13);
    EXPECT_TRUE(added.lastSyncAt.has_value());
    EXPECT_TRUE(added.signatureFetchedAt.has_value());
    // Gmail has no sending name: the Google profile's, trimmed.
    EXPECT_EQ(added.gmailDisplayName, std::nullopt);
    EXPECT_EQ(added.displayName, "Ada Lovelace");
    // Read from the database, so the number is known to be stored and not only set in the list.
    EXPECT_EQ(storedRow(added.id)->sortOrder, 13);
    EXPECT_TRUE(tokens.loadTokens(added.id).has_value());
    // The message was on the server before the account was added, so finding it cached shows that
    // addAccount() finishes only after its first sync.
    EXPECT_EQ(cachedMessages(added.id), 1u);
    EXPECT_EQ(state.statusLine().statusMessage.get(), "Connected Me@Example.com");
    EXPECT_FALSE(state.statusLine().statusIsError.get());
    EXPECT_FALSE(state.mailSync().isSyncing.get());

    // The colour comes from the number of accounts, whatever the others use.
    state.accountList().removeAccount(state.accountList().accounts.get()[1]);
    // The first removal moves the later accounts up one place, so the same index now names another
    // account. Nine accounts become seven.
    state.accountList().removeAccount(state.accountList().accounts.get()[1]);
    google.setUser({"next@example.com", "Next"});
    run(state.accountList().addAccount(google.approvingBrowser()));
    EXPECT_EQ(last().colorName, "indigo");  // seven before it
    // The two removed accounts had the sort orders 1 and 2, so the largest is still 13 and the
    // next is 14. A gap lower down is not filled.
    EXPECT_EQ(last().sortOrder, 14);
}

TEST_F(Accounts, FailedAddsSayWhyAndLeaveNoTokensBehind) {
    const auto existing = storedAccount("ada@example.com", 0);
    AppState& state = make();
    state.accountList().reloadAccounts();
    // Taken after the existing account was stored, so whatever it already has in the token store
    // is part of the baseline that each failed add must return to.
    const auto itemsBefore = tokens.itemCount();

    // The same address in other letters is refused; nothing is stored for it.
    google.setUser({"ADA@example.com", "Ada"});
    // The stored address is in lower case and the signed-in one begins with ADA, so the add is
    // refused only if the comparison ignores letter case.
    run(state.accountList().addAccount(google.approvingBrowser()));
    EXPECT_EQ(state.statusLine().statusMessage.get(), "That Google account is already connected");
    EXPECT_TRUE(state.statusLine().statusIsError.get());
    EXPECT_EQ(tokens.itemCount(), itemsBefore);
    EXPECT_EQ(state.accountList().accounts.get().size(), 1u);

    // No browser to sign in with.
    run(state.accountList().addAccount({}));
    EXPECT_EQ(state.statusLine().statusMessage.get(), "No window available for sign-in");

    // The account cannot be stored: the tokens the sign-in saved go again.
    execSQL("CREATE TRIGGER refuse_new BEFORE INSERT ON accounts BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    // A new address gets past the duplicate check, so the add reaches the insert, which the
    // trigger aborts.
    google.setUser({"grace@example.com", "Grace"});
    run(state.accountList().addAccount(google.approvingBrowser()));
    EXPECT_TRUE(state.statusLine().statusIsError.get());
    EXPECT_EQ(state.accountList().accounts.get().size(), 1u);
    EXPECT_EQ(tokens.itemCount(), itemsBefore);
    EXPECT_FALSE(state.mailSync().isSyncing.get());
    // Compares the whole account, so a failed add may not alter any compared field of the one that
    // was there.
    EXPECT_EQ(state.accountList().accounts.get().front(), existing);
}

// A server error in the first sync is not a failed add: the row and tokens stay, so the user need
// not sign in again, but the status has to report the error instead of success.
TEST_F(Accounts, AFirstSyncThatFailsKeepsTheAccountWithoutConnectedMessage) {
    test::GmailFault down;
    down.status = 500;
    server.addFault(down);
    AppState& state = make();
    run(state.accountList().addAccount(google.approvingBrowser()));
    ASSERT_EQ(state.accountList().accounts.get().size(), 1u);
    EXPECT_TRUE(storedRow(last().id));
    EXPECT_TRUE(tokens.loadTokens(last().id).has_value());
    EXPECT_TRUE(state.statusLine().statusIsError.get());
    EXPECT_NE(state.statusLine().statusMessage.get(), "Connected ada@example.com");
    EXPECT_FALSE(state.mailSync().isSyncing.get());
}

// The first sync of a new account that fails part way keeps what had arrived, and the list
// shows it at once rather than an inbox not synced yet.
TEST_F(Accounts, WhatAFailedFirstSyncKeptIsListed) {
    for (int i = 0; i < 60; ++i) addInboxMessage("m" + std::to_string(i));
    server.model().addUserLabel("Receipts");
    // The path ends in a slash, as Gmail requests for a single message do and the listing of
    // messages does not. Labels and the listing therefore succeed, and the failure comes while
    // messages are being fetched.
    server.addFault({"GET", "/messages/", 30, test::GmailFaultAction::status, 500});
    AppState& state = make();
    run(state.accountList().addAccount(google.approvingBrowser()));
    ASSERT_EQ(state.accountList().accounts.get().size(), 1u);
    EXPECT_TRUE(state.statusLine().statusIsError.get());
    // The sync time stays empty although messages were kept, because the sync did not complete.
    EXPECT_FALSE(last().lastSyncAt.has_value());
    // A lower bound, as the test does not fix how many of the 60 messages are stored by the time
    // the sync stops.
    ASSERT_GE(cachedMessages(last().id), 20u);
    // Each message is a conversation of its own here, so rows and cached messages can be compared
    // one to one.
    EXPECT_EQ(state.mailboxList().threads.get().size(), cachedMessages(last().id));
    // The labels were read before the messages: their names are known to the rows.
    const auto labels = state.sidebar().labelsByAccount.get();
    // Must stop the test on failure, because at() below throws for a missing account.
    ASSERT_TRUE(labels.contains(last().id));
    EXPECT_TRUE(std::ranges::any_of(labels.at(last().id), [](const auto& l) { return l.name == "Receipts"; }));
}

TEST_F(Accounts, ReconnectingAcceptsOnlyTheAccountsOwnAddress) {
    // The last argument stores the account without tokens, which is why the reload lists it as
    // needing sign-in.
    const auto account = storedAccount("ada@example.com", 0, false);
    AppState& state = make();
    state.accountList().reloadAccounts();
    ASSERT_TRUE(state.accountList().accountIDsNeedingSignIn.get().contains(account.id));

    google.setUser({"grace@example.com", "Grace"});
    run(state.accountList().reconnectAccount(account, google.approvingBrowser()));
    EXPECT_EQ(state.statusLine().statusMessage.get(),
              "Could not reconnect: Signed in as grace@example.com, but this account is ada@example.com. Try again "
              "with the correct Google account.");
    EXPECT_TRUE(state.accountList().accountIDsNeedingSignIn.get().contains(account.id));
    // Signing in as someone else did succeed at Google, so this makes sure that the other user's
    // tokens were not saved under this account's id.
    EXPECT_FALSE(tokens.loadTokens(account.id).has_value());
    EXPECT_FALSE(state.mailSync().isSyncing.get());

    addInboxMessage("back");
    // The capitals differ from the stored address and are accepted all the same; the status then
    // names the address as stored, not as Google wrote it.
    google.setUser({"Ada@Example.com", "Ada"});
    run(state.accountList().reconnectAccount(account, google.approvingBrowser()));
    EXPECT_EQ(state.statusLine().statusMessage.get(), "Reconnected ada@example.com");
    EXPECT_FALSE(state.accountList().accountIDsNeedingSignIn.get().contains(account.id));
    EXPECT_TRUE(tokens.loadTokens(account.id).has_value());
    // The message was added after the failed attempt, so it can only have come from a sync that
    // the successful reconnect ran.
    EXPECT_EQ(cachedMessages(account.id), 1u);
}

TEST_F(Accounts, RemovingStopsItsSyncAndDeletesEverythingOfIt) {
    addInboxMessage("one");
    const auto kept = storedAccount("kept@example.com", 0);
    const auto gone = storedAccount("me@example.com", 1);
    AppState& state = make();
    state.accountList().reloadAccounts();
    run(state.mailSync().refresh());
    ASSERT_EQ(cachedMessages(gone.id), 1u);
    std::filesystem::create_directories(state.accountList().accountPicturePath(gone.id).parent_path());
    // The content is no image on purpose: an account counts as having a picture here without the
    // file being a valid one.
    std::ofstream(state.accountList().accountPicturePath(gone.id)) << "not even a PNG";
    state.accountList().reloadAccountPictures();
    EXPECT_TRUE(state.accountList().accountIDsWithPicture.get().contains(gone.id));
    // Entries for both accounts are put in by hand, so the removal can be seen to drop one and
    // leave the other.
    PropertyWriter::set(state.mailSync().mailboxCounts, {{gone.id, {}}, {kept.id, {}}});
    // Shows the mailbox of the account about to go, so the removal has to move the selection; it
    // ends at all inboxes.
    state.mailboxList().selectMailbox(model::MailboxSelection::account(gone.id));

    // Its next sync is under way when the user removes it.
    addInboxMessage("two");
    test::GmailFault hold;
    // A held request gets no answer until it is released, which keeps the sync in flight for as
    // long as the test needs.
    hold.action = test::GmailFaultAction::hold;
    server.addFault(hold);
    bool synced = false;
    // Spawned and not passed to run(), which would wait for a refresh that cannot end while its
    // requests are held.
    spawn(scheduler, state.mailSync().refresh(), [&](TaskOutcome<void>) { synced = true; });
    ASSERT_TRUE(runUntilOutside([&] { return server.inFlight() > 0; }));
    // Gives the refresh time to send whatever else it starts with, so that a late request is not
    // mistaken for one sent after the removal.
    scheduler.runUntilIdle(std::chrono::milliseconds(200));
    const auto requestsBefore = server.requests().size();
    state.accountList().removeAccount(state.accountList().accounts.get()[1]);
    // Stops further requests from being held; those already waiting still need releaseHeld().
    server.clearFaults();
    ASSERT_TRUE(scheduler.runUntil([&] {
        server.releaseHeld();
        return synced;
    }));
    scheduler.runUntilIdle();

    // The stopped sync asked Gmail for nothing more.
    EXPECT_EQ(server.requests().size(), requestsBefore);
    // Comparing the list with its own first element holds only when it has exactly one; the next
    // check says which.
    EXPECT_EQ(state.accountList().accounts.get(),
              std::vector<model::MailAccount>{state.accountList().accounts.get().front()});
    EXPECT_EQ(state.accountList().accounts.get().front().id, kept.id);
    EXPECT_FALSE(storedRow(gone.id));
    EXPECT_EQ(cachedMessages(gone.id), 0u);
    EXPECT_FALSE(tokens.loadTokens(gone.id).has_value());
    EXPECT_FALSE(std::filesystem::exists(state.accountList().accountPicturePath(gone.id)));
    EXPECT_FALSE(state.accountList().accountIDsWithPicture.get().contains(gone.id));
    EXPECT_FALSE(state.mailSync().mailboxCounts.get().contains(gone.id));
    EXPECT_TRUE(state.mailSync().mailboxCounts.get().contains(kept.id));
    EXPECT_EQ(state.mailboxList().mailboxSelection.get(),
              model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
    EXPECT_FALSE(state.mailSync().inboxSyncTasks.get().contains(gone.id));
    EXPECT_EQ(state.statusLine().statusMessage.get(), "Removed me@example.com");
    EXPECT_FALSE(state.statusLine().statusIsError.get());
    EXPECT_FALSE(state.mailSync().isSyncing.get());
    // The text stays: it was not shown as a passing status.
    scheduler.advance(std::chrono::seconds(6));
    EXPECT_EQ(state.statusLine().statusMessage.get(), "Removed me@example.com");
}

// Gmail's metadata answer names no parts, so it cannot tell attachments: a row has its
// paperclip from its first listing all the same, after the first sync, for mail that
// arrives later, and after the account was removed and added again. Only the messages
// whose top type could hold an attachment cost a request for their parts.
TEST_F(Accounts, EveryRowWithAttachmentsHasItsPaperclipFromItsFirstListing) {
    // Wraps a text part and the given parts in one multipart/mixed message. Each part has to open
    // with its own "--b" line and end in a line break, because the closing "--b--" follows
    // directly; that also lets pdf + png be joined as they are.
    const auto mixed = [](const std::string& subject, const std::string& parts) {
        return "From: a@example.org\r\nTo: me@example.com\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
               "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
               "--b\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n" + parts + "--b--\r\n";
    };
    const std::string pdf = "--b\r\nContent-Type: application/pdf; name=\"r.pdf\"\r\nContent-Disposition: attachment; "
                            "filename=\"r.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n";
    const std::string png = "--b\r\nContent-Type: image/png; name=\"p.png\"\r\nContent-Disposition: attachment; "
                            "filename=\"p.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n";
    // A multipart message without an attachment: its image is inline and is referred to by the
    // HTML through its Content-ID. Its type alone cannot rule an attachment out, so it costs a
    // request for its parts but gets no paperclip.
    const std::string related =
        "From: a@example.org\r\nSubject: inline-only\r\nMessage-ID: <inline-only@example.org>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n"
        "<img src=\"cid:logo\">\r\n--b\r\nContent-Type: image/png\r\nContent-ID: <logo>\r\n"
        "Content-Disposition: inline\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--b--\r\n";
    const test::GmailAddOptions inbox{{"INBOX"}, std::nullopt, std::nullopt};
    server.model().addMessage(mixed("report", pdf), inbox);
    server.model().addMessage(mixed("pictures", pdf + png), inbox);
    server.model().addMessage(related, inbox);
    addInboxMessage("plain");
    google.setUser({"me@example.com", "Me"});
    AppState& state = make();

    // Maps each visible row's subject to its paperclip, so subjects must be unique or rows would
    // fall together. Comparing whole maps also catches missing and surplus rows.
    const auto paperclips = [&] {
        std::map<std::string, bool> shown;
        for (const auto& thread : state.mailboxList().visibleThreads())
            shown[thread.messages.front().subject] = thread.messages.front().hasAttachments;
        return shown;
    };
    // Counts the requests for a single message in Gmail's "full" format. The count covers the
    // whole test, so the expected values add up: 3 after the first sync, 4 once "arrived" is in,
    // and still 4 after the label change.
    const auto partRequests = [&] {
        return std::ranges::count_if(server.requests(), [](const auto& request) {
            const auto formats = request.queryValues("format");
            return request.path.find("/messages/") != std::string::npos && !formats.empty() && formats[0] == "full";
        });
    };
    std::map<std::string, bool> expected{{"report", true}, {"pictures", true}, {"inline-only", false}, {"plain", false}};

    run(state.accountList().addAccount(google.approvingBrowser()));
    EXPECT_EQ(paperclips(), expected) << "first sync";
    // The mixed and the related message; the plain one tells it by its type.
    EXPECT_EQ(partRequests(), 3);

    server.model().addMessage(mixed("arrived", pdf + png), inbox);
    run(state.mailSync().refresh());
    expected["arrived"] = true;
    EXPECT_EQ(paperclips(), expected) << "mail delivered later";
    EXPECT_EQ(partRequests(), 4);
    // A later sync of stored messages asks for no parts again.
    server.model().modifyLabels(server.model().listMessages({"INBOX"}, "", false).front().ref.id, {"STARRED"}, {});
    // The new star gives this sync a stored message to update, so an unchanged count does not come
    // from having had nothing to do.
    run(state.mailSync().refresh());
    EXPECT_EQ(partRequests(), 4);
    EXPECT_EQ(paperclips(), expected) << "after a change of labels";

    state.accountList().removeAccount(state.accountList().accounts.get().front());
    // With the list empty, the paperclips checked below cannot be left over from before the
    // removal.
    ASSERT_TRUE(state.mailboxList().visibleThreads().empty());
    run(state.accountList().addAccount(google.approvingBrowser()));
    EXPECT_EQ(paperclips(), expected) << "the account added again";
}

// A token store that refuses the deletion does not hold up the removal: the account leaves the
// list and the database, and the status tells the user what was left behind.
TEST_F(Accounts, ATokenDeletionThatFailsIsReported) {
    const auto account = storedAccount("ada@example.com", 0);
    AppState& state = make();
    state.accountList().reloadAccounts();
    tokens.failRemovals = true;
    state.accountList().removeAccount(account);
    EXPECT_TRUE(state.accountList().accounts.get().empty());
    EXPECT_FALSE(storedRow(account.id));
    EXPECT_TRUE(state.statusLine().statusIsError.get());
    ASSERT_TRUE(state.statusLine().statusMessage.get());
    // Only the start is compared, since the reason after the colon comes from the failed deletion.
    // The check above makes the dereference valid.
    EXPECT_TRUE(state.statusLine().statusMessage.get()->starts_with(
        "Removed ada@example.com, but its sign-in could not be deleted from the keyring: "))
        << *state.statusLine().statusMessage.get();
}

TEST_F(Accounts, ReorderingRenumbersAllInOneTransaction) {
    const auto a = storedAccount("a@example.com", 0);
    const auto b = storedAccount("b@example.com", 4);
    const auto c = storedAccount("c@example.com", 9);
    AppState& state = make();
    state.accountList().reloadAccounts();

    // Moves the account at index 2 to the front, so a, b, c becomes c, a, b, and the sort orders
    // 0, 4, 9 are replaced by 0, 1, 2 without gaps.
    state.accountList().moveAccounts({2}, 0);
    const std::vector<UUID> order = {c.id, a.id, b.id};
    std::vector<UUID> shown;
    std::vector<UUID> stored;
    for (const auto& account : state.accountList().accounts.get()) shown.push_back(account.id);
    for (const auto& account : accountStore().loadAccounts()) stored.push_back(account.id);
    EXPECT_EQ(shown, order);
    EXPECT_EQ(stored, order);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(state.accountList().accounts.get()[i].sortOrder, static_cast<std::int64_t>(i));

    // One refused row leaves the whole stored order as it was.
    execSQL("CREATE TRIGGER refuse_b BEFORE UPDATE OF sort_order ON accounts WHEN NEW.email = 'b@example.com' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The target 3 is one past the last index, which would put c at the end and give a, b, c. That
    // changes b from 2 to 1, so the trigger aborts, and the new numbers of the other rows must be
    // rolled back with it.
    state.accountList().moveAccounts({0}, 3);
    stored.clear();
    for (const auto& account : accountStore().loadAccounts()) stored.push_back(account.id);
    EXPECT_EQ(stored, order);
}

TEST_F(Accounts, EditsTrimAndStoreTheLocalSettings) {
    const auto account = storedAccount("a@example.com", 0);
    AppState& state = make();
    state.accountList().reloadAccounts();
    // A name of blanks only is stored as no name at all, not as an empty one; the same holds for
    // the sending name below.
    state.accountList().updateAccount(account.id, "   ", "red", false);
    // Only the outer blanks and line breaks go; the markup stays as it is.
    state.accountList().setLocalSignature(account.id, std::string(" \n <b>Me</b>\n"));
    state.accountList().setLocalSendingName(account.id, std::string("\n \t"));
    state.accountList().setComposeFont(account.id, std::string("Serif"), 15.0);
    state.accountList().setSignatureOnReplies(account.id, true);
    state.accountList().updateAccount(UUID::random(), "x", "x", true);  // unknown: nothing

    const auto row = storedRow(account.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->customName, std::nullopt);
    EXPECT_EQ(row->colorName, "red");
    EXPECT_FALSE(row->includeInUnifiedInbox);
    EXPECT_EQ(row->localSignatureHTML, "<b>Me</b>");
    EXPECT_EQ(row->localSendingName, std::nullopt);
    EXPECT_EQ(row->composeFontFamily, "Serif");
    EXPECT_EQ(row->composeFontSize, 15.0);
    EXPECT_TRUE(row->signatureOnReplies);
    // The list must equal the stored row in full, which also shows that the edit with the unknown
    // id added no account.
    EXPECT_EQ(state.accountList().accounts.get(), std::vector<model::MailAccount>{*row});
}

}  // namespace
}  // namespace nalvo::state
