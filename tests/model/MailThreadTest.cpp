/*
 * Checks how messages are grouped into threads and how a thread describes its senders. The helpers
 * build messages with small second counts as dates, so the expected order can be read from the
 * numbers. groupMessages puts the newest first, both among threads and inside a thread, whereas
 * participants lists senders from the oldest message on. Ties are fixed by Gmail id and account,
 * which makes the result independent of the input order. A last test covers the stored text of
 * ThreadMessageOrder.
 */
#include "model/MailThread.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "model/StableMessageID.h"
#include "model/ThreadMessageOrder.h"

namespace nalvo::model {
namespace {

// The tie test relies on the text of accountA sorting before that of accountB.
const UUID accountA = *UUID::parse("11111111-1111-4111-8111-111111111111");
const UUID accountB = *UUID::parse("22222222-2222-4222-8222-222222222222");

Instant at(std::int64_t seconds) { return Instant::fromUnixMicroseconds(seconds * 1'000'000); }

// Leaves internalDate unset, so the header date decides the order unless a test sets it. The
// stable id has to be made before gmailId is moved from.
MailMessage message(const UUID& account, std::string gmailId, std::string thread, std::int64_t seconds,
                    std::string sender = "x@example.com", std::optional<std::string> name = std::nullopt) {
    MailMessage m;
    m.accountId = account;
    m.id = stableMessageID(account, gmailId);
    m.gmailMessageId = std::move(gmailId);
    m.gmailThreadId = std::move(thread);
    m.date = at(seconds);
    m.senderEmail = std::move(sender);
    m.senderName = std::move(name);
    return m;
}

std::vector<std::string> ids(const std::vector<MailMessage>& messages) {
    std::vector<std::string> result;
    for (const auto& m : messages) result.push_back(m.gmailMessageId);
    return result;
}

std::vector<std::string> threadIds(const std::vector<MailThread>& threads) {
    std::vector<std::string> result;
    for (const auto& t : threads) result.push_back(t.id);
    return result;
}

TEST(MailThreadTest, GroupsByAccountAndThreadNewestFirst) {
    const std::vector<MailMessage> input = {
        message(accountA, "a1", "t1", 100),
        message(accountA, "a2", "t1", 300),
        message(accountB, "b1", "t1", 200),  // same Gmail thread id, other account
        message(accountA, "a3", "t2", 250),
        message(accountA, "a4", "t1", 50),
    };
    auto threads = MailThread::groupMessages(input);
    ASSERT_EQ(threads.size(), 3u);
    // Threads follow their newest message: 300 for t1 and 250 for t2 of the first account, then
    // 200 for t1 of the second. The account is part of the thread id, which keeps the two t1
    // threads apart.
    EXPECT_EQ(threadIds(threads),
              (std::vector<std::string>{accountA.text() + "|t1", accountA.text() + "|t2", accountB.text() + "|t1"}));
    EXPECT_EQ(ids(threads[0].messages), (std::vector<std::string>{"a2", "a1", "a4"}));
    EXPECT_EQ(threads[0].accountId, accountA);
    EXPECT_EQ(threads[0].gmailThreadId, "t1");
    EXPECT_EQ(threads[2].accountId, accountB);
    EXPECT_TRUE(MailThread::groupMessages({}).empty());
}

TEST(MailThreadTest, ResultDoesNotDependOnInputOrder) {
    // Equal dates occur inside a thread (a1 and a3) as well as between threads, so a comparison
    // that left ties open could show up as a changed order after a shuffle.
    std::vector<MailMessage> input = {
        message(accountA, "a1", "t1", 100), message(accountA, "a2", "t2", 100), message(accountB, "b1", "t3", 100),
        message(accountB, "b2", "t3", 90),  message(accountA, "a3", "t1", 100), message(accountA, "a0", "t4", 100),
    };
    const auto expected = MailThread::groupMessages(input);
    // The fixed seed makes the generator produce the same numbers in each run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(input.begin(), input.end(), random);
        EXPECT_EQ(MailThread::groupMessages(input), expected);
    }
}

TEST(MailThreadTest, OrderTiesByGmailIdThenAccountText) {
    // Equal sort dates: within one account the greater Gmail id first; across accounts
    // the account whose UUID text sorts first.
    auto threads = MailThread::groupMessages({
        message(accountB, "z", "tb", 100),
        message(accountA, "m1", "t1", 100),
        message(accountA, "m2", "t2", 100),
    });
    // "m2" is greater than "m1", so t2 comes before t1. "z" is greater than both but its thread is
    // last, because the account is compared before the Gmail id.
    EXPECT_EQ(threadIds(threads), (std::vector<std::string>{accountA.text() + "|t2", accountA.text() + "|t1",
                                                            accountB.text() + "|tb"}));
}

TEST(MailThreadTest, InternalDateDecidesTheOrderWhenPresent) {
    MailMessage early = message(accountA, "e", "t1", 500);  // header date later...
    early.internalDate = at(10);                           // ...but Gmail's date is early
    // Has no internalDate, so its header date of 100 is compared with the internal date of 10 and
    // it counts as newer.
    MailMessage late = message(accountA, "l", "t2", 100);
    EXPECT_TRUE(MailMessage::newestFirstOrder(late, early));
    EXPECT_FALSE(MailMessage::newestFirstOrder(early, late));
    // A message must not sort before itself; std::sort requires this of a comparison.
    EXPECT_FALSE(MailMessage::newestFirstOrder(late, late));
}

TEST(MailThreadTest, ParticipantsAreDistinctSendersOldestFirst) {
    // auto copies the thread out of the temporary vector, which is gone at the end of this
    // statement; a reference would dangle.
    auto thread = MailThread::groupMessages({
        message(accountA, "1", "t", 1, "Ann@example.com", "Ann"),
        message(accountA, "2", "t", 2, "bob@example.com", "Bob"),
        message(accountA, "3", "t", 3, "ann@EXAMPLE.com", "Annie"),
    })[0];
    auto participants = thread.participants(nullptr, 3);
    ASSERT_EQ(participants.size(), 2u);
    // Messages 1 and 3 have the same address apart from case and count as one sender, who keeps
    // the spelling and the name of the oldest message, "Ann" and not "Annie".
    EXPECT_EQ(participants[0], (MailThread::Participant{"Ann@example.com", "Ann"}));
    EXPECT_EQ(participants[1], (MailThread::Participant{"bob@example.com", "Bob"}));
    EXPECT_EQ(thread.participants(nullptr, 1).size(), 1u);
    EXPECT_EQ(thread.participantSummary(nullptr), "Ann, Bob");
    // A sender with neither name nor address is not a blank.
    const auto anonymous = MailThread::groupMessages({message(accountA, "4", "u", 4, "", "")})[0];
    EXPECT_EQ(anonymous.participantSummary(nullptr), "(No sender)");
}

TEST(MailThreadTest, ParticipantSummaryNamesAndCounts) {
    MailAccount me;
    me.email = "me@example.com";
    me.gmailDisplayName = "  Me Myself ";
    struct Case {
        const char* name;
        std::vector<MailMessage> messages;
        const MailAccount* account;
        std::string expected;
    };
    // At most two names are written out and the rest are counted, so four senders give "+2" and
    // three give "+1". With an account passed in, its trimmed sending name replaces the name
    // stored in its own messages; with nullptr the stored "me" stays.
    const Case cases[] = {
        {"one sender", {message(accountA, "1", "t", 1, "a@x.com", "A")}, nullptr, "A"},
        {"missing name falls back to address", {message(accountA, "1", "t", 1, "a@x.com", "")}, nullptr, "a@x.com"},
        {"four senders",
         {message(accountA, "1", "t", 1, "a@x.com", "A"), message(accountA, "2", "t", 2, "b@x.com", "B"),
          message(accountA, "3", "t", 3, "c@x.com", "C"), message(accountA, "4", "t", 4, "d@x.com", "D")},
         nullptr,
         "A, B, +2"},
        {"three senders",
         {message(accountA, "1", "t", 1, "a@x.com", "A"), message(accountA, "2", "t", 2, "b@x.com", "B"),
          message(accountA, "3", "t", 3, "c@x.com", "C")},
         nullptr,
         "A, B, +1"},
        {"own messages with the account",
         {message(accountA, "1", "t", 1, "ME@example.com", "me"), message(accountA, "2", "t", 2, "b@x.com")},
         &me,
         "Me Myself, b@x.com"},
        {"own messages without the account",
         {message(accountA, "1", "t", 1, "ME@example.com", "me"), message(accountA, "2", "t", 2, "b@x.com")},
         nullptr,
         "me, b@x.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The messages of a case share one account and one thread id, so the first thread holds
        // them all.
        EXPECT_EQ(MailThread::groupMessages(c.messages)[0].participantSummary(c.account), c.expected);
    }
    auto own = MailThread::groupMessages({message(accountA, "1", "t", 1, "me@example.com", "me")})[0];
    EXPECT_EQ(own.participants(&me, 3)[0].displayName, "Me Myself");
}

TEST(MailThreadTest, ImportantOnlyWithTheExactLabel) {
    MailMessage plain = message(accountA, "1", "t", 1);
    MailMessage lower = message(accountA, "2", "t", 2);
    lower.labelIds = {"important"};
    // The label is compared exactly, so lower-case "important" does not count.
    EXPECT_FALSE(MailThread::groupMessages({plain, lower})[0].isImportant());
    MailMessage flagged = message(accountA, "3", "t", 3);
    flagged.labelIds = {"INBOX", "IMPORTANT"};
    // One flagged message is enough to make the whole thread important.
    EXPECT_TRUE(MailThread::groupMessages({plain, flagged})[0].isImportant());
}

TEST(MailThreadTest, ThreadMessageOrderStoredText) {
    EXPECT_EQ(storedText(ThreadMessageOrder::newestFirst), "newestFirst");
    EXPECT_EQ(threadMessageOrderFromStoredText("oldestFirst"), ThreadMessageOrder::oldestFirst);
    // Stored text is matched with its exact case, and unknown or empty text gives no value instead
    // of a default order.
    EXPECT_FALSE(threadMessageOrderFromStoredText("OldestFirst"));
    EXPECT_FALSE(threadMessageOrderFromStoredText(""));
}

}  // namespace
}  // namespace nalvo::model
