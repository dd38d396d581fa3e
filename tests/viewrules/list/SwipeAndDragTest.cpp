/*
 * Checks what a sideways swipe on a conversation row offers and where it comes to rest, and what a
 * dragged row carries. swipeActions picks the buttons of both edges from the thread and the open
 * mailbox, swipeButtonBoxes lays them out for an offset, and swipeSettle decides from offset,
 * width and button count whether the row closes, stays open or runs its first action. Offsets are
 * positive when the leading edge is uncovered and negative for the trailing one. The drag tests
 * cover the JSON payload in both directions and the choice of ids that go into it.
 */
#include "ListCoreTestSupport.h"
#include "viewrules/list/ConversationDragPayload.h"
#include "viewrules/list/SwipeActions.h"

#include <gtest/gtest.h>

using namespace nalvo;
using namespace nalvo::list;
using nalvo::list::testing::makeThread;

namespace {

std::vector<std::string> titles(const std::vector<SwipeAction>& actions) {
    std::vector<std::string> result;
    for (const auto& action : actions) result.push_back(action.title);
    return result;
}

TEST(SwipeActionsTest, EdgesPerMailboxAndThread) {
    struct Case {
        const char* name;
        model::MailThread thread;
        std::optional<std::string> label;
        // The outermost button comes first, and it is the one a full swipe runs, so "Trash" before
        // "Archive" is part of the behaviour and not just layout.
        std::vector<std::string> leading, trailing;
    };
    // The leading title names the action, not the state: one unread message is enough for "Read",
    // and "Unread" needs them all read. "Archive" needs one message in the inbox, yet the trash
    // case has one and still gets only "Restore". The drafts case is unread and in the inbox, and
    // both its edges stay empty.
    const Case cases[] = {
        {"drafts offer nothing", makeThread({{{"DRAFT", "INBOX"}, true}}), "DRAFT", {}, {}},
        {"trash: restore only, read still offered", makeThread({{{"TRASH", "INBOX"}, true}}), "TRASH", {"Read"},
         {"Restore"}},
        {"not in inbox: no archive", makeThread({{{"SENT"}}}), "SENT", {"Unread"}, {"Trash"}},
        {"one older inbox message is enough", makeThread({{{"SENT"}}, {{"INBOX"}}}), std::nullopt, {"Unread"},
         {"Trash", "Archive"}},
        {"one unread among read", makeThread({{{"INBOX"}}, {{"INBOX"}, true}}), std::nullopt, {"Read"},
         {"Trash", "Archive"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto edges = swipeActions(c.thread, c.label);
        EXPECT_EQ(titles(edges.leading), c.leading);
        EXPECT_EQ(titles(edges.trailing), c.trailing);
    }
    // The table compares titles only, so command, symbol and tint are checked here.
    const auto inbox = swipeActions(makeThread({{{"INBOX"}, true}}), std::nullopt);
    EXPECT_EQ(inbox.leading[0], (SwipeAction{SwipeCommand::markRead, "Read", "envelope.open", SwipeTint::blue}));
    EXPECT_EQ(inbox.trailing[0].tint, SwipeTint::destructive);
    EXPECT_EQ(inbox.trailing[1].tint, SwipeTint::orange);
    EXPECT_EQ(swipeActions(makeThread({{{"TRASH"}}}), "TRASH").trailing[0].tint, SwipeTint::green);
}

TEST(SwipeActionsTest, WhereASwipeRestsWhenLetGo) {
    // A 360-wide row: two buttons show in full at 148, the first runs from 196 (148 + 48,
    // past 40% = 144); a wide row runs it from 40% of its width.
    struct Case {
        double offset, width;
        std::size_t buttons;
        SwipeSettle settle;
    };
    // A row stays open from half its buttons' width: at 74 a button, two need 148 / 2 = 74 and one
    // needs 37. The full swipe starts at the larger of the two limits: for one button on a
    // 1000-wide row, 400 beats 74 + 48 = 122, so 399 only reveals.
    for (const auto& c : std::vector<Case>{
             {0, 360, 2, SwipeSettle::closed},
             {-73, 360, 2, SwipeSettle::closed},
             {-74, 360, 2, SwipeSettle::revealed},
             {-150, 360, 2, SwipeSettle::revealed},  // past 40% but not past the buttons
             {-196, 360, 2, SwipeSettle::full},
             {37, 360, 1, SwipeSettle::revealed},
             {36, 360, 1, SwipeSettle::closed},
             {400, 1000, 1, SwipeSettle::full},
             {399, 1000, 1, SwipeSettle::revealed},
             {300, 360, 0, SwipeSettle::closed},  // nothing on that edge (Drafts)
         })
        EXPECT_EQ(swipeSettle(c.offset, c.width, c.buttons), c.settle) << c.offset << " " << c.width;
    // The second argument picks the leading edge and with it the sign.
    EXPECT_EQ(revealedSwipeOffset(2, false), -148);
    EXPECT_EQ(revealedSwipeOffset(1, true), 74);
}

TEST(SwipeActionsTest, ButtonsShareTheUncoveredStripFirstAtTheOuterEdge) {
    // Trailing edge of a 360-wide row opened to 148: Trash at the far end, Archive inside.
    EXPECT_EQ(swipeButtonBoxes(-148, 360, 2), (std::vector<SwipeButtonBox>{{0, 286, 74}, {1, 212, 74}}));
    // Leading edge half open: the one button fills what shows.
    EXPECT_EQ(swipeButtonBoxes(30, 360, 1), (std::vector<SwipeButtonBox>{{0, 0, 30}}));
    // Past the full-swipe point the first button takes the whole strip.
    EXPECT_EQ(swipeButtonBoxes(-200, 360, 2), (std::vector<SwipeButtonBox>{{0, 160, 200}}));
    EXPECT_TRUE(swipeButtonBoxes(0, 360, 2).empty());
    EXPECT_TRUE(swipeButtonBoxes(-100, 360, 0).empty());
}

TEST(ConversationDragPayloadTest, EncodesCompactUpperCaseJSON) {
    const auto id = *UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    EXPECT_EQ(ConversationDragPayload{{id}}.encode(), R"({"messageIDs":["0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"]})");
    // The key is written even with no ids, since decoding refuses an object without it.
    EXPECT_EQ(ConversationDragPayload{}.encode(), R"({"messageIDs":[]})");
    const auto a = UUID::random(), b = UUID::random(), c = UUID::random();
    const ConversationDragPayload three{{c, a, b}};
    EXPECT_EQ(ConversationDragPayload::decode(three.encode()), three);  // order kept
}

TEST(ConversationDragPayloadTest, DecodingRefusesAnythingButUUIDStrings) {
    // Other keys are ignored and lower case digits are accepted, but messageIDs has to be spelt
    // exactly so and hold an array of strings. A UUID needs its hyphens and its full length: the
    // one with 11 digits in the last group fails.
    const struct {
        const char* data;
        bool decodes;
    } cases[] = {
        {R"({"messageIDs":[]})", true},
        {R"({"messageIDs":["0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"],"other":1})", true},
        {R"({})", false},
        {R"({"messageids":[]})", false},
        {R"({"messageIDs":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})", false},
        {R"({"messageIDs":["not-a-uuid"]})", false},
        {R"({"messageIDs":["0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4"]})", false},
        {R"({"messageIDs":["0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D"]})", false},
        {R"({"messageIDs":[42]})", false},
        {R"(["0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"])", false},
        {"not json", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(ConversationDragPayload::decode(c.data).has_value(), c.decodes);
    }
}

TEST(ConversationDragPayloadTest, RowDragCarriesSelectionOnlyFromASelectedRow) {
    const auto row = UUID::random();
    // The row's own id is not among these, so the flag alone decides: unset gives the row, set
    // gives the three ids without adding the row. The caller has to pass a flag that matches the
    // set.
    const std::set<UUID> selection = {UUID::random(), UUID::random(), UUID::random()};
    EXPECT_EQ(dragPayloadForRow(row, false, selection).messageIDs, std::vector<UUID>{row});
    EXPECT_EQ(dragPayloadForRow(row, true, selection).messageIDs.size(), 3u);
    EXPECT_EQ(dragPreviewCountText(1), std::nullopt);
    EXPECT_EQ(dragPreviewCountText(3), "3");
    EXPECT_EQ(dragPreviewSubject(""), "(No Subject)");
    // A subject of blanks is not trimmed and shows as it is.
    EXPECT_EQ(dragPreviewSubject("  "), "  ");
}

}  // namespace
