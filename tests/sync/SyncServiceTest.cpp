#include "sync/SyncService.h"

#include "base/ManualScheduler.h"
#include "gmail/AuthError.h"
#include "gmail/GmailAPIError.h"
#include "gmail/GoogleAuthService.h"
#include "gmail/HTTPClient.h"
#include "gmail/TokenStore.h"
#include "model/StableMessageID.h"
#include "store/AccountStore.h"
#include "store/Database.h"
#include "store/DatabaseError.h"
#include "store/MessageStore.h"
#include "support/LogCapture.h"
#include "support/StandInOAuth.h"
#include "support/StatefulGmailServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nalvo::sync {
namespace {

using model::MailAccount;
using model::MailMessage;
using test::GmailAddOptions;
using test::GmailFault;
using test::StatefulGmailServer;

constexpr std::int64_t kFirstDateMs = 1704067200000;  // 2024-01-01

bool hasLabel(const MailMessage& message, const std::string& label) {
    return std::ranges::find(message.labelIds, label) != message.labelIds.end();
}

class SyncServiceTest : public ::testing::Test {
protected:
    ManualScheduler scheduler;
    StatefulGmailServer server;
    test::GmailMailboxModel& model = server.model();
    test::TempDir dir;
    std::shared_ptr<store::Database> db = std::make_shared<store::Database>(dir / "nalvo.sqlite");
    store::AccountStore accounts{db};
    store::MessageStore messages{db};
    std::shared_ptr<gmail::HTTPClient> http = std::make_shared<gmail::HTTPClient>();
    gmail::InMemoryTokenStore tokenStore;
    test::StandInOAuth oauth;
    gmail::GoogleAuthService auth{scheduler, *http, tokenStore, oauth.settings(), oauth.credentials()};
    SyncService service{gmail::GmailAPIClient(http, server.apiBaseURL()), accounts, messages,
                        SyncService::tokensFrom(auth)};
    test::LogCapture logs;
    int counter = 0;

    Instant wallNow() {
        return Instant(std::chrono::time_point_cast<Instant::Duration>(scheduler.clock().wallNow()));
    }

    MailAccount addAccount(const std::string& email, bool signedIn = true) {
        MailAccount account;
        account.id = UUID::random();
        account.email = email;
        account.colorName = "blue";
        account.createdAt = wallNow();
        accounts.upsertAccount(account);
        if (signedIn)
            tokenStore.saveTokens({"test-access-token", "1//refresh", wallNow() + std::chrono::hours(24)}, account.id);
        return account;
    }

    // A plain message `minutes` after 2024-01-01; its id.
    std::string addMessage(const std::vector<std::string>& labelIds, const std::string& subject = "Hello",
                           std::optional<std::string> threadId = std::nullopt, std::optional<int> minutes = {}) {
        const int n = ++counter;
        const std::string raw = "From: Sender " + std::to_string(n) + " <sender" + std::to_string(n) +
                                "@example.org>\r\nTo: me@example.com\r\nSubject: " + subject +
                                "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMessage-ID: <m" + std::to_string(n) +
                                "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                                "Body " + std::to_string(n) + "\r\n";
        GmailAddOptions options;
        options.labelIds = labelIds;
        options.threadId = std::move(threadId);
        options.internalDateMs = kFirstDateMs + std::int64_t{minutes.value_or(n)} * 60'000;
        return model.addMessage(raw, options);
    }

    std::vector<std::string> addInbox(int count) {
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) ids.push_back(addMessage({"INBOX"}));
        return ids;
    }

    template <class T>
    T run(Task<T> task) {
        return runBlocking(scheduler, std::move(task), std::chrono::seconds(60));
    }

    std::optional<MailMessage> cached(const MailAccount& account, const std::string& gmailId) {
        return messages.fetchMessage(model::stableMessageID(account.id, gmailId));
    }

    std::vector<test::RecordedRequest> listRequests() {
        std::vector<test::RecordedRequest> lists;
        for (auto& request : server.requests())
            if (request.path == std::string(StatefulGmailServer::kBasePath) + "/messages") lists.push_back(request);
        return lists;
    }

    std::size_t metadataRequests() { return server.requestCount("GET", "/messages/"); }

    // Runs `task` until 8 requests wait on a hold fault, lets `check` look at the counts,
    // then clears the faults, releases the held requests and runs the task to its end.
    template <class T>
    T runWithMetadataHeldUntil(Task<T> task, const std::function<void()>& check) {
        ScopedScheduler scope(scheduler);
        auto outcome = std::make_shared<std::optional<TaskOutcome<T>>>();
        TaskHandle handle = spawn<T>(scheduler, std::move(task),
                                     [outcome](TaskOutcome<T> result) { outcome->emplace(std::move(result)); });
        {
            // Held requests post nothing to the scheduler; wake it once the window is full.
            std::jthread wake([&] {
                server.waitUntil([](const StatefulGmailServer& s) { return s.inFlight() >= 8; },
                                 std::chrono::seconds(60));
                scheduler.post([] {});
            });
            EXPECT_TRUE(scheduler.runUntil([&] { return server.inFlight() >= 8; }, std::chrono::seconds(60)));
        }
        scheduler.runPending();
        check();
        server.clearFaults();
        server.releaseHeld();
        if (!scheduler.runUntilAdvancing([&] { return outcome->has_value(); }, std::chrono::seconds(60))) {
            handle.cancel();
            scheduler.runUntil([&] { return handle.isDone(); });
            throw std::runtime_error("the task did not finish");
        }
        if ((*outcome)->index() == 1) std::rethrow_exception(std::get<1>(**outcome));
        return std::move(std::get<0>(**outcome));
    }

    std::optional<Instant> storedLastSync(const MailAccount& account) {
        for (const auto& stored : accounts.loadAccounts())
            if (stored.id == account.id) return stored.lastSyncAt;
        return std::nullopt;
    }
};

// The first sync lists the newest 200 in two pages, keeps the token of the third page and
// stores the profile's history id; later pages load on demand; a second sync follows
// Gmail's history; an edit made to the account meanwhile survives.
TEST_F(SyncServiceTest, FullSyncThenHistorySyncKeepTheInboxCurrent) {
    const MailAccount account = addAccount("me@example.com");
    const std::string tag = account.id.text().substr(0, 8);
    const std::string project = model.addUserLabel("Project", "#16a765", "#ffffff");
    const std::string archivedElsewhere = addMessage({project});
    const std::vector<std::string> inbox = addInbox(250);
    const std::string historyAtStart = std::to_string(model.historyId());

    // Metadata answers are held until the window of 8 is full; with every request held the
    // client has issued all it will before any answer, so the counts cannot race.
    server.addFault({"GET", "/messages/", std::nullopt, test::GmailFaultAction::hold});
    const MailboxSyncResult first = runWithMetadataHeldUntil(service.syncInbox(account), [&] {
        // The second page is listed beside the first page's fetches; once it is answered
        // only the eight fetches remain, and no ninth waits to be sent.
        EXPECT_TRUE(scheduler.runUntil(
            [&] { return listRequests().size() == 2 && scheduler.backgroundInFlight() == 8; },
            std::chrono::seconds(10)));
        EXPECT_EQ(server.inFlight(), 8u);
        EXPECT_EQ(metadataRequests(), 8u);
        EXPECT_EQ(scheduler.backgroundInFlight(), 8) << "no ninth request waits to be sent";
    });

    EXPECT_TRUE(logs.contains("inbox " + tag + ": full sync"));
    EXPECT_LE(server.maxInFlight(), 9u);  // eight fetches and the next page's listing
    EXPECT_EQ(messages.gmailMessageIds(account.id).size(), 200u);
    // The written pages are in the search index, not left waiting for it.
    EXPECT_EQ(db->read([](store::Connection& connection) {
        auto queued = connection.prepare("SELECT count(*) FROM message_search_pending");
        queued.step();
        return queued.integer(0);
    }),
              0);
    EXPECT_FALSE(cached(account, inbox[49]));
    EXPECT_TRUE(cached(account, inbox[50]));
    const auto lists = listRequests();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].queryValues("maxResults"), std::vector<std::string>{"100"});
    EXPECT_EQ(lists[0].queryValues("labelIds"), std::vector<std::string>{"INBOX"});
    const auto state = accounts.inboxSyncState(account.id);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->historyID, historyAtStart);
    ASSERT_TRUE(first.nextPageToken);
    EXPECT_EQ(state->pageToken, first.nextPageToken);
    ASSERT_TRUE(first.account.lastSyncAt);
    EXPECT_EQ(storedLastSync(account), first.account.lastSyncAt);
    const auto labels = messages.fetchLabels(account.id);
    const auto projectLabel = std::ranges::find(labels, project, &model::MailLabel::gmailLabelId);
    ASSERT_NE(projectLabel, labels.end());
    EXPECT_EQ(projectLabel->colorBackground, "#16a765");
    const auto inboxLabel = std::ranges::find(labels, std::string("INBOX"), &model::MailLabel::gmailLabelId);
    ASSERT_NE(inboxLabel, labels.end());
    EXPECT_FALSE(inboxLabel->colorBackground);
    EXPECT_FALSE(inboxLabel->colorText);

    // The next older page, from the kept token; the stored token does not move.
    const MailboxSyncResult more = run(service.loadMoreInboxPage(account, *first.nextPageToken));
    EXPECT_FALSE(more.nextPageToken);
    EXPECT_EQ(messages.gmailMessageIds(account.id).size(), 250u);
    EXPECT_EQ(accounts.inboxSyncState(account.id), state);

    // Changes in Gmail, and a rename of the account in the store meanwhile.
    const std::vector<std::string> arrived = addInbox(3);
    model.modifyLabels(inbox[200], {}, {"INBOX"});
    model.modifyLabels(inbox[201], {"STARRED"}, {});
    model.deleteMessage(inbox[202]);
    const std::string shortLived = addMessage({"INBOX"});
    model.deleteMessage(shortLived);
    model.modifyLabels(archivedElsewhere, {"STARRED"}, {});  // neither cached nor in the inbox
    MailAccount renamed = account;
    renamed.customName = "Work";
    accounts.upsertAccount(renamed);
    server.clearRequests();

    const MailboxSyncResult second = run(service.syncInbox(account));

    EXPECT_TRUE(logs.contains("inbox " + tag + ": history sync, 5 changed, 2 deleted"));
    EXPECT_EQ(server.requestCount("GET", "/profile"), 0u);
    EXPECT_EQ(metadataRequests(), 5u);
    EXPECT_EQ(server.requestCount("GET", "/messages/" + shortLived), 0u);
    for (const auto& id : arrived) EXPECT_TRUE(cached(account, id));
    ASSERT_TRUE(cached(account, inbox[200]));
    EXPECT_FALSE(hasLabel(*cached(account, inbox[200]), "INBOX"));
    ASSERT_TRUE(cached(account, inbox[201]));
    EXPECT_TRUE(cached(account, inbox[201])->isStarred);
    EXPECT_FALSE(cached(account, inbox[202]));
    EXPECT_FALSE(cached(account, shortLived));
    EXPECT_FALSE(cached(account, archivedElsewhere));
    EXPECT_EQ(accounts.inboxSyncState(account.id),
              (store::InboxSyncState{std::to_string(model.historyId()), state->pageToken}));
    EXPECT_EQ(second.nextPageToken, state->pageToken);
    EXPECT_EQ(second.account.customName, std::nullopt);  // the record passed in, patched
    const auto stored = accounts.loadAccounts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].customName, "Work");
    EXPECT_EQ(stored[0].lastSyncAt, second.account.lastSyncAt);

    // Nothing changed: only the history request, no labels.
    server.clearRequests();
    run(service.syncInbox(account));
    EXPECT_TRUE(logs.contains("inbox " + tag + ": history sync, 0 changed, 0 deleted"));
    EXPECT_EQ(server.requestCount("GET", "/labels"), 0u);
    EXPECT_EQ(server.requestCount("GET", "/history"), 1u);
}

struct FallbackCase {
    const char* name;
    int newMessages;
    bool historyExpired;
    bool expectHistorySync;
};

class SyncServiceFallbackTest : public SyncServiceTest, public ::testing::WithParamInterface<FallbackCase> {};

// Gmail's history is used up to 200 messages to refresh; beyond that, or when Gmail no
// longer knows the stored point, the same call runs one full sync.
TEST_P(SyncServiceFallbackTest, HistoryFallsBackToOneFullSync) {
    const FallbackCase& c = GetParam();
    const MailAccount account = addAccount("me@example.com");
    const std::string tag = account.id.text().substr(0, 8);
    addInbox(3);
    run(service.syncInbox(account));
    const std::vector<std::string> arrived = addInbox(c.newMessages);
    if (c.historyExpired) model.forgetHistoryThrough(model.historyId());
    const std::string historyBefore = std::to_string(model.historyId());
    logs.clear();
    server.clearRequests();

    run(service.syncInbox(account));

    EXPECT_EQ(logs.contains("history sync"), c.expectHistorySync);
    EXPECT_EQ(logs.contains("inbox " + tag + ": full sync"), !c.expectHistorySync);
    EXPECT_EQ(server.requestCount("GET", "/history"), 1u);
    EXPECT_EQ(server.requestCount("GET", "/profile"), c.expectHistorySync ? 0u : 1u);
    EXPECT_EQ(accounts.inboxSyncState(account.id)->historyID, historyBefore);
    // A full sync fetches the newest 200 and deletes nothing.
    EXPECT_EQ(messages.gmailMessageIds(account.id).size(), 3u + std::min(c.newMessages, 200));
    EXPECT_TRUE(cached(account, arrived.back()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncServiceFallbackTest,
                         ::testing::Values(FallbackCase{"exactly200Changed", 200, false, true},
                                           FallbackCase{"201Changed", 201, false, false},
                                           FallbackCase{"historyExpired", 2, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// History paging that has to stop early (Gmail names the same next page again) has not
// read every change: the stored point does not move past the pages never read, and the
// same call runs a full sync, which finds the new mail.
TEST_F(SyncServiceTest, HistoryPagingThatStopsEarlyFallsBackToAFullSync) {
    const MailAccount account = addAccount("me@example.com");
    const std::string tag = account.id.text().substr(0, 8);
    addInbox(3);
    run(service.syncInbox(account));
    const std::vector<std::string> arrived = addInbox(2);
    logs.clear();
    server.clearRequests();
    server.addFault({"GET", "/history", std::nullopt, test::GmailFaultAction::status, 200,
                     R"({"history": [], "historyId": "999999999", "nextPageToken": "again"})"});

    run(service.syncInbox(account));

    EXPECT_EQ(server.requestCount("GET", "/history"), 2u);
    EXPECT_FALSE(logs.contains("history sync"));
    EXPECT_TRUE(logs.contains("inbox " + tag + ": full sync"));
    EXPECT_EQ(accounts.inboxSyncState(account.id)->historyID, std::to_string(model.historyId()));
    for (const std::string& id : arrived) EXPECT_TRUE(cached(account, id)) << id;
}

// A message that answers 404 is skipped by a full sync and removed by a history sync; a 500
// fails the sync before any message is written, and the old sync position stays.
TEST_F(SyncServiceTest, MetadataFailuresLeaveTheStoreConsistent) {
    const MailAccount account = addAccount("me@example.com");
    const std::vector<std::string> inbox = addInbox(20);

    server.addFault({"GET", "/messages/" + inbox[7], std::nullopt, test::GmailFaultAction::status, 404});
    run(service.syncInbox(account));
    EXPECT_EQ(messages.gmailMessageIds(account.id).size(), 19u);
    EXPECT_FALSE(cached(account, inbox[7]));
    const auto state = accounts.inboxSyncState(account.id);
    ASSERT_TRUE(state);
    const auto lastSync = storedLastSync(account);

    // History: a relabelled cached message now answers 404 and leaves the cache; a 500 on
    // another request fails the whole sync first.
    server.clearFaults();
    model.modifyLabels(inbox[3], {"STARRED"}, {});
    const std::vector<std::string> arrived = addInbox(12);
    server.addFault({"GET", "/messages/", 6, test::GmailFaultAction::status, 500});  // the first matching rule wins
    server.addFault({"GET", "/messages/" + inbox[3], std::nullopt, test::GmailFaultAction::status, 404});
    scheduler.clock().advance(std::chrono::minutes(1));
    try {
        run(service.syncInbox(account));
        ADD_FAILURE() << "the sync succeeded";
    } catch (const gmail::GmailAPIError& error) {
        EXPECT_EQ(error.status(), 500);
    }
    EXPECT_LE(server.maxInFlight(), 8u);
    for (const auto& id : arrived) EXPECT_FALSE(cached(account, id));
    EXPECT_TRUE(cached(account, inbox[3]));
    EXPECT_EQ(accounts.inboxSyncState(account.id), state);
    EXPECT_EQ(storedLastSync(account), lastSync);

    // The next sync replays the same history.
    server.clearFaults();
    server.addFault({"GET", "/messages/" + inbox[3], std::nullopt, test::GmailFaultAction::status, 404});
    run(service.syncInbox(account));
    EXPECT_FALSE(cached(account, inbox[3]));
    for (const auto& id : arrived) EXPECT_TRUE(cached(account, id));
    EXPECT_EQ(accounts.inboxSyncState(account.id)->historyID, std::to_string(model.historyId()));
    EXPECT_GT(storedLastSync(account), lastSync);
}

// A first sync whose fetch fails keeps the messages that had arrived, unlinks no inbox
// message and saves no sync position: the next sync is a full one and completes the inbox.
TEST_F(SyncServiceTest, AFailedFirstSyncKeepsWhatArrived) {
    const MailAccount account = addAccount("me@example.com");
    const std::vector<std::string> inbox = addInbox(60);
    MailMessage stale = SyncService::messageFromMetadata(
        {.gmailMessageId = "stale", .gmailThreadId = "stale", .subject = "Old", .senderEmail = "a@example.org",
         .labelIds = {"INBOX"}},
        account.id, wallNow());
    run(service.syncLabels(account, "test-access-token"));
    messages.upsertMessage(stale);

    server.addFault({"GET", "/messages/", 30, test::GmailFaultAction::status, 500});
    EXPECT_THROW(run(service.syncInbox(account)), gmail::GmailAPIError);
    const auto kept = messages.gmailMessageIds(account.id);
    EXPECT_GE(kept.size(), 1u + 20u) << "what arrived before the failure is kept";
    EXPECT_LT(kept.size(), 1u + 60u);
    ASSERT_TRUE(cached(account, "stale"));
    EXPECT_TRUE(hasLabel(*cached(account, "stale"), "INBOX"));
    EXPECT_FALSE(accounts.inboxSyncState(account.id));
    EXPECT_FALSE(storedLastSync(account));

    server.clearFaults();
    run(service.syncInbox(account));
    for (const auto& id : inbox) EXPECT_TRUE(cached(account, id));
    EXPECT_FALSE(hasLabel(*cached(account, "stale"), "INBOX"));
    EXPECT_TRUE(accounts.inboxSyncState(account.id));
}

// A write that fails part way keeps what was written, unlinks no inbox message and leaves
// the account without a sync position, so the next sync starts over.
TEST_F(SyncServiceTest, DatabaseErrorMidwayKeepsEarlierWritesOnly) {
    const MailAccount account = addAccount("me@example.com");
    addInbox(120);
    run(service.syncLabels(account, "test-access-token"));
    MailMessage stale = SyncService::messageFromMetadata(
        {.gmailMessageId = "stale", .gmailThreadId = "stale", .subject = "Old", .senderEmail = "a@example.org",
         .labelIds = {"INBOX"}},
        account.id, wallNow());
    messages.upsertMessage(stale);
    db->write([](store::Connection& connection) {
        connection.execute(
            "CREATE TRIGGER fail_hundred_tenth BEFORE INSERT ON messages WHEN (SELECT COUNT(*) FROM messages) >= 110 "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });

    EXPECT_THROW(run(service.syncInbox(account)), store::DatabaseError);

    // Written a page per transaction: the first page stays, the failing one is undone whole.
    EXPECT_EQ(messages.gmailMessageIds(account.id).size(), 1u + SyncService::kPageSize);
    EXPECT_TRUE(hasLabel(*cached(account, "stale"), "INBOX"));
    EXPECT_FALSE(accounts.inboxSyncState(account.id));
    EXPECT_FALSE(storedLastSync(account));
}

// Label pages reset the label's links to the first page and page on by token; the archive
// is listed by its query and unlinks nothing.
TEST_F(SyncServiceTest, LabelAndArchivePages) {
    const MailAccount account = addAccount("me@example.com");
    const std::string project = model.addUserLabel("Project");
    std::vector<std::string> labelled;
    for (int i = 0; i < 130; ++i) labelled.push_back(addMessage({project}));
    const std::string inInbox = addMessage({"INBOX", project});
    const std::string sent = addMessage({"SENT"});
    run(service.syncLabels(account, "test-access-token"));
    MailMessage stale = SyncService::messageFromMetadata(
        {.gmailMessageId = "stale", .gmailThreadId = "stale", .subject = "Old", .senderEmail = "a@example.org",
         .labelIds = {"INBOX", project}},
        account.id, wallNow());
    messages.upsertMessage(stale);

    const MailboxSyncResult first = run(service.syncLabelPage(account, project));
    ASSERT_EQ(listRequests().size(), 1u);  // a full first page needs no second request
    EXPECT_EQ(listRequests()[0].queryValues("labelIds"), std::vector<std::string>{project});
    EXPECT_TRUE(listRequests()[0].queryValues("q").empty());
    ASSERT_TRUE(first.nextPageToken);
    EXPECT_EQ(messages.gmailMessageIds(account.id).size(), 101u);
    EXPECT_TRUE(hasLabel(*cached(account, inInbox), project));
    EXPECT_FALSE(hasLabel(*cached(account, "stale"), project));
    EXPECT_TRUE(hasLabel(*cached(account, "stale"), "INBOX"));
    ASSERT_TRUE(first.account.lastSyncAt);
    EXPECT_EQ(storedLastSync(account), first.account.lastSyncAt);
    EXPECT_FALSE(accounts.inboxSyncState(account.id));

    const MailboxSyncResult second = run(service.loadMoreLabelPage(account, project, *first.nextPageToken));
    EXPECT_FALSE(second.nextPageToken);
    for (const auto& id : labelled) EXPECT_TRUE(hasLabel(*cached(account, id), project)) << id;

    server.clearRequests();
    const MailboxSyncResult archive = run(service.syncLabelPage(account, "ARCHIVE"));
    ASSERT_EQ(listRequests().size(), 1u);
    EXPECT_TRUE(listRequests()[0].queryValues("labelIds").empty());
    EXPECT_EQ(listRequests()[0].queryValues("q"),
              std::vector<std::string>{"-in:inbox -in:sent -in:drafts -in:trash -in:spam -in:chats"});
    EXPECT_TRUE(archive.nextPageToken);  // 130 archived messages
    EXPECT_FALSE(cached(account, sent));
    EXPECT_TRUE(hasLabel(*cached(account, "stale"), "INBOX"));
    EXPECT_EQ(messages.gmailMessageIds(account.id).size(), 132u);
}

// Several inbox pages as one sync: the labels are listed once, the next page is listed while
// the current one is still being fetched, the metadata window stays at 8, every message
// lands once, and the token of the page after the last one comes back (none at the end).
TEST_F(SyncServiceTest, InboxPagesStreamAsOneSync) {
    const MailAccount account = addAccount("me@example.com");
    const std::vector<std::string> inbox = addInbox(560);
    const MailboxSyncResult head = run(service.syncInbox(account));
    ASSERT_TRUE(head.nextPageToken);
    ASSERT_EQ(messages.gmailMessageIds(account.id).size(), 200u);

    server.clearRequests();
    server.resetMaxInFlight();
    server.setLatency(std::chrono::milliseconds(5));
    const MailboxSyncResult two = run(service.loadMoreInboxPages(account, *head.nextPageToken, 2));
    EXPECT_EQ(server.requestCount("GET", "/labels"), 1u);
    ASSERT_EQ(listRequests().size(), 2u);
    EXPECT_EQ(metadataRequests(), 200u);
    EXPECT_LE(server.maxInFlight(), 9u);  // 8 fetches and one listing
    // The second listing went out while the first page's fetches were still being sent.
    const auto requests = server.requests();
    std::size_t fetchesBeforeSecondListing = 0;
    for (std::size_t i = 0, listings = 0; i < requests.size() && listings < 2; ++i) {
        if (requests[i].path.ends_with("/messages")) ++listings;
        else if (requests[i].path.find("/messages/") != std::string::npos) ++fetchesBeforeSecondListing;
    }
    EXPECT_LT(fetchesBeforeSecondListing, 100u);
    ASSERT_TRUE(two.nextPageToken);
    EXPECT_EQ(messages.gmailMessageIds(account.id).size(), 400u);
    ASSERT_TRUE(two.account.lastSyncAt);
    EXPECT_EQ(storedLastSync(account), two.account.lastSyncAt);

    // Asked for more pages than there are: it stops at the end without a token.
    const MailboxSyncResult rest = run(service.loadMoreInboxPages(account, *two.nextPageToken, 10));
    EXPECT_FALSE(rest.nextPageToken);
    EXPECT_EQ(messages.gmailMessageIds(account.id).size(), 560u);
    for (const auto& id : inbox) ASSERT_TRUE(cached(account, id)) << id;
    // The stored inbox token of the full sync is left alone.
    EXPECT_EQ(accounts.inboxSyncState(account.id)->pageToken, head.nextPageToken);
}

// A failed fetch in a later page ends the stream with that error; only whole pages are
// written and the last sync time stays.
TEST_F(SyncServiceTest, InboxPagesStopAtAFailure) {
    const MailAccount account = addAccount("me@example.com");
    addInbox(500);
    const MailboxSyncResult head = run(service.syncInbox(account));
    const auto lastSync = storedLastSync(account);
    scheduler.clock().advance(std::chrono::minutes(1));
    server.addFault({"GET", "/messages/", 150, test::GmailFaultAction::status, 500});
    try {
        run(service.loadMoreInboxPages(account, *head.nextPageToken, 3));
        ADD_FAILURE() << "the sync succeeded";
    } catch (const gmail::GmailAPIError& error) {
        EXPECT_EQ(error.status(), 500);
    }
    const std::size_t stored = messages.gmailMessageIds(account.id).size();
    EXPECT_TRUE(stored == 200u || stored == 300u) << stored;
    EXPECT_EQ(storedLastSync(account), lastSync);
}

// A conversation comes back oldest first whatever Gmail's order, written without labels
// or last sync time.
TEST_F(SyncServiceTest, ThreadSyncReturnsTheConversationOldestFirst) {
    const MailAccount account = addAccount("me@example.com");
    const std::string newest = addMessage({"INBOX"}, "Plans", std::nullopt, 300);
    const std::string thread = *model.threadIdOf(newest);
    const std::string oldest = addMessage({"INBOX"}, "Plans", thread, 100);
    const std::string middle = addMessage({}, "Plans", thread, 200);

    const std::vector<MailMessage> conversation = run(service.syncThread(account, thread));

    ASSERT_EQ(conversation.size(), 3u);
    EXPECT_EQ(conversation[0].gmailMessageId, oldest);
    EXPECT_EQ(conversation[1].gmailMessageId, middle);
    EXPECT_EQ(conversation[2].gmailMessageId, newest);
    EXPECT_EQ(conversation[0].id, model::stableMessageID(account.id, oldest));
    EXPECT_EQ(conversation[0].subject, "Plans");
    EXPECT_EQ(messages.threadMessages(account.id, thread).size(), 3u);
    EXPECT_EQ(server.requestCount("GET", "/labels"), 0u);
    EXPECT_FALSE(storedLastSync(account));
}

// Each account searches at once; one without tokens adds nothing and no error; at most 50
// per account, grouped by account.
TEST_F(SyncServiceTest, ServerSearchOverAccountsDropsTheFailingOne) {
    const MailAccount first = addAccount("me@example.com");
    const MailAccount signedOut = addAccount("old@example.com", false);
    const MailAccount third = addAccount("other@example.com");
    for (int i = 0; i < 60; ++i) addMessage({"INBOX"}, "Invoice " + std::to_string(i));
    addInbox(5);

    EXPECT_TRUE(run(service.searchMessages({}, "invoice")).empty());
    EXPECT_THROW(run(service.searchAccount(signedOut, "invoice", 50)), gmail::AuthError);

    const std::vector<MailMessage> found = run(service.searchMessages({first, signedOut, third}, "invoice"));

    ASSERT_EQ(found.size(), 100u);
    const UUID firstGroup = found.front().accountId;
    EXPECT_TRUE(firstGroup == first.id || firstGroup == third.id);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].accountId == firstGroup, i < 50) << i;
        EXPECT_NE(found[i].subject.find("Invoice"), std::string::npos);
    }
    EXPECT_EQ(messages.gmailMessageIds(first.id).size(), 50u);
    EXPECT_EQ(messages.gmailMessageIds(third.id).size(), 50u);
    EXPECT_TRUE(messages.gmailMessageIds(signedOut.id).empty());
    EXPECT_FALSE(storedLastSync(first));
    for (const auto& request : listRequests()) EXPECT_EQ(request.queryValues("maxResults"), std::vector<std::string>{"50"});
}

// Cancelling a search while every account waits for Gmail ends it at once with what the
// accounts delivered (nothing), never with an error.
TEST_F(SyncServiceTest, CancelledSearchEndsWithoutAnError) {
    const MailAccount first = addAccount("me@example.com");
    const MailAccount second = addAccount("other@example.com");
    addMessage({"INBOX"}, "Invoice");
    server.addFault({"GET", "/labels", std::nullopt, test::GmailFaultAction::hold});

    ScopedScheduler scope(scheduler);
    auto outcome = std::make_shared<std::optional<TaskOutcome<std::vector<MailMessage>>>>();
    TaskHandle search = spawn<std::vector<MailMessage>>(
        scheduler, service.searchMessages({first, second}, "invoice"),
        [outcome](TaskOutcome<std::vector<MailMessage>> result) { outcome->emplace(std::move(result)); });
    // Held requests post nothing to the scheduler; wake it once both have arrived.
    std::jthread wake([&] {
        server.waitUntil([](const StatefulGmailServer& s) { return s.inFlight() == 2; });
        scheduler.post([] {});
    });
    ASSERT_TRUE(scheduler.runUntil([&] { return server.inFlight() == 2; }));

    search.cancel();
    ASSERT_TRUE(scheduler.runUntil([&] { return outcome->has_value(); }));
    server.releaseHeld();
    ASSERT_EQ((*outcome)->index(), 0u);
    EXPECT_TRUE(std::get<0>(**outcome).empty());
    EXPECT_TRUE(messages.gmailMessageIds(first.id).empty());
}

}  // namespace
}  // namespace nalvo::sync
