#include "model/StableMessageID.h"

#include "SyncStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nalvo::state {
namespace {

using namespace std::chrono_literals;

// Search against the stand-in Gmail: the local search at every change, one server
// search after the pause, merged results, stale and failed answers.
class SearchState : public testing::SyncStateFixture {
protected:
    void SetUp() override {
        make();
        ann = addAccount("ann@example.com");
    }

    std::string addMail(const std::string& subject, std::vector<std::string> labels, int minute) {
        const std::string raw = "From: Sender <sender@example.org>\r\nTo: ann@example.com\r\nSubject: " + subject +
                                "\r\nMessage-ID: <" + std::to_string(minute) +
                                "@example.org>\r\nContent-Type: text/plain\r\n\r\nBody\r\n";
        test::GmailAddOptions options;
        options.labelIds = std::move(labels);
        options.internalDateMs = 1704067200000 + std::int64_t{minute} * 60'000;
        return server.model().addMessage(raw, options);
    }

    // The search queries Gmail was asked, in order.
    std::vector<std::string> askedQueries() const {
        std::vector<std::string> queries;
        for (const auto& request : server.requests())
            for (const auto& q : request.queryValues("q")) queries.push_back(q);
        return queries;
    }

    std::vector<std::string> resultIDs() const {
        std::vector<std::string> ids;
        for (const auto& thread : state->search().searchThreads.get())
            for (const auto& message : thread.messages) ids.push_back(message.gmailMessageId);
        std::ranges::sort(ids);
        return ids;
    }

    bool remoteDone(const std::string& query) const {
        return !state->search().isSearchingRemotely.get() && state->search().remoteSearchQuery.get() == query;
    }

    // Until the listing request is held (the labels come first); requests are cleared
    // before the search starts. The scheduler runs in
    // short turns: a held request never lets its task resume.
    bool untilGmailHoldsTheListing() {
        auto held = [&] { return server.requestCount("GET", "/messages") > 0 && server.inFlight() > 0; };
        for (int turn = 0; turn < 500; ++turn) {
            if (scheduler.runUntil(held, 20ms)) return true;
        }
        return false;
    }

    model::MailAccount ann;
};

TEST_F(SearchState, TypingSendsOneServerSearchAndMergesWithoutDuplicates) {
    const auto cached = addMail("Invoice 1", {"INBOX"}, 1);
    const auto budget = addMail("Budget", {"INBOX"}, 2);
    const auto archived = addMail("Invoice 2", {}, 3);
    run(state->mailSync().syncAllInboxes());  // the inbox is cached, the archived message is not
    server.clearRequests();

    state->search().openSearchPanel();
    ASSERT_TRUE(state->search().isSearchActive.get());
    state->search().updateSearchQuery("inv");
    scheduler.advance(200ms);
    state->search().updateSearchQuery("invoice");
    // The local search answers at once from the cache.
    ASSERT_TRUE(scheduler.runUntil([&] { return !state->search().searchThreads.get().empty(); }));
    EXPECT_EQ(resultIDs(), std::vector<std::string>{cached});
    EXPECT_TRUE(askedQueries().empty());

    ASSERT_TRUE(scheduler.runUntilAdvancing([&] { return remoteDone("invoice"); }, 30s));
    EXPECT_EQ(askedQueries(), std::vector<std::string>{"invoice"});
    std::vector<std::string> expected{cached, archived};
    std::ranges::sort(expected);
    EXPECT_EQ(resultIDs(), expected);  // the cached one once, as the local hit
    EXPECT_EQ(state->search().remoteSearchResults.get().size(), 2u);
    EXPECT_FALSE(state->statusLine().statusMessage.get());

    // The found message is in the fresh snapshot: a longer query finds it locally.
    ASSERT_TRUE(state->search().searchCacheSnapshot.get());
    state->search().updateSearchQuery("invoice 2");
    ASSERT_TRUE(scheduler.runUntil([&] { return resultIDs() == std::vector<std::string>{archived}; }));
    // Back to exactly "invoice": the held server results serve again.
    state->search().updateSearchQuery("invoice");
    ASSERT_TRUE(scheduler.runUntil([&] { return resultIDs() == expected; }));

    // A blank query clears the results and cancels the pending server search.
    server.clearRequests();
    state->search().updateSearchQuery("   ");
    EXPECT_TRUE(state->search().searchThreads.get().empty());
    scheduler.advance(2s);
    scheduler.runUntilIdle();
    EXPECT_TRUE(askedQueries().empty());
    (void)budget;
}

// A rebuild during a search reads the snapshot again only after the store was written.
TEST_F(SearchState, ARebuildKeepsTheSnapshotUntilTheStoreIsWritten) {
    addMail("Invoice 1", {"INBOX"}, 1);
    run(state->mailSync().syncAllInboxes());
    state->search().beginSearch();
    ASSERT_TRUE(scheduler.runUntil([&] { return state->search().searchCacheSnapshot.get() != nullptr; }));
    const auto* held = state->search().searchCacheSnapshot.get().get();

    state->mailboxList().reloadMailbox();
    ASSERT_TRUE(state->search().searchCacheSnapshot.get());
    EXPECT_EQ(state->search().searchCacheSnapshot.get().get(), held);
    EXPECT_FALSE(state->search().searchSnapshotTask.get());

    addMail("Invoice 2", {"INBOX"}, 2);
    run(state->mailSync().syncAllInboxes());
    state->mailboxList().reloadMailbox();
    ASSERT_TRUE(scheduler.runUntil([&] { return state->search().searchSnapshotIsCurrent(); }));
    EXPECT_EQ(state->search().searchCacheSnapshot.get()->size(), 2u);
}

// A write keeps the snapshot it made stale until a fresh one is read off the main thread:
// a keystroke meanwhile is searched at once, and again when the fresh one arrives. A write
// no rebuild followed is noticed by the next keystroke.
TEST_F(SearchState, AStaleSnapshotServesUntilItsFreshReadArrives) {
    addMail("Invoice 1", {"INBOX"}, 1);
    addMail("Invoice 2", {"INBOX"}, 2);
    run(state->mailSync().syncAllInboxes());
    auto& search = state->search();
    search.beginSearch();
    ASSERT_TRUE(scheduler.runUntil([&] { return search.searchSnapshotIsCurrent(); }));
    const auto held = search.searchCacheSnapshot.get();
    const auto rename = [&](const model::MailMessage& message, const std::string& subject) {
        auto renamed = message;
        renamed.subject = subject;
        state->messageStore().upsertMessage(renamed);
    };

    rename(held->back(), "Receipt");
    state->mailboxList().reloadMailbox();
    EXPECT_EQ(search.searchCacheSnapshot.get(), held);
    EXPECT_TRUE(search.searchSnapshotTask.get());
    search.updateSearchQuery("receipt");
    EXPECT_TRUE(search.localSearchTask.get());  // not waiting for the read
    ASSERT_TRUE(scheduler.runUntil([&] { return resultIDs().size() == 1; }));
    EXPECT_TRUE(search.searchSnapshotIsCurrent());

    // Written with no rebuild after it, as another window's action might.
    rename(held->front(), "Receipt too");
    EXPECT_FALSE(search.searchSnapshotIsCurrent());
    search.updateSearchQuery("receipt ");
    ASSERT_TRUE(scheduler.runUntil([&] { return resultIDs().size() == 2; }));
    EXPECT_TRUE(search.searchSnapshotIsCurrent());
}

// The snapshot is read as the search begins, so the first keystroke does not wait for the
// store; a store change before it voids the read, and the keystroke still sees the change.
TEST_F(SearchState, TheSnapshotIsReadAheadAndAStoreChangeVoidsIt) {
    addMail("Invoice 1", {"INBOX"}, 1);
    run(state->mailSync().syncAllInboxes());
    state->search().beginSearch();
    ASSERT_TRUE(scheduler.runUntil([&] { return state->search().searchCacheSnapshot.get() != nullptr; }));
    EXPECT_EQ(state->search().searchCacheSnapshot.get()->size(), 1u);

    // Mail arrives before anything is typed: the rebuild reads again, and only the new read counts.
    const auto second = addMail("Invoice 2", {"INBOX"}, 2);
    run(state->mailSync().syncAllInboxes());
    ASSERT_TRUE(scheduler.runUntil([&] { return state->search().searchSnapshotIsCurrent(); }));
    EXPECT_EQ(state->search().searchCacheSnapshot.get()->size(), 2u);
    state->search().updateSearchQuery("invoice");
    ASSERT_TRUE(scheduler.runUntil([&] { return resultIDs().size() == 2; }));

    // A read under way when the search ends is not kept for the next search.
    state->search().endSearch(true);
    state->search().beginSearch();
    state->search().endSearch(true);
    // The read in flight finishes and is dropped.
    ASSERT_TRUE(scheduler.runUntilIdle());
    EXPECT_FALSE(state->search().searchCacheSnapshot.get());
    (void)second;
}

TEST_F(SearchState, AnAnswerForAnOlderQueryIsDropped) {
    addMail("Invoice 1", {}, 1);
    const auto budget = addMail("Budget", {"INBOX"}, 2);
    run(state->mailSync().syncAllInboxes());
    state->search().beginSearch();

    // Superseded while Gmail is answering: the answer never reaches the results.
    server.addFault({.method = "GET", .pathPrefix = "/messages", .nth = 1, .action = test::GmailFaultAction::hold});
    server.clearRequests();
    state->search().updateSearchQuery("invoice");
    scheduler.advance(400ms);
    ASSERT_TRUE(untilGmailHoldsTheListing());
    EXPECT_TRUE(state->search().isSearchingRemotely.get());
    state->search().updateSearchQuery("budget");
    server.releaseHeld();
    ASSERT_TRUE(scheduler.runUntilAdvancing([&] { return remoteDone("budget"); }, 30s));
    EXPECT_EQ(resultIDs(), std::vector<std::string>{budget});

    // An answer arriving after the query changed without cancelling it is discarded too.
    server.clearFaults();
    server.addFault({.method = "GET", .pathPrefix = "/messages", .nth = 1, .action = test::GmailFaultAction::hold});
    bool finished = false;
    server.clearRequests();
    spawn(scheduler, state->search().performRemoteSearch(), [&](TaskOutcome<void>) { finished = true; });
    ASSERT_TRUE(untilGmailHoldsTheListing());
    PropertyWriter::set(state->search().searchQuery, "invoice");
    server.releaseHeld();
    ASSERT_TRUE(scheduler.runUntilAdvancing([&] { return finished; }, 30s));
    EXPECT_FALSE(state->search().isSearchingRemotely.get());
    EXPECT_EQ(state->search().remoteSearchQuery.get(), "budget");
    EXPECT_EQ(resultIDs(), std::vector<std::string>{budget});
}

TEST_F(SearchState, AFailingAccountKeepsTheOthersResultsAndSaysSo) {
    const auto bob = addAccount("bob@example.com");
    revoked.insert(bob.id);
    const auto archived = addMail("Invoice 9", {}, 1);
    state->search().beginSearch();
    state->search().updateSearchQuery("invoice");
    ASSERT_TRUE(scheduler.runUntilAdvancing([&] { return remoteDone("invoice"); }, 30s));

    ASSERT_EQ(state->search().searchThreads.get().size(), 1u);
    EXPECT_EQ(state->search().searchThreads.get()[0].accountId, ann.id);
    EXPECT_EQ(resultIDs(), std::vector<std::string>{archived});
    ASSERT_TRUE(state->statusLine().statusMessage.get());
    EXPECT_TRUE(state->statusLine().statusMessage.get()->starts_with("Gmail search failed: ")) << *state->statusLine().statusMessage.get();
    EXPECT_TRUE(state->statusLine().statusIsError.get());

    // No account answering: not kept as the query's answer; the local hits stay.
    revoked.insert(ann.id);
    state->search().updateSearchQuery("invoice 9");
    PropertyWriter::set(state->statusLine().statusMessage, std::nullopt);
    ASSERT_TRUE(scheduler.runUntilAdvancing([&] { return state->statusLine().statusMessage.get().has_value(); }, 30s));
    EXPECT_FALSE(state->search().isSearchingRemotely.get());
    EXPECT_EQ(state->search().remoteSearchQuery.get(), "invoice");
    EXPECT_EQ(resultIDs(), std::vector<std::string>{archived});  // cached by the first search
}

}  // namespace
}  // namespace nalvo::state
