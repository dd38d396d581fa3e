#include "SyncStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nalvo::state {
namespace {

using namespace std::chrono_literals;
using model::MailAccount;
using model::MailboxSelection;
using testing::SyncStateFixture;

using RefreshAndPaging = SyncStateFixture;

// The user's refresh: what is synced and the status text, by selection and option.
TEST_F(RefreshAndPaging, RefreshSyncsWhatTheSelectionNeedsAndSaysSo) {
    make();
    addInbox(2);
    addInbox(1, {"STARRED"});
    const MailAccount a = addAccount("alice@example.com");
    const MailAccount b = addAccount("bob@example.com");
    const MailAccount c = addAccount("carol@example.com");
    struct Case {
        const char* name;
        MailboxSelection selection;
        bool onlySelected;
        std::set<UUID> needSignIn;
        std::size_t inboxSyncs;  // a full sync asks for the profile, a later one for the history
        std::size_t labelPages;  // label page listings
        std::string status;
    };
    const Case cases[] = {
        {"inbox, option off", MailboxSelection::account(a.id), false, {}, 3, 0, "Synced 3 accounts"},
        {"inbox, option on", MailboxSelection::account(a.id), true, {}, 1, 0, "Synced alice"},
        {"label, option off", MailboxSelection::label(a.id, "STARRED"), false, {}, 2, 1, "Synced 3 accounts"},
        {"starred", MailboxSelection(MailboxSelection::Kind::starred), false, {c.id}, 0, 2, "Synced 2 accounts"},
        {"all need sign-in", MailboxSelection(MailboxSelection::Kind::allInboxes), false, {a.id, b.id, c.id}, 0, 0,
         "Synced 0 accounts"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        server.clearRequests();
        PropertyWriter::set(state->mailboxList().mailboxSelection, test.selection);
        PropertyWriter::set(state->preferences().refreshOnlySelectedAccount, test.onlySelected);
        PropertyWriter::set(state->accountList().accountIDsNeedingSignIn, test.needSignIn);
        PropertyWriter::set(state->mailSync().lastSyncedAt, std::nullopt);

        run(state->mailSync().refresh());

        EXPECT_EQ(requests("GET", "/profile") + requests("GET", "/history"), test.inboxSyncs);
        std::size_t labelPages = 0;
        for (const auto& request : server.requests()) {
            if (request.path != std::string(test::StatefulGmailServer::kBasePath) + "/messages") continue;
            for (const auto& [name, value] : request.query)
                if (name == "labelIds" && value == "STARRED") ++labelPages;
        }
        EXPECT_EQ(labelPages, test.labelPages);
        EXPECT_EQ(state->statusLine().statusMessage.get(), test.status);
        EXPECT_FALSE(state->statusLine().statusIsError.get());
        EXPECT_FALSE(state->mailSync().isSyncing.get());
        EXPECT_TRUE(state->mailSync().lastSyncedAt.get().has_value());
    }
}

// A failing account stops the refresh with the error shown; refresh still counts as a sync.
TEST_F(RefreshAndPaging, OpeningAMailboxHighlightsOnlyMailNewerThanItsFirstSync) {
    make();
    addInbox(1, {"INBOX", "STARRED"});  // known from the inbox sync
    const MailAccount account = addAccount("alice@example.com");
    run(state->mailSync().syncAllInboxes());
    state->mailboxList().reloadMailbox();
    // Starred holds newer conversations the inbox sync never saw.
    const auto older = addInbox(2, {"STARRED"});

    // Opening Starred: its first sync fills the list, and nothing there is new mail.
    state->mailboxList().selectMailbox(MailboxSelection(MailboxSelection::Kind::starred));
    ASSERT_EQ(state->mailboxList().threads.get().size(), 1u);
    ASSERT_TRUE(scheduler.runUntil(
        [&] { return state->mailboxList().threads.get().size() == 3 && !state->mailSync().isSyncing.get(); },
        std::chrono::seconds(30)));
    EXPECT_TRUE(state->mailboxList().recentlyArrivedThreadIDs.get().empty());

    // Mail that arrives after that is.
    const auto arrived = addInbox(1, {"STARRED"});
    run(state->mailSync().syncSelectedMailbox(false));
    ASSERT_EQ(state->mailboxList().threads.get().size(), 4u);
    EXPECT_EQ(state->mailboxList().recentlyArrivedThreadIDs.get(),
              (std::set<std::string>{state->mailboxList().threads.get().front().id}));
    EXPECT_EQ(state->mailboxList().threads.get().front().messages.front().gmailMessageId, arrived.front());
    (void)account;
    (void)older;
}

TEST_F(RefreshAndPaging, AFailedRefreshShowsTheErrorAndRebuildsNothing) {
    make();
    addInbox(2);
    const MailAccount a = addAccount("a@example.com");
    const MailAccount b = addAccount("b@example.com");
    revoked.insert(a.id);
    testing::ChangeCounter listed(state->mailboxList().messages);

    run(state->mailSync().refresh());

    EXPECT_TRUE(state->statusLine().statusIsError.get());
    ASSERT_TRUE(state->statusLine().statusMessage.get().has_value());
    EXPECT_FALSE(current(b).lastSyncAt.has_value());
    EXPECT_EQ(listed.changed, 0);
    EXPECT_FALSE(state->mailSync().isSyncing.get());
    EXPECT_TRUE(state->mailSync().lastSyncedAt.get().has_value());

    // No accounts: nothing at all, not even the busy flag, but the time is still set.
    PropertyWriter::set(state->accountList().accounts, {});
    PropertyWriter::set(state->mailSync().lastSyncedAt, std::nullopt);
    testing::ChangeCounter busy(state->mailSync().isSyncing);
    run(state->mailSync().refresh());
    EXPECT_EQ(busy.changed, 0);
    EXPECT_TRUE(state->mailSync().lastSyncedAt.get().has_value());
}

// Older pages load only when one is known and nothing blocks automatic loading; a failed
// load stops automatic loads until a refresh.
TEST_F(RefreshAndPaging, LoadMoreIsGatedAndAFailureStopsAutomaticLoads) {
    make();
    addInbox(230);
    const MailAccount account = addAccount("a@example.com");
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection::account(account.id));
    PropertyWriter::set(state->preferences().refreshOnlySelectedAccount, true);
    run(state->mailSync().refresh());
    ASSERT_TRUE(state->mailSync().canLoadMore.get());
    ASSERT_EQ(cachedInbox(account), 200u);

    // Blocked while busy or searching: nothing starts.
    const std::size_t before = server.requests().size();
    for (Property<bool>* blocker : {&state->mailSync().isSyncing, &state->search().isSearchActive}) {
        PropertyWriter::set(*blocker, true);
        state->mailSync().loadMoreIfNeeded();
        scheduler.runUntilIdle();
        PropertyWriter::set(*blocker, false);
    }
    EXPECT_EQ(server.requests().size(), before);

    // A failing page: flag set, error shown, and the next automatic load does nothing.
    server.addFault({.method = "GET", .pathPrefix = "/messages", .nth = 1, .status = 500});
    state->mailSync().loadMoreIfNeeded();
    ASSERT_TRUE(scheduler.runUntil([&] { return state->mailSync().loadMoreFailed.get(); }));
    scheduler.runUntilIdle();
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    EXPECT_FALSE(state->mailSync().isLoadingMore.get());
    EXPECT_FALSE(state->mailSync().isSyncing.get());
    const std::size_t afterFailure = server.requests().size();
    state->mailSync().loadMoreIfNeeded();
    scheduler.runUntilIdle();
    EXPECT_EQ(server.requests().size(), afterFailure);

    // A refresh clears the flag; the next automatic load fetches the last 30.
    server.clearFaults();
    run(state->mailSync().refresh());
    EXPECT_FALSE(state->mailSync().loadMoreFailed.get());
    ASSERT_TRUE(state->mailSync().canLoadMore.get());
    state->mailSync().loadMoreIfNeeded();
    EXPECT_TRUE(state->mailSync().isLoadingMore.get());
    ASSERT_TRUE(scheduler.runUntil([&] { return !state->mailSync().isLoadingMore.get(); }));
    EXPECT_EQ(cachedInbox(account), 230u);
    EXPECT_FALSE(state->mailSync().canLoadMore.get());
    EXPECT_FALSE(state->mailSync().loadMoreFailed.get());
    EXPECT_EQ(state->mailboxList().messages.get().size(), 200u);  // the list's own limit
}

// The busy flag counts: a page load that ends during a refresh leaves it set until the
// refresh ends too.
TEST_F(RefreshAndPaging, TheBusyFlagStaysWhileAnyOperationRuns) {
    make();
    addInbox(210);
    const MailAccount account = addAccount("a@example.com");
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection::account(account.id));
    PropertyWriter::set(state->preferences().refreshOnlySelectedAccount, true);
    run(state->mailSync().refresh());
    ASSERT_TRUE(state->mailSync().canLoadMore.get());

    server.addFault({.method = "GET", .pathPrefix = "/history", .nth = 1, .action = test::GmailFaultAction::hold});
    bool refreshed = false;
    spawn(scheduler, state->mailSync().refresh(), [&](TaskOutcome<void>) { refreshed = true; });
    const auto held = [&] { return server.inFlight() == 1; };
    for (int round = 0; round < 200 && !held(); ++round) scheduler.runUntil(held, std::chrono::milliseconds(50));
    ASSERT_TRUE(held());
    EXPECT_TRUE(state->mailSync().isSyncing.get());

    // The refresh removed the token first; give the page load one to follow.
    PropertyWriter::modify(state->mailSync().inboxPageTokens, [&](auto& tokens) { tokens[account.id] = "ignored"; });
    run(state->mailSync().loadMore());
    EXPECT_TRUE(state->mailSync().isSyncing.get());

    server.releaseHeld();
    ASSERT_TRUE(scheduler.runUntil([&] { return refreshed; }));
    EXPECT_FALSE(state->mailSync().isSyncing.get());
}

// All Inboxes counts only the accounts in the unified inbox; Unread counts them all.
TEST_F(RefreshAndPaging, UnifiedPagingUsesTheUnifiedInboxAccountsOnly) {
    make();
    const MailAccount in = addAccount("in@example.com");
    const MailAccount out = addAccount("out@example.com");
    PropertyWriter::modify(state->accountList().accounts, [](auto& list) { list[1].includeInUnifiedInbox = false; });
    PropertyWriter::set(state->mailSync().inboxPageTokens, {{out.id, "older"}});

    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection(MailboxSelection::Kind::allInboxes));
    state->mailSync().updateCanLoadMore();
    EXPECT_FALSE(state->mailSync().canLoadMore.get());
    run(state->mailSync().loadMore());
    EXPECT_EQ(server.requests().size(), 0u);

    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection(MailboxSelection::Kind::unread));
    state->mailSync().updateCanLoadMore();
    EXPECT_TRUE(state->mailSync().canLoadMore.get());
    (void)in;
}

// After a send, the user's other signed-in accounts among the recipients sync about 4 and
// 19 seconds later.
TEST_F(RefreshAndPaging, FollowUpSyncsAfterASendReachTheOwnRecipientAccounts) {
    make();
    addInbox(2);
    const MailAccount sender = addAccount("me@example.com");
    const MailAccount bob = addAccount("bob@example.com");
    const MailAccount carol = addAccount("carol@example.com");
    const MailAccount dave = addAccount("dave@example.com");
    const MailAccount erin = addAccount("erin@example.com");
    PropertyWriter::set(state->accountList().accountIDsNeedingSignIn, {erin.id});

    // To the sending account alone: nothing starts.
    state->mailSync().scheduleFollowUpInboxSync(sender.id, {"me@example.com"});
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);

    state->mailSync().scheduleFollowUpInboxSync(
        sender.id, {"Bob <BOB@example.com>, me@example.com", "\"Carol, C.\" <carol@example.com>", "erin@example.com"});
    scheduler.advance(3900ms);
    scheduler.runUntilIdle();
    EXPECT_EQ(server.requests().size(), 0u);

    scheduler.advance(100ms);
    ASSERT_TRUE(scheduler.runUntil([&] { return current(carol).lastSyncAt.has_value(); }));
    scheduler.runUntilIdle();
    EXPECT_EQ(requests("GET", "/profile"), 2u);
    EXPECT_TRUE(current(bob).lastSyncAt.has_value());
    for (const MailAccount& untouched : {sender, dave, erin}) EXPECT_FALSE(current(untouched).lastSyncAt.has_value());
    EXPECT_EQ(state->mailboxList().messages.get().size(), 4u);  // the list was rebuilt
    EXPECT_FALSE(state->statusLine().statusMessage.get().has_value());

    // The second pass, 15 seconds later, follows each account's history.
    server.clearRequests();
    scheduler.advance(14s);
    scheduler.runUntilIdle();
    EXPECT_EQ(server.requests().size(), 0u);
    scheduler.advance(1s);
    ASSERT_TRUE(scheduler.runUntil([&] { return requests("GET", "/history") == 2u; }));
    scheduler.runUntilIdle();
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);  // no third pass
}

TEST_F(RefreshAndPaging, EndingSearchClearsItAndRestoresTheMailboxOnlyWhenAsked) {
    make();
    const MailboxSelection starred(MailboxSelection::Kind::starred);
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved);
        PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection(MailboxSelection::Kind::sent));
        PropertyWriter::set(state->search().isSearchActive, true);
        PropertyWriter::set(state->search().searchQuery, "invoice");
        PropertyWriter::set(state->search().remoteSearchQuery, "invoice");
        PropertyWriter::set(state->search().mailboxBeforeSearch, saved ? std::optional(starred) : std::nullopt);
        state->search().endSearch(true);
        EXPECT_FALSE(state->search().isSearchActive.get());
        EXPECT_EQ(state->search().searchQuery.get(), "");
        EXPECT_EQ(state->search().remoteSearchQuery.get(), std::nullopt);
        EXPECT_EQ(state->search().mailboxBeforeSearch.get(), std::nullopt);
        EXPECT_EQ(state->mailboxList().mailboxSelection.get(),
                  saved ? starred : MailboxSelection(MailboxSelection::Kind::sent));
    }
}

}  // namespace
}  // namespace nalvo::state
