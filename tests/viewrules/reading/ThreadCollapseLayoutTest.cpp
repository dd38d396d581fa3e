/*
 * Checks how a conversation is laid out as rows: open messages expanded, closed ones collapsed,
 * and the middle of long closed runs folded into one row. The set from initialOpenMessageIDs is
 * what items() takes as its open set, together with the ids in display order; the worked example
 * runs both steps. The other tests take each step alone, with hand-written sets for the layout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewrules/reading/ThreadCollapseLayout.h"

using namespace nalvo;
using namespace nalvo::reading::ThreadCollapseLayout;

namespace {

// Only the last byte is set, so numbers from 0 to 255 give distinct ids, and the number can be
// read off as hex at the end of the text.
UUID idOf(int n) {
    UUID::Bytes bytes{};
    bytes[15] = static_cast<std::uint8_t>(n);
    return UUID(bytes);
}

std::vector<UUID> ids(int count) {
    std::vector<UUID> out;
    for (int i = 1; i <= count; ++i) out.push_back(idOf(i));
    return out;
}

// Times are given in seconds and scaled to microseconds. Leaving out internalSeconds keeps
// internalDate unset, so the message is ordered by its date.
model::MailMessage message(int n, std::int64_t dateSeconds, std::optional<std::int64_t> internalSeconds = {},
                           bool unread = false) {
    model::MailMessage m;
    m.id = idOf(n);
    m.date = Instant::fromUnixMicroseconds(dateSeconds * 1'000'000);
    if (internalSeconds) m.internalDate = Instant::fromUnixMicroseconds(*internalSeconds * 1'000'000);
    m.isUnread = unread;
    return m;
}

// The inner braces choose the kind of row, the outer ones build the Item around it. A folded row
// carries only a count, not the ids it hides.
Item expanded(int n) { return {Expanded{idOf(n)}}; }
Item collapsed(int n) { return {Collapsed{idOf(n)}}; }
Item folded(int count) { return {Folded{count}}; }

TEST(ThreadCollapseLayoutTest, WorkedExample) {
    std::vector<model::MailMessage> messages;
    // Only message 3 is unread and 8 is the newest, which leaves 1 to 2 and 4 to 7 as the closed
    // runs.
    for (int i = 1; i <= 8; ++i) messages.push_back(message(i, 1000 + i, std::nullopt, i == 3));
    const auto open = initialOpenMessageIDs(messages, idOf(8));
    EXPECT_EQ(open, (std::unordered_set<UUID>{idOf(3), idOf(8)}));

    // The run 4 to 7 keeps its first and last message and folds the two between. The run 1 to 2
    // has nothing between its ends.
    EXPECT_EQ(items(ids(8), open, false), (std::vector<Item>{collapsed(1), collapsed(2), expanded(3), collapsed(4),
                                                             folded(2), collapsed(7), expanded(8)}));
    EXPECT_EQ(items(ids(8), open, true),
              (std::vector<Item>{collapsed(1), collapsed(2), expanded(3), collapsed(4), collapsed(5), collapsed(6),
                                 collapsed(7), expanded(8)}));

    // Without 8, message 7 is the newest and opens, so the run shrinks to 4, 5 and 6. Three in a
    // row are not folded, as the folded row would replace just one message.
    messages.pop_back();
    const auto openOfSeven = initialOpenMessageIDs(messages, std::nullopt);
    EXPECT_EQ(items(ids(7), openOfSeven, false), (std::vector<Item>{collapsed(1), collapsed(2), expanded(3),
                                                                    collapsed(4), collapsed(5), collapsed(6),
                                                                    expanded(7)}));
}

TEST(ThreadCollapseLayoutTest, InitialOpenMessages) {
    // A selected id cannot open anything in an empty conversation.
    EXPECT_TRUE(initialOpenMessageIDs({}, idOf(1)).empty());
    EXPECT_EQ(initialOpenMessageIDs({message(1, 10)}, std::nullopt), (std::unordered_set<UUID>{idOf(1)}));
    // Equal dates: the first in the given order is the newest.
    EXPECT_EQ(initialOpenMessageIDs({message(1, 50), message(2, 50), message(3, 10)}, std::nullopt),
              (std::unordered_set<UUID>{idOf(1)}));
    // The internal date alone orders a message that has one.
    EXPECT_EQ(initialOpenMessageIDs({message(1, 90, 20), message(2, 30)}, std::nullopt),
              (std::unordered_set<UUID>{idOf(2)}));
    // A selected id from another conversation changes nothing.
    EXPECT_EQ(initialOpenMessageIDs({message(1, 10), message(2, 20)}, idOf(9)), (std::unordered_set<UUID>{idOf(2)}));
    // A selected message that belongs to the conversation opens besides the newest, not instead of
    // it.
    EXPECT_EQ(initialOpenMessageIDs({message(1, 10), message(2, 20)}, idOf(1)),
              (std::unordered_set<UUID>{idOf(1), idOf(2)}));
}

TEST(ThreadCollapseLayoutTest, Runs) {
    struct Case {
        int count;
        std::vector<int> open;
        bool showsFolded;
        std::vector<Item> rows;
    };
    // Folding starts at a run of four, and the count is the run's length minus its two ends: 5
    // closed messages give folded(3). Runs are judged separately, so 5 open among 9 leaves two
    // runs of four, each with its own folded(2). Open ids that are not in the list, such as 42,
    // add no row.
    const Case cases[] = {
        {0, {1}, false, {}},
        {5, {}, false, {collapsed(1), folded(3), collapsed(5)}},
        {3, {}, false, {collapsed(1), collapsed(2), collapsed(3)}},
        {4, {}, false, {collapsed(1), folded(2), collapsed(4)}},
        {4, {}, true, {collapsed(1), collapsed(2), collapsed(3), collapsed(4)}},
        {9, {5}, false, {collapsed(1), folded(2), collapsed(4), expanded(5), collapsed(6), folded(2), collapsed(9)}},
        {3, {1, 2, 3, 42}, false, {expanded(1), expanded(2), expanded(3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        std::unordered_set<UUID> open;
        for (int n : c.open) open.insert(idOf(n));
        EXPECT_EQ(items(ids(c.count), open, c.showsFolded), c.rows);
    }
}

TEST(ThreadCollapseLayoutTest, ItemIdentities) {
    EXPECT_EQ(expanded(1).id(), "expanded-00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(collapsed(255).id(), "collapsed-00000000-0000-0000-0000-0000000000FF");
    EXPECT_EQ(folded(2).id(), "folded");
    // The identity leaves out the count, so the row stays the same row when its number changes,
    // while comparing the items still sees the difference.
    EXPECT_EQ(folded(7).id(), folded(2).id());
    EXPECT_NE(expanded(1), collapsed(1));
    EXPECT_NE(folded(2), folded(3));
}

}  // namespace
