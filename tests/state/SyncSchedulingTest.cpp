#include "SyncStateFixture.h"

#include "base/Sleep.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nalvo::state {
namespace {

using namespace std::chrono_literals;
using model::MailAccount;
using model::MailboxSelection;
using sync::MailboxSyncResult;
using testing::SyncStateFixture;

using SyncScheduling = SyncStateFixture;

// Launch: the loop's first pass and the user's refresh overlap; the gate turns them into
// one sync per account.
TEST_F(SyncScheduling, StartUpSyncsEveryAccountOnceThoughLoopAndRefreshOverlap) {
    make();
    addInbox(5);
    const std::vector<MailAccount> accounts = {addAccount("a@example.com"), addAccount("b@example.com"),
                                               addAccount("c@example.com")};

    state->mailSync().startBackgroundRefresh();
    run(state->mailSync().refresh());
    ASSERT_TRUE(scheduler.runUntil([&] { return state->mailSync().inboxSyncTasks.get().empty(); }));
    scheduler.runUntilIdle();

    EXPECT_EQ(requests("GET", "/profile"), 3u);  // one full sync per account
    for (const MailAccount& account : accounts) {
        SCOPED_TRACE(account.email);
        EXPECT_TRUE(current(account).lastSyncAt.has_value());
        EXPECT_EQ(cachedInbox(account), 5u);
        EXPECT_EQ(logLines("inbox sync " + tagOf(account) + ": started"), 1u);
        EXPECT_EQ(logLines("inbox sync " + tagOf(account) + ": joined running sync"), 1u);
        EXPECT_EQ(logLines("inbox sync " + tagOf(account) + ": finished"), 1u);
    }
    EXPECT_TRUE(state->mailSync().lastSyncedAt.get().has_value());
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Synced 3 accounts");
    EXPECT_FALSE(state->mailSync().isSyncing.get());
    EXPECT_EQ(state->mailboxList().messages.get().size(), 5u * 3);  // All Inboxes over the three accounts

    // Calling it again leaves one loop and one become-active connection.
    const auto firstLoop = state->mailSync().backgroundRefreshTask.get();
    state->mailSync().startBackgroundRefresh();
    EXPECT_TRUE(firstLoop->isCancelled());
    EXPECT_NE(state->mailSync().backgroundRefreshTask.get(), firstLoop);
}

// The loop syncs at once, then every 60 seconds of the scheduler's clock; an idle
// incremental pass asks Gmail only for its history.
TEST_F(SyncScheduling, TheLoopTicksEverySixtySecondsOnTheSchedulersClock) {
    make();
    addInbox(3);
    const MailAccount account = addAccount("a@example.com");

    state->mailSync().startBackgroundRefresh();
    ASSERT_TRUE(scheduler.runUntil([&] { return state->mailSync().lastSyncedAt.get().has_value(); }));
    scheduler.runUntilIdle();
    const Instant firstPass = *state->mailSync().lastSyncedAt.get();
    server.clearRequests();

    const std::string arrived = addInbox(1).front();
    scheduler.advance(59s);
    scheduler.runUntilIdle();
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_EQ(cachedInbox(account), 3u);

    scheduler.advance(1s);
    ASSERT_TRUE(scheduler.runUntil(
        [&] { return cachedInbox(account) == 4u && *state->mailSync().lastSyncedAt.get() > firstPass; }));
    EXPECT_EQ(requests("GET", "/profile"), 0u);
    EXPECT_GE(requests("GET", "/history"), 1u);
    (void)arrived;

    // Nothing new: the next tick costs one history request and nothing else.
    scheduler.runUntilIdle();
    server.clearRequests();
    scheduler.advance(60s);
    ASSERT_TRUE(scheduler.runUntil([&] { return server.requests().size() >= 1; }));
    scheduler.runUntilIdle();
    EXPECT_EQ(server.requests().size(), 1u);
}

// The second of three accounts fails: the first is applied, the third waits, and the
// failure leaves no trace but the gate's log line.
TEST_F(SyncScheduling, AFailingAccountEndsThePassSilentlyAndTheNextPassStartsOver) {
    make();
    addInbox(205);
    const MailAccount first = addAccount("a@example.com");
    const MailAccount second = addAccount("b@example.com");
    const MailAccount third = addAccount("c@example.com");
    revoked.insert(second.id);
    testing::ChangeCounter busy(state->mailSync().isSyncing);
    testing::ChangeCounter listed(state->mailboxList().messages);

    state->mailSync().startBackgroundRefresh();
    ASSERT_TRUE(scheduler.runUntil([&] { return logs.contains("inbox sync " + tagOf(second) + ": failed: "); }));
    scheduler.runUntilIdle();

    EXPECT_TRUE(current(first).lastSyncAt.has_value());
    EXPECT_TRUE(state->mailSync().inboxPageTokens.get().contains(first.id));  // 205 > 200: an older page exists
    EXPECT_FALSE(current(second).lastSyncAt.has_value());
    EXPECT_FALSE(current(third).lastSyncAt.has_value());
    EXPECT_EQ(cachedInbox(third), 0u);
    EXPECT_EQ(state->mailSync().lastSyncedAt.get(), std::nullopt);
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);
    EXPECT_EQ(busy.changed, 0);
    EXPECT_EQ(listed.changed, 0);
    EXPECT_TRUE(state->mailSync().inboxSyncTasks.get().empty());

    // While it keeps failing, becoming active tries again every time.
    server.clearRequests();
    state->mailSync().signalDidBecomeActive.emit();
    ASSERT_TRUE(scheduler.runUntil([&] { return logLines("inbox sync " + tagOf(second) + ": started") == 2; }));
    scheduler.runUntilIdle();
    EXPECT_FALSE(current(third).lastSyncAt.has_value());

    // Signed in again: the next tick starts from the first account and reaches the third.
    revoked.clear();
    scheduler.advance(60s);
    ASSERT_TRUE(scheduler.runUntil([&] { return state->mailSync().lastSyncedAt.get().has_value(); }));
    EXPECT_TRUE(current(second).lastSyncAt.has_value());
    EXPECT_TRUE(current(third).lastSyncAt.has_value());
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);
}

Task<void> collect(AppState& state, MailAccount account, std::optional<MailboxSyncResult>& result,
                   std::exception_ptr& error, int& done) {
    try {
        result = co_await state.mailSync().syncAccountInbox(std::move(account));
    } catch (...) {
        error = std::current_exception();
    }
    ++done;
}

// Two callers of the gate while a sync runs: one network sync, one result (or one error).
TEST_F(SyncScheduling, TwoCallersForOneAccountShareOneSync) {
    make();
    addInbox(4);
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "succeeding");
        logs.clear();
        server.clearRequests();
        const MailAccount account = addAccount(fails ? "f@example.com" : "s@example.com");
        if (fails) revoked.insert(account.id);

        std::optional<MailboxSyncResult> results[2];
        std::exception_ptr errors[2];
        int done = 0;
        spawn(scheduler, collect(*state, account, results[0], errors[0], done));
        spawn(scheduler, collect(*state, account, results[1], errors[1], done));
        EXPECT_EQ(state->mailSync().inboxSyncTasks.get().size(), 1u);
        ASSERT_TRUE(scheduler.runUntil([&] { return done == 2; }));

        EXPECT_EQ(requests("GET", "/profile"), 1u);
        EXPECT_EQ(logLines("inbox sync " + tagOf(account) + ": started"), 1u);
        EXPECT_EQ(logLines("inbox sync " + tagOf(account) + ": joined running sync"), 1u);
        EXPECT_EQ(logLines("inbox sync " + tagOf(account) + ": finished"), fails ? 0u : 1u);
        EXPECT_EQ(logs.contains("inbox sync " + tagOf(account) + ": failed: Gmail API error 401"), fails);
        EXPECT_TRUE(state->mailSync().inboxSyncTasks.get().empty());
        if (fails) {
            ASSERT_TRUE(errors[0] && errors[1]);
            EXPECT_EQ(errors[0], errors[1]);  // the very same error
        } else {
            ASSERT_TRUE(results[0] && results[1]);
            EXPECT_EQ(*results[0], *results[1]);
            EXPECT_TRUE(results[0]->account.lastSyncAt.has_value());
        }
    }
}

// A caller that is cancelled while it waits leaves no finished sync behind in the gate.
TEST_F(SyncScheduling, ACancelledStarterDoesNotLeaveTheGateStuck) {
    make();
    addInbox(2);
    const MailAccount account = addAccount("a@example.com");
    server.addFault({.method = "GET", .pathPrefix = "/profile", .nth = 1, .action = test::GmailFaultAction::hold});

    std::optional<MailboxSyncResult> result;
    std::exception_ptr error;
    int done = 0;
    TaskHandle starter = spawn(scheduler, collect(*state, account, result, error, done));
    // The held answer posts nothing, so wait in short rounds.
    const auto held = [&] { return server.inFlight() == 1; };
    for (int round = 0; round < 200 && !held(); ++round) scheduler.runUntil(held, std::chrono::milliseconds(50));
    ASSERT_TRUE(held());
    starter.cancel();
    ASSERT_TRUE(scheduler.runUntil([&] { return done == 1; }));
    EXPECT_FALSE(state->mailSync().inboxSyncTasks.get().empty());  // the sync itself goes on

    server.releaseHeld();
    ASSERT_TRUE(scheduler.runUntil([&] { return state->mailSync().inboxSyncTasks.get().empty(); }));
    run([](AppState& s, MailAccount a) -> Task<void> { co_await s.mailSync().syncAccountInbox(a); }(*state, account));
    EXPECT_EQ(requests("GET", "/profile"), 1u);  // the second sync follows the history
    EXPECT_GE(requests("GET", "/history"), 1u);
}

// Becoming active syncs only when the last complete sync is 30 seconds old or older.
TEST_F(SyncScheduling, BecomingActiveSyncsOnlyWhenTheLastSyncIsStale) {
    make();
    addInbox(1);
    addAccount("a@example.com");
    const auto now = [&] {
        return Instant(std::chrono::time_point_cast<Instant::Duration>(scheduler.clock().wallNow()));
    };
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> age;  // none: never synced
        bool syncs;
    };
    const Case cases[] = {
        {"never synced", std::nullopt, true},
        {"29 seconds", 29s, false},
        {"30 seconds", 30s, true},
        {"in the future", -10s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scheduler.runUntilIdle();
        server.clearRequests();
        const std::optional<Instant> last = c.age ? std::optional(now() - *c.age) : std::nullopt;
        PropertyWriter::set(state->mailSync().lastSyncedAt, last);
        state->mailSync().handleDidBecomeActive();
        ASSERT_TRUE(scheduler.runUntilIdle());
        EXPECT_EQ(server.requests().size() > 0, c.syncs);
        EXPECT_EQ(state->mailSync().lastSyncedAt.get() != last, c.syncs);
    }
}

// No accounts: a pass does nothing at all; accounts that all need sign-in: no sync, but the
// visible state is rebuilt and the pass counts as complete.
TEST_F(SyncScheduling, PassesWithoutSignedInAccounts) {
    make();
    run(state->mailSync().syncAllInboxes());
    EXPECT_EQ(state->mailSync().lastSyncedAt.get(), std::nullopt);

    const MailAccount account = addAccount("a@example.com");
    PropertyWriter::set(state->accountList().accountIDsNeedingSignIn, {account.id});
    run(state->mailSync().syncAllInboxes());
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_TRUE(state->mailSync().lastSyncedAt.get().has_value());
}

// A result is folded in as its sync time and page token; an account edited meanwhile keeps
// its edit, and a removed account's token is still stored.
TEST_F(SyncScheduling, ApplyingAResultKeepsEditsAndStoresTheToken) {
    make();
    const MailAccount account = addAccount("a@example.com");
    PropertyWriter::modify(state->accountList().accounts, [](auto& list) { list[0].customName = "Work"; });
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection::account(account.id));

    MailboxSyncResult result{account, "page-2"};
    result.account.lastSyncAt = Instant::fromUnixMilliseconds(1'800'000'000'000);
    state->mailSync().applySyncResult(result, std::nullopt);
    EXPECT_EQ(current(account).customName, "Work");
    EXPECT_EQ(current(account).lastSyncAt, result.account.lastSyncAt);
    EXPECT_TRUE(state->mailSync().canLoadMore.get());

    result.nextPageToken.reset();
    state->mailSync().applySyncResult(result, std::nullopt);
    EXPECT_FALSE(state->mailSync().inboxPageTokens.get().contains(account.id));
    EXPECT_FALSE(state->mailSync().canLoadMore.get());

    MailboxSyncResult removed{MailAccount{}, "older"};
    removed.account.id = UUID::random();
    state->mailSync().applySyncResult(removed, "STARRED");
    EXPECT_EQ(state->accountList().accounts.get().size(), 1u);
    EXPECT_EQ(state->mailSync().labelPageTokens.get().at(MailSync::labelPageKey(removed.account.id, "STARRED")),
              "older");
}

}  // namespace
}  // namespace nalvo::state
