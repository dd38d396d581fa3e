/*
 * Checks how postMessageAction spreads one call per message over accounts and batches, and which
 * ids it reports as failed. Each call goes through a traced trash request that notes how many
 * others are running or finished when it starts. The tests read the batch limits from those notes
 * and the outcome from the server's labels. The trace is never reset, so each test posts once.
 */
#include "SyncStateFixture.h"

#include "model/StableMessageID.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nalvo::state {
namespace {

using model::MailAccount;
using model::MailMessage;
using testing::SyncStateFixture;

// What the requests did, seen from the main thread.
struct Trace {
    // Plain counters without a lock, which is enough only as long as all requests update them on
    // the main thread.
    int running = 0;
    int maxRunning = 0;
    int finished = 0;
    std::map<std::string, int> finishedBeforeStart;  // Gmail id -> requests finished when it started
    std::set<std::string> tokens;
};

// The parameters are taken by value because the coroutine goes on after its caller's expression
// has ended. The start is recorded before the first co_await, so it shows the state at the moment
// the batch launches the request.
Task<void> tracedTrash(Trace* trace, gmail::GmailAPIClient client, std::string token, MailMessage message) {
    trace->finishedBeforeStart[message.gmailMessageId] = trace->finished;
    trace->tokens.insert(token);
    trace->maxRunning = std::max(trace->maxRunning, ++trace->running);
    // The error is kept until the counters are updated, because a failed request has finished too.
    // It is then thrown again so that postMessageAction can report the message as failed.
    std::exception_ptr failure;
    try {
        co_await client.trashMessage(message.gmailMessageId, token);
    } catch (...) {
        failure = std::current_exception();
    }
    --trace->running;
    ++trace->finished;
    if (failure) std::rethrow_exception(failure);
}

class MessageBatches : public SyncStateFixture {
protected:
    std::vector<MailMessage> messagesOf(const MailAccount& account, const std::vector<std::string>& gmailIds) {
        std::vector<MailMessage> list;
        for (const std::string& gmailId : gmailIds) {
            MailMessage message;
            // The id is derived from account and Gmail id, so a test can work out the expected
            // failed ids in the same way.
            message.id = model::stableMessageID(account.id, gmailId);
            message.accountId = account.id;
            message.gmailMessageId = gmailId;
            list.push_back(message);
        }
        return list;
    }

    // The coroutine lambda captures nothing and gets its data as parameters, which live in the
    // coroutine itself. It writes to failed and trace from outside, which works because run
    // returns after the task has ended.
    std::set<UUID> post(std::vector<MailMessage> messages) {
        std::set<UUID> failed;
        run([](AppState& s, std::vector<MailMessage> m, Trace* t, std::set<UUID>& out) -> Task<void> {
            out = co_await s.mailSync().postMessageAction(
                std::move(m), [t](gmail::GmailAPIClient client, std::string token, MailMessage message) {
                    return tracedTrash(t, std::move(client), std::move(token), std::move(message));
                });
        }(*state, std::move(messages), &trace, failed));
        return failed;
    }

    Trace trace;
};

// 20 messages of one account go in batches of 8, 8 and 4, each with a fresh token; the third
// request fails alone. An account without tokens fails all its messages, the other
// account's requests still run.
TEST_F(MessageBatches, BatchesOfEightReturnTheFailedIds) {
    make();
    const auto ids = addInbox(20);
    const auto other = addInbox(3);
    const MailAccount account = addAccount("a@example.com");
    const MailAccount signedOut = addAccount("b@example.com");
    withoutTokens.insert(signedOut.id);
    server.addFault({.method = "POST", .pathPrefix = "/messages/" + ids[2] + "/trash", .status = 500});
    // Slow answers, so a request of the next batch would overlap if batches did not wait.
    server.setLatency(std::chrono::milliseconds(20));

    // The account without tokens comes first, so its failure would stop the other account's
    // requests if the accounts depended on each other.
    std::vector<MailMessage> messages = messagesOf(signedOut, other);
    for (auto& message : messagesOf(account, ids)) messages.push_back(message);
    const std::set<UUID> failed = post(messages);

    std::set<UUID> expected = {model::stableMessageID(account.id, ids[2])};
    for (const std::string& id : other) expected.insert(model::stableMessageID(signedOut.id, id));
    EXPECT_EQ(failed, expected);
    EXPECT_EQ(tokenRequests[account.id], 3);
    EXPECT_EQ(trace.maxRunning, 8);
    EXPECT_EQ(trace.tokens, (std::set<std::string>{"test-access-token"}));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        // Integer division gives the start of the batch: 0 for i = 7, 8 for i = 8 and 16 for i =
        // 19. A message in the second batch must see exactly 8 finished requests, the failed one
        // included.
        EXPECT_EQ(trace.finishedBeforeStart.at(ids[i]), static_cast<int>(i / 8) * 8);
        const auto labels = server.model().labelIdsOf(ids[i]).value();
        const bool trashed = std::ranges::find(labels, "TRASH") != labels.end();
        EXPECT_EQ(trashed, i != 2);
    }
    EXPECT_FALSE(trace.finishedBeforeStart.contains(other[0]));  // never asked
}

// An empty list must not even ask for a token, although an account is there.
TEST_F(MessageBatches, AnEmptyListAsksForNothing) {
    make();
    addAccount("a@example.com");
    EXPECT_TRUE(post({}).empty());
    EXPECT_TRUE(tokenRequests.empty());
    EXPECT_EQ(server.requests().size(), 0u);
}

}  // namespace
}  // namespace nalvo::state
