/*
 * Checks the rules behind the conversation pane: what the pane shows for a selection, which
 * messages of a conversation stand open, and how the stepper moves through them. The
 * reconciliation tests pass one OpenMessagesState by reference through successive calls, and each
 * call compares the messages with the key and known ids left by the call before. The statements
 * inside such a test therefore depend on their order, while the tests share only the two account
 * ids.
 */
#include "viewrules/reading/ConversationRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nalvo;
using namespace nalvo::reading;

namespace {

// The values are random because only their difference matters: the same thread id under A and
// under B has to give two conversations.
const UUID accountA = UUID::random();
const UUID accountB = UUID::random();

// The id depends on n alone, so equal numbers give equal ids whatever the thread or account. Keep
// n within 0 to 255, since the cast keeps one byte. The date is n minutes after the Unix epoch,
// which makes a higher number a newer message.
model::MailMessage message(int n, std::string thread = "T1", bool unread = false, UUID account = accountA) {
    model::MailMessage m;
    UUID::Bytes bytes{};
    bytes[15] = static_cast<std::uint8_t>(n);
    m.id = UUID(bytes);
    m.accountId = account;
    m.gmailThreadId = std::move(thread);
    m.date = Instant::fromUnixMicroseconds(std::int64_t{n} * 60'000'000);
    m.isUnread = unread;
    return m;
}

// Numbers run from 1 to count, oldest first, so the last element is the newest.
std::vector<model::MailMessage> conversation(int count, std::string thread = "T1") {
    std::vector<model::MailMessage> list;
    for (int i = 1; i <= count; ++i) list.push_back(message(i, thread));
    return list;
}

// Going through message() keeps these ids equal to the fixtures' ids, even for messages of another
// thread or account.
std::unordered_set<UUID> idsOf(std::initializer_list<int> numbers) {
    std::unordered_set<UUID> ids;
    for (int n : numbers) ids.insert(message(n).id);
    return ids;
}

// Only a single selection depends on whether the message was found; {5, false} and {2, true} both
// give manySelected.
TEST(ConversationPane, ContentFollowsSelectionCountThenMessage) {
    struct Case { std::size_t selected; bool found; ConversationPaneContent expected; };
    const Case cases[] = {{0, false, ConversationPaneContent::noMessage},
                          {1, false, ConversationPaneContent::noMessage},
                          {1, true, ConversationPaneContent::conversation},
                          {2, true, ConversationPaneContent::manySelected},
                          {5, false, ConversationPaneContent::manySelected}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.selected) + (c.found ? " found" : " missing"));
        EXPECT_EQ(conversationPaneContent(c.selected, c.found), c.expected);
    }
}

TEST(ConversationKey, IsUpperCaseAccountAndThreadOfTheFirstMessage) {
    EXPECT_EQ(conversationKey({}), std::nullopt);
    const auto messages = conversation(2, "abc");
    const auto key = conversationKey(messages);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, accountA.text() + "|abc");
    // A lower-case hex digit in the account part would be found earlier than the "a" of "abc",
    // which stands three characters from the end.
    EXPECT_EQ(key->find_first_of("abcdef"), key->size() - 3);  // only the thread id is lower case
}

TEST(Reconciliation, NewConversationStartsFromTheInitialOpenSet) {
    OpenMessagesState state;
    // These leftovers must be replaced, not merged: no thread key is set yet, so the first
    // reconcile counts as a new conversation.
    state.showsFoldedMessages = true;
    state.openMessageIDs = idsOf({40});
    auto messages = conversation(5);
    messages[1].isUnread = true;
    reconcileOpenMessages(state, messages, message(3).id);
    EXPECT_EQ(state.openMessageIDs, idsOf({2, 3, 5}));  // unread, selected, newest
    EXPECT_FALSE(state.showsFoldedMessages);
    EXPECT_EQ(state.collapseThreadKey, conversationKey(messages));
    EXPECT_EQ(state.knownMessageIDs, idsOf({1, 2, 3, 4, 5}));
}

// Message 3 turns unread but its id is already known, so it stays closed; 6 is unknown and opens.
// The selected message 4 is not opened either, because selection counts only when a conversation
// starts.
TEST(Reconciliation, SameConversationKeepsTheUsersChoicesAndOpensOnlyNewArrivals) {
    OpenMessagesState state;
    auto messages = conversation(5);
    reconcileOpenMessages(state, messages, std::nullopt);
    ASSERT_EQ(state.openMessageIDs, idsOf({5}));
    // The user collapses the newest, opens the first and unfolds the runs.
    state.openMessageIDs = idsOf({1});
    state.showsFoldedMessages = true;

    // A new unread message arrives; an old one became unread again.
    messages[2].isUnread = true;
    messages.push_back(message(6, "T1", true));
    reconcileOpenMessages(state, messages, message(4).id);
    EXPECT_EQ(state.openMessageIDs, idsOf({1, 6}));  // 3 and 4 were known, 5 stays collapsed
    EXPECT_TRUE(state.showsFoldedMessages);
    EXPECT_EQ(state.knownMessageIDs, idsOf({1, 2, 3, 4, 5, 6}));

    // Another conversation, then back: a fresh start.
    reconcileOpenMessages(state, conversation(2, "T2"), std::nullopt);
    // Ids 1 and 2 also occur in T1, so they were already known; 2 opens because the changed key
    // restarts the state.
    EXPECT_EQ(state.openMessageIDs, idsOf({2}));
    reconcileOpenMessages(state, messages, std::nullopt);
    EXPECT_EQ(state.openMessageIDs, idsOf({3, 6}));
    EXPECT_FALSE(state.showsFoldedMessages);
}

TEST(Reconciliation, SameThreadIdInAnotherAccountIsAnotherConversation) {
    OpenMessagesState state;
    reconcileOpenMessages(state, conversation(3), std::nullopt);
    // With the set emptied, a reconcile that took this for the same conversation would leave it
    // empty, as ids 1 and 2 are already known. Getting {2} proves the restart.
    state.openMessageIDs.clear();
    std::vector<model::MailMessage> other{message(1, "T1", false, accountB), message(2, "T1", false, accountB)};
    reconcileOpenMessages(state, other, std::nullopt);
    EXPECT_EQ(state.openMessageIDs, idsOf({2}));
}

TEST(Stepper, ClampsAndOpensTheTargetInTheCollapsedLayout) {
    struct Case { std::size_t from; int step; std::size_t count; std::optional<std::size_t> expected; };
    // A start beyond the end is clamped too: from 9 in a list of 5 a step forward lands on index
    // 4. An empty list has no index to give.
    const Case cases[] = {{0, -1, 5, 0}, {0, 1, 5, 1}, {4, 1, 5, 4}, {3, -1, 5, 2}, {9, 1, 5, 4}, {0, 1, 0, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.step));
        EXPECT_EQ(steppedIndex(c.from, c.step, c.count), c.expected);
    }

    const auto messages = conversation(6);
    OpenMessagesState state;
    reconcileOpenMessages(state, messages, std::nullopt);
    std::size_t focused = 0;
    // The focused index is updated in place and the id of the new target is returned, so the next
    // call goes on from index 1.
    EXPECT_EQ(stepMessage(focused, 1, messages, false, state), messages[1].id);
    EXPECT_EQ(focused, 1u);
    EXPECT_EQ(state.openMessageIDs, idsOf({6}));  // preference off: nothing opens
    EXPECT_FALSE(state.showsFoldedMessages);
    // With the preference on, the target joins the open set without closing 6, and the folded runs
    // are shown so that the target has a row.
    EXPECT_EQ(stepMessage(focused, 1, messages, true, state), messages[2].id);
    EXPECT_EQ(state.openMessageIDs, idsOf({3, 6}));
    EXPECT_TRUE(state.showsFoldedMessages);
    std::size_t none = 0;
    EXPECT_EQ(stepMessage(none, 1, {}, true, state), std::nullopt);
}

TEST(Stepper, ButtonsAndTexts) {
    // Indexes count from zero while the text counts from one: index 1 of 5 reads "2/5", and index
    // 4 is the last, so there is no next.
    EXPECT_FALSE(stepperPreviousEnabled(0));
    EXPECT_TRUE(stepperPreviousEnabled(1));
    EXPECT_TRUE(stepperNextEnabled(3, 5));
    EXPECT_FALSE(stepperNextEnabled(4, 5));
    EXPECT_EQ(stepperPositionText(1, 5), "2/5");
    EXPECT_EQ(messageCountBadgeText(1), std::nullopt);
    EXPECT_EQ(messageCountBadgeText(12), "12 messages in conversation");
    EXPECT_EQ(foldedRowText(1), "1 earlier message");
    EXPECT_EQ(foldedRowText(3), "3 earlier messages");
}

}  // namespace
