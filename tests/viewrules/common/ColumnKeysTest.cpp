/*
 * Checks how a key press becomes a command for the focused column, when a snooze request yields
 * messages, and when Escape may leave a search. The first test sends plain and Shift presses
 * through decideColumnKey and compares the whole command. The second looks just at the command's
 * kind, since its presses must come out as Kind::pass. The last two call snoozeRequestTargets and
 * searchEscapeEnabled with plain values, and nothing carries over from one test to the next.
 */
#include "viewrules/common/ColumnKeys.h"

#include <gtest/gtest.h>

namespace nalvo::ui {
namespace {

using Kind = ColumnKeyCommand::Kind;
constexpr auto sidebar = ColumnFocus::sidebar;
constexpr auto list = ColumnFocus::messageList;

// Fields left out here keep their defaults, so the first test relies on a default press having no
// modifier and a focus that lets column keys through.
ColumnKeyPress key(ColumnKey k) { return {.key = k}; }
ColumnKeyPress shifted(ColumnKey k) { return {.key = k, .shift = true}; }

// An expected {} is a press the column leaves alone. Shift has three outcomes: the sidebar ignores
// it, the list turns it into a true third field on up and down, and on backspace, delete and h it
// cancels the command.
TEST(ColumnKeys, PlainKeysActOnTheFocusedColumn) {
    const struct {
        const char* name;
        ColumnFocus column;
        ColumnKeyPress press;
        ColumnKeyCommand expected;
    } cases[] = {
        {"down in sidebar", sidebar, key(ColumnKey::down), {Kind::sidebarUpDown, 1, false}},
        {"up in sidebar", sidebar, key(ColumnKey::up), {Kind::sidebarUpDown, -1, false}},
        {"shift+down in sidebar ignores shift", sidebar, shifted(ColumnKey::down), {Kind::sidebarUpDown, 1, false}},
        {"right in sidebar", sidebar, key(ColumnKey::right), {Kind::sidebarRight}},
        {"shift+right in sidebar", sidebar, shifted(ColumnKey::right), {Kind::sidebarRight}},
        {"left in sidebar passes", sidebar, key(ColumnKey::left), {}},
        {"backspace in sidebar passes", sidebar, key(ColumnKey::backspace), {}},
        {"h in sidebar passes", sidebar, key(ColumnKey::h), {}},
        {"down in list", list, key(ColumnKey::down), {Kind::messageListUpDown, 1, false}},
        {"up in list", list, key(ColumnKey::up), {Kind::messageListUpDown, -1, false}},
        {"shift+down in list extends", list, shifted(ColumnKey::down), {Kind::messageListUpDown, 1, true}},
        {"shift+up in list extends", list, shifted(ColumnKey::up), {Kind::messageListUpDown, -1, true}},
        {"left in list", list, key(ColumnKey::left), {Kind::messageListLeft}},
        {"right in list passes", list, key(ColumnKey::right), {}},
        {"backspace in list", list, key(ColumnKey::backspace), {Kind::messageListDelete}},
        {"delete in list", list, key(ColumnKey::forwardDelete), {Kind::messageListDelete}},
        {"shift+backspace passes", list, shifted(ColumnKey::backspace), {}},
        {"shift+delete passes", list, shifted(ColumnKey::forwardDelete), {}},
        {"h in list", list, key(ColumnKey::h), {Kind::messageListSnooze}},
        {"shift+h passes", list, shifted(ColumnKey::h), {}},
        {"other key passes", list, key(ColumnKey::other), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decideColumnKey(true, c.column, c.press), c.expected);
    }
}

TEST(ColumnKeys, ModifiersTextAndWebContentAndTheOffSwitchPassEverything) {
    const ColumnKey keys[] = {ColumnKey::down, ColumnKey::up,        ColumnKey::right, ColumnKey::left,
                              ColumnKey::backspace, ColumnKey::forwardDelete, ColumnKey::h};
    for (const ColumnFocus column : {sidebar, list}) {
        for (const ColumnKey k : keys) {
            SCOPED_TRACE(static_cast<int>(k));
            EXPECT_EQ(decideColumnKey(true, column, {.key = k, .control = true}).kind, Kind::pass);
            EXPECT_EQ(decideColumnKey(true, column, {.key = k, .alt = true}).kind, Kind::pass);
            EXPECT_EQ(decideColumnKey(true, column, {.key = k, .super = true}).kind, Kind::pass);
            // Shift alone would extend the list selection on down, so this press shows that Alt
            // still stops the command when Shift is held with it.
            EXPECT_EQ(decideColumnKey(true, column, {.key = k, .shift = true, .alt = true}).kind, Kind::pass);
            EXPECT_EQ(decideColumnKey(true, column, {.key = k, .focus = FocusContext::textEntry}).kind, Kind::pass);
            EXPECT_EQ(decideColumnKey(true, column, {.key = k, .focus = FocusContext::webContent}).kind, Kind::pass);
            // The press itself is plain here. With true as first argument, down in the list would
            // give messageListUpDown, so the pass comes from the switch alone.
            EXPECT_EQ(decideColumnKey(false, column, key(k)).kind, Kind::pass);
        }
    }
}

model::MailMessage message(const char* subject) {
    model::MailMessage m;
    m.id = UUID::random();
    m.subject = subject;
    return m;
}

TEST(ColumnKeys, SnoozeRequestNeedsSnoozingOnAMailboxOtherThanSnoozedAndASelection) {
    const auto a = message("a");
    const model::MailboxSelection inbox(model::MailboxSelection::Kind::allInboxes);
    const model::MailboxSelection snoozed(model::MailboxSelection::Kind::snoozed);
    EXPECT_EQ(snoozeRequestTargets(true, inbox, {a}), (std::vector<model::MailMessage>{a}));
    EXPECT_FALSE(snoozeRequestTargets(false, inbox, {a}));
    EXPECT_FALSE(snoozeRequestTargets(true, snoozed, {a}));
    // An empty selection gives no result at all, not an empty list, so a caller can't start a
    // snooze with nothing to act on.
    EXPECT_FALSE(snoozeRequestTargets(true, inbox, {}));
}

// The five rows fit first || (second && third). The first flag is enough alone; without it, both
// others must be true, as the last two rows show by clearing one at a time.
TEST(ColumnKeys, EscapeLeavesTheSearchWhileThePanelShowsOrNothingIsSelected) {
    EXPECT_TRUE(searchEscapeEnabled(true, false, false));
    EXPECT_TRUE(searchEscapeEnabled(true, true, false));
    EXPECT_TRUE(searchEscapeEnabled(false, true, true));
    EXPECT_FALSE(searchEscapeEnabled(false, true, false));
    EXPECT_FALSE(searchEscapeEnabled(false, false, true));
}

}  // namespace
}  // namespace nalvo::ui
