/*
 * Builds state objects over a temporary folder and checks what they hold right after construction,
 * before any task has run. Tests that need stored preferences or a blocked database path prepare
 * them before calling make(), because their effect is expected as soon as the object exists. Later
 * checks go through the object's parts, through the file on disk, or through counters attached to
 * a property, which see only the changes made after they are connected.
 */
#include "store/DatabaseError.h"
#include "sync/SyncService.h"

#include "AppStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

using testing::AppStateFixture;
using testing::ChangeCounter;

using Creation = AppStateFixture;

TEST_F(Creation, StartsWithTheInitialInterfaceStateAndTouchesNoNetwork) {
    AppState& state = make();

    EXPECT_TRUE(state.accountList().accounts.get().empty());
    EXPECT_FALSE(state.accountList().hasLoadedAccounts.get());
    EXPECT_EQ(state.mailboxList().mailboxSelection.get(),
              model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
    EXPECT_EQ(state.mailboxList().mailColumnFocus.get(), MailColumnFocus::sidebar);
    EXPECT_TRUE(state.mailboxList().messageListFocusShouldSelectRow.get());
    EXPECT_EQ(state.statusLine().statusMessage.get(), std::nullopt);
    EXPECT_FALSE(state.statusLine().statusIsError.get());
    EXPECT_EQ(state.search().searchPanelMode.get(), SearchPanelMode::search);
    EXPECT_EQ(state.sidebar().sidebarFocusToken.get(), 0);
    EXPECT_EQ(state.mailSync().backgroundRefreshTask.get(), std::nullopt);
    EXPECT_EQ(state.accountList().accountsStorageKey, "nalvo.connectedAccounts");

    // Offline and idle: no request, no task started, nothing posted.
    EXPECT_EQ(gmailServer.requestCount(), 0u);
    EXPECT_EQ(scheduler.liveTaskCount(), 0u);
    EXPECT_EQ(scheduler.runPending(), 0u);
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
    EXPECT_EQ(state.gmailClient().baseURL(), gmailServer.baseURL() + "/gmail/v1/users/me");
    // The sync service shares the base address and the two stores.
    EXPECT_EQ(state.syncService().gmail.baseURL(), state.gmailClient().baseURL());
}

// Writing an account and then reading both stores shows that the tables of each are in place,
// which the mere existence of the file would not.
TEST_F(Creation, OpensAndMigratesTheDatabaseForBothStores) {
    AppState& state = make();
    ASSERT_EQ(state.databaseError(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(folders.databaseFile()));

    model::MailAccount account;
    account.id = UUID::random();
    account.email = "me@example.com";
    account.colorName = "blue";
    state.accountStore().upsertAccount(account);
    EXPECT_EQ(state.accountStore().loadAccounts().size(), 1u);
    EXPECT_TRUE(state.messageStore().allSnoozes().empty());
}

TEST_F(Creation, AnUnopenableDatabaseIsReportedInTheStatusLine) {
    // A folder where the database file should be: SQLite cannot open it.
    std::filesystem::create_directories(folders.databaseFile());
    // Stored before make() so the test can tell a failed database apart from a failed start: the
    // delay of 5 must still arrive.
    writePreferences({{"nalvo.markReadDelay", 5}});

    AppState& state = make();

    ASSERT_TRUE(state.databaseError().has_value());
    EXPECT_EQ(state.statusLine().statusMessage.get(), store::DatabaseError::sentence(store::DatabaseError::Kind::cannotOpen));
    EXPECT_TRUE(state.statusLine().statusIsError.get());
    // The accessors throw instead of handing out a store that was never opened, so a caller that
    // reaches for one has to be ready for the error. The reload further down is such a caller and
    // must not let it escape.
    EXPECT_THROW(state.accountStore(), store::DatabaseError);
    EXPECT_THROW(state.messageStore(), store::DatabaseError);
    EXPECT_THROW(state.syncService(), store::DatabaseError);
    EXPECT_EQ(state.preferences().markReadDelay.get(), 5);  // preferences are read all the same

    // Operations that need the store fail quietly into the log instead of crashing.
    state.mailboxList().reloadMailbox();
    EXPECT_TRUE(state.mailboxList().messages.get().empty());
}

TEST_F(Creation, AssigningTheMailboxItHoldsNotifiesNobody) {
    AppState& state = make();
    ChangeCounter selection(state.mailboxList().mailboxSelection);

    // The selection already holds allInboxes from the start, so this assignment is equal and both
    // counters stay at zero. Only the later switch to starred is announced, once before and once
    // after the change.
    PropertyWriter::set(state.mailboxList().mailboxSelection,
                        model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
    EXPECT_EQ(selection.changed, 0);
    PropertyWriter::set(state.mailboxList().mailboxSelection,
                        model::MailboxSelection(model::MailboxSelection::Kind::starred));
    EXPECT_EQ(selection.willChange, 1);
    EXPECT_EQ(selection.changed, 1);
}

TEST_F(Creation, TokensAndCollectionEditsAlwaysNotify) {
    AppState& state = make();
    ChangeCounter focus(state.sidebar().sidebarFocusToken);
    ChangeCounter tokens(state.mailSync().inboxPageTokens);
    PropertyWriter::raise(state.sidebar().sidebarFocusToken);
    // Both edits put the same value under the same default-constructed key, so the second leaves
    // the map as it was. An edit in place is announced without comparing, hence two changes.
    PropertyWriter::modify(state.mailSync().inboxPageTokens, [](auto& pageTokens) { pageTokens[UUID()] = "p2"; });
    PropertyWriter::modify(state.mailSync().inboxPageTokens, [](auto& pageTokens) { pageTokens[UUID()] = "p2"; });
    EXPECT_EQ(focus.changed, 1);
    EXPECT_EQ(tokens.changed, 2);
}

TEST_F(Creation, AnInvalidStoredActiveProfileGivesNone) {
    writePreferences({{"nalvo.activeProfile", "Work"}});
    AppState& state = make();
    EXPECT_EQ(state.preferences().activeProfileID.get(), std::nullopt);
    // Read back from disk rather than from the state object, so a rewrite during loading would
    // show up here.
    EXPECT_EQ(storedPreferences()["nalvo.activeProfile"], "Work");  // left as it was
}

}  // namespace
}  // namespace nalvo::state
