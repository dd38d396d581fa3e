/*
 * Checks the per-account mailbox counters from the label requests sent to the test Gmail server
 * through to the number given for one mailbox. The handler derives its answers from the account's
 * place, 1, 2 or 3, so a value in the table tells which account and label it came from. The first
 * two tests let refreshes run through the scheduler, while the next two fill the table by hand and
 * look only at how a shown number is derived from it. The last one leaves the counters aside and
 * follows the selected mailbox when account mailboxes are switched off.
 */
#include "support/LogCapture.h"

#include "MailboxStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace nalvo::state {
namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;

// Gmail's label counters per account (told apart by their tokens); the second
// account's "DRAFT" request fails.
class MailboxCounts : public testing::MailboxStateFixture {
protected:
    // The base set-up has to come first: `remake` rebuilds the state object it created, and the
    // handler below compares tokens with the ids of the accounts it added.
    void SetUp() override {
        MailboxStateFixture::SetUp();
        remake([](AppState::Dependencies& dependencies) {
            // The request path is the same for every account ("users/me"), so the token has to
            // carry the account's id. The lambda captures nothing and takes the id by value, so
            // the coroutine holds all it needs itself.
            dependencies.accessTokens = [](UUID accountID) -> Task<std::string> { co_return "token-" + accountID.text(); };
        });
        gmailServer.setHandler([this](const test::RecordedRequest& request) -> std::optional<test::TestAnswer> {
            const std::string prefix = "/gmail/v1/users/me/labels/";
            if (!request.path.starts_with(prefix)) return std::nullopt;
            const std::string label = request.path.substr(prefix.size());
            const std::string token = request.header("Authorization").value_or("");
            // Any token that is neither Alice's nor Bob's counts as account 3, which is how
            // Carol's requests are recognised.
            const int account = token == "Bearer token-" + alice.id.text() ? 1
                                : token == "Bearer token-" + bob.id.text() ? 2
                                                                           : 3;
            {
                // The lock ends with this block. The wait below takes the same mutex, which is not
                // recursive, and the account's other requests need it to record themselves.
                std::lock_guard lock(mutex);
                asked.push_back(std::to_string(account) + ":" + label);
            }
            if (account == 2 && label == "DRAFT" && failBobsDrafts) {
                // Fail only once the other two requests have arrived, so none is
                // still on its way when the refresh ends.
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                // The mutex is taken anew in each pass, so the other handlers can add their
                // entries in between. After ten seconds the 404 goes out anyway and the test
                // cannot hang here.
                while (std::chrono::steady_clock::now() < deadline) {
                    std::lock_guard lock(mutex);
                    if (std::ranges::count(asked, "2:INBOX") + std::ranges::count(asked, "2:STARRED") == 2) break;
                    std::this_thread::yield();
                }
                return test::TestAnswer{404, R"({"error":{}})"};
            }
            if (label == "INBOX")
                return test::TestAnswer{200, R"({"id":"INBOX","threadsUnread":)" + std::to_string(account * 10) + "}"};
            // The 99 is a decoy: starred is counted in threads and drafts in messages, so reading
            // the wrong field would show up as 99. Bob, account 2, thus gets 20 unread inbox
            // threads, 2 starred threads and 4 drafts.
            if (label == "STARRED")
                return test::TestAnswer{200, R"({"id":"STARRED","threadsTotal":)" + std::to_string(account) +
                                                 R"(,"messagesTotal":99})"};
            return test::TestAnswer{200, R"({"id":"DRAFT","messagesTotal":)" + std::to_string(account * 2) +
                                             R"(,"threadsTotal":99})"};
        });
    }

    void refresh() { runBlocking(scheduler, state->mailSync().refreshMailboxCounts()); }

    std::mutex mutex;
    std::vector<std::string> asked;
    // Written by the test and read in the server's handler, hence atomic.
    std::atomic<bool> failBobsDrafts = false;
};

TEST_F(MailboxCounts, EachAccountInTurnAndAFailingOneKeepsItsNumbers) {
    // Switching the preference on is enough to start a refresh; the test calls none itself.
    PropertyWriter::set(state->preferences().showMailboxCounts, true);
    scheduler.runUntil([&] { return state->mailSync().mailboxCounts.get().size() == 3; });
    // The outcome of the wait is not looked at, so the size is asserted before `at` is used on the
    // table.
    ASSERT_EQ(state->mailSync().mailboxCounts.get().size(), 3u);
    EXPECT_EQ(state->mailSync().mailboxCounts.get().at(bob.id), (model::AccountMailboxCounts{20, 2, 4}));

    // The three requests of an account go out together, accounts one after another.
    ASSERT_EQ(asked.size(), 9u);
    // Integer division maps entries 0 to 2 to '1', 3 to 5 to '2' and 6 to 8 to '3'. Only the first
    // character of an entry such as "2:DRAFT" is compared, so the order of labels within an
    // account is left open.
    for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i][0], "123"[i / 3]) << asked[i];

    // Bob's drafts fail: Alice and Carol are updated, Bob keeps his numbers, one log line.
    PropertyWriter::set(state->mailSync().mailboxCounts, {});
    // The server would give Bob 20, 2 and 4, so sevens can only be the old numbers. His inbox and
    // starred requests succeed, yet their results must not reach the table without the drafts.
    PropertyWriter::modify(state->mailSync().mailboxCounts, [&](auto& table) { table[bob.id] = {7, 7, 7}; });
    failBobsDrafts = true;
    {
        // The handler's wait counts Bob's entries in `asked`. Those left from the first refresh
        // would end it at once.
        std::lock_guard lock(mutex);
        asked.clear();
    }
    test::LogCapture logs;
    refresh();
    EXPECT_EQ(state->mailSync().mailboxCounts.get().at(alice.id), (model::AccountMailboxCounts{10, 1, 2}));
    EXPECT_EQ(state->mailSync().mailboxCounts.get().at(bob.id), (model::AccountMailboxCounts{7, 7, 7}));
    EXPECT_EQ(state->mailSync().mailboxCounts.get().at(carol.id), (model::AccountMailboxCounts{30, 3, 6}));
    const auto lines = logs.lines();
    EXPECT_EQ(std::ranges::count_if(lines, [](const log::Line& line) {
                  return line.message.starts_with("mailbox counts failed: ");
              }),
              1);

    // Turning the counts off empties the table; a refresh then asks nothing.
    asked.clear();
    PropertyWriter::set(state->preferences().showMailboxCounts, false);
    EXPECT_TRUE(state->mailSync().mailboxCounts.get().empty());
    refresh();
    EXPECT_TRUE(asked.empty());
}

TEST_F(MailboxCounts, AccountsNeedingSignInAreNotAskedAndMissingCountersAreZero) {
    // Replaces the handler from `SetUp`: every label now answers with success but without any
    // counter, which must be read as zero.
    gmailServer.setHandler([](const test::RecordedRequest&) -> std::optional<test::TestAnswer> {
        return test::TestAnswer{200, R"({"id":"X"})"};
    });
    PropertyWriter::set(state->accountList().accountIDsNeedingSignIn, {alice.id, carol.id});
    // Alice is not asked, so her row can only survive if a refresh leaves the rows of skipped
    // accounts alone.
    PropertyWriter::set(state->mailSync().mailboxCounts, {{alice.id, {1, 1, 1}}});
    PropertyWriter::set(state->preferences().showMailboxCounts, true);
    // Two rows are Alice's seeded one and Bob's new one; Carol has none. The three requests
    // counted next are Bob's three labels.
    scheduler.runUntil([&] { return state->mailSync().mailboxCounts.get().size() == 2; });
    EXPECT_EQ(gmailServer.requestCount(), 3u);
    EXPECT_EQ(state->mailSync().mailboxCounts.get().at(bob.id), (model::AccountMailboxCounts{0, 0, 0}));
    EXPECT_EQ(state->mailSync().mailboxCounts.get().at(alice.id), (model::AccountMailboxCounts{1, 1, 1}));
    EXPECT_EQ(state->accountList().signedInAccounts().size(), 1u);

    // Every account needing sign-in: nothing is sent.
    PropertyWriter::set(state->accountList().accountIDsNeedingSignIn, {alice.id, bob.id, carol.id});
    runBlocking(scheduler, state->mailSync().refreshMailboxCounts());
    EXPECT_EQ(gmailServer.requestCount(), 3u);
}

// Each row holds inbox, starred and drafts. Alice has units, Bob tens and Carol hundreds, so the
// digits of a sum show who was counted: 222 is 2 + 20 + 200.
TEST_F(MailboxCounts, TheSidebarNumbersComeFromTheTable) {
    PropertyWriter::set(state->mailSync().mailboxCounts,
                        {{alice.id, {1, 2, 3}}, {bob.id, {10, 20, 30}}, {carol.id, {100, 200, 300}}});
    EXPECT_EQ(state->mailSync().mailboxCount(MailboxSelection(Kind::allInboxes)), 0);  // counts off: nothing to show
    // Turning this on with `set`, as the first test does, starts a refresh whose answers would
    // replace the seeded numbers.
    PropertyWriter::setInitial(state->preferences().showMailboxCounts, true);
    struct Case {
        MailboxSelection selection;
        std::int64_t count;  // 0: nothing shown
    };
    // An account's own mailbox shows its inbox number, and its STARRED and DRAFT labels show the
    // other two. An unknown account, or a mailbox without a counter such as SENT, gives 0.
    const Case cases[] = {
        {MailboxSelection(Kind::allInboxes), 11},  // Carol is not in the unified inbox
        {MailboxSelection(Kind::starred), 222},
        {MailboxSelection(Kind::drafts), 333},
        {MailboxSelection(Kind::unread), 0},
        {MailboxSelection::account(bob.id), 10},
        {MailboxSelection::account(UUID::random()), 0},
        {MailboxSelection::label(bob.id, "STARRED"), 20},
        {MailboxSelection::label(bob.id, "DRAFT"), 30},
        {MailboxSelection::label(bob.id, "SENT"), 0},
        {MailboxSelection::label(bob.id, "Label_7"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.storageKey());
        EXPECT_EQ(state->mailSync().mailboxCount(c.selection), c.count);
    }
}

// A profile that leaves accounts out leaves their numbers out of the unified mailboxes
// as well; one that shows no account shows no numbers.
TEST_F(MailboxCounts, UnifiedNumbersCountOnlyTheAccountsInView) {
    PropertyWriter::set(state->mailSync().mailboxCounts,
                        {{alice.id, {1, 2, 3}}, {bob.id, {10, 20, 30}}, {carol.id, {100, 200, 300}}});
    PropertyWriter::setInitial(state->preferences().showMailboxCounts, true);
    MailProfile bobOnly;
    bobOnly.name = "Bob";
    bobOnly.accountEmails = {bob.email};
    MailProfile nobody;
    nobody.name = "Nobody";
    // This address belongs to no account, so the profile is active but matches nobody, unlike
    // having no active profile, which counts every account.
    nobody.accountEmails = {"nobody@example.com"};
    state->profiles().setProfiles({bobOnly, nobody});
    struct Case {
        std::optional<UUID> profile;
        std::int64_t inbox, starred, drafts;
    };
    // The case without a profile comes last, so it also shows that the full sums return after a
    // narrower view. Its inbox number is 1 + 10, as Carol stays out of the unified inbox even
    // then.
    const Case cases[] = {{bobOnly.id, 10, 20, 30}, {nobody.id, 0, 0, 0}, {std::nullopt, 11, 222, 333}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile ? c.profile->text() : "all accounts");
        state->profiles().setActiveProfileID(c.profile);
        EXPECT_EQ(state->mailSync().mailboxCount(MailboxSelection(Kind::allInboxes)), c.inbox);
        EXPECT_EQ(state->mailSync().mailboxCount(MailboxSelection(Kind::starred)), c.starred);
        EXPECT_EQ(state->mailSync().mailboxCount(MailboxSelection(Kind::drafts)), c.drafts);
    }
}

TEST_F(MailboxCounts, TurningAccountMailboxesOffLeavesOnlyAnAccountsSystemMailbox) {
    struct Case {
        MailboxSelection shown;
        MailboxSelection after;
    };
    // Only the system label SENT of a single account falls back to the unified inbox. A user
    // label, an account's whole inbox and the unified Sent mailbox stay selected.
    const Case cases[] = {
        {MailboxSelection::label(bob.id, "SENT"), MailboxSelection(Kind::allInboxes)},
        {MailboxSelection::label(alice.id, "Label_7"), MailboxSelection::label(alice.id, "Label_7")},
        {MailboxSelection::account(bob.id), MailboxSelection::account(bob.id)},
        {MailboxSelection(Kind::sent), MailboxSelection(Kind::sent)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.storageKey());
        // The previous round left the preference off. It has to be on again before the selection,
        // so that the switch below is a real change.
        PropertyWriter::set(state->preferences().showAccountMailboxes, true);
        state->mailboxList().selectMailbox(c.shown);
        PropertyWriter::set(state->preferences().showAccountMailboxes, false);
        EXPECT_EQ(state->mailboxList().mailboxSelection.get(), c.after);
        EXPECT_EQ(storedPreferences()["nalvo.showAccountMailboxes"], false);
    }
}

}  // namespace
}  // namespace nalvo::state
