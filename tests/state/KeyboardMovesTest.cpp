/*
 * Moves through the sidebar and the message list as the arrow keys do and checks which row is
 * selected and which column has the focus. Sidebar moves step through the flat list from
 * sidebarRows, so expanding or collapsing an account changes what the next step reaches; list
 * moves step through the visible threads. The focus tokens are counters: a raised one marks a new
 * focus request, an unchanged one shows that a move did nothing.
 */
#include "MailboxStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;

class KeyboardMoves : public testing::MailboxStateFixture {
protected:
    // The keys are a snapshot: after an account or folder is expanded or collapsed they have to be
    // read again.
    std::vector<std::string> rowKeys() {
        std::vector<std::string> keys;
        for (const auto& row : state->sidebar().sidebarRows()) keys.push_back(row.storageKey());
        return keys;
    }
    std::string selectedKey() { return state->mailboxList().mailboxSelection.get().storageKey(); }
};

// Collapsed accounts are one row each; an expanded one shows its mailboxes and its
// labels depth first, descending only into expanded folders. No wrap-around.
TEST_F(KeyboardMoves, SidebarRowsFollowExpansionAndMovesStopAtTheEnds) {
    // The labels go in unsorted. No label exists for "Home" or "Home/Deep"; these folders come
    // only from the path of "Home/Deep/Leaf".
    state->messageStore().replaceLabels({label(alice.id, "Label_7", "Work/Projects", "user"),
                                         label(alice.id, "Label_1", "Work", "user"),
                                         label(alice.id, "Label_3", "Home/Deep/Leaf", "user"),
                                         label(alice.id, "Label_2", "archive", "user")},
                                        alice.id);
    state->sidebar().loadLabels();
    const auto unified = state->sidebar().visibleUnifiedMailboxes();
    const std::size_t u = unified.size();
    auto keys = rowKeys();
    // Three accounts, all collapsed, add one row each, and alice's four labels add none.
    ASSERT_EQ(keys.size(), u + 3);
    EXPECT_EQ(keys[u], MailboxSelection::account(alice.id).storageKey());
    EXPECT_EQ(keys[u + 1], MailboxSelection::account(bob.id).storageKey());

    state->sidebar().toggleSidebarAccountExpanded(alice.id);
    const std::string l = "label." + alice.id.text() + ".";
    keys = rowKeys();
    // "archive", then the folder "Home" (no label, collapsed), then "Work" (collapsed).
    EXPECT_EQ(std::vector<std::string>(keys.begin() + static_cast<long>(u) + 1, keys.end() - 2),
              (std::vector<std::string>{l + "Label_2", l + "Label_1"}));
    // Expansion is kept per account and full path, so "Home/Deep" must be opened as well as "Home"
    // before the leaf shows.
    state->sidebar().setSidebarLabelPathExpanded(alice.id.text() + "|Work", true);
    state->sidebar().setSidebarLabelPathExpanded(alice.id.text() + "|Home", true);
    state->sidebar().setSidebarLabelPathExpanded(alice.id.text() + "|Home/Deep", true);
    PropertyWriter::set(state->preferences().showAccountMailboxes, true);
    keys = rowKeys();
    std::vector<std::string> expected;
    for (const auto& id : state->sidebar().visibleAccountMailboxes()) expected.push_back(l + id);
    // Depth first, names compared without regard to case: archive, Home/Deep/Leaf, Work,
    // Work/Projects.
    for (const char* id : {"Label_2", "Label_3", "Label_1", "Label_7"}) expected.push_back(l + id);
    EXPECT_EQ(std::vector<std::string>(keys.begin() + static_cast<long>(u) + 1, keys.end() - 2), expected);

    // Up at the first row and down at the last change nothing.
    state->mailboxList().selectMailbox(unified.front());
    const auto token = state->sidebar().sidebarFocusToken.get();
    state->sidebar().moveSidebarSelection(-1);
    EXPECT_EQ(selectedKey(), unified.front().storageKey());
    EXPECT_EQ(state->sidebar().sidebarFocusToken.get(), token);
    state->sidebar().moveSidebarSelection(1);
    EXPECT_EQ(selectedKey(), keys[1]);
    EXPECT_EQ(state->sidebar().sidebarFocusToken.get(), token + 1);
    state->mailboxList().selectMailbox(MailboxSelection::account(bob.id));
    state->sidebar().moveSidebarSelection(1);  // carol is outside the unified inbox but still listed
    const auto last = selectedKey();
    state->sidebar().moveSidebarSelection(1);
    EXPECT_EQ(selectedKey(), last);
    EXPECT_EQ(last, keys.back());

    // A selection that is no row counts as the first row.
    state->sidebar().toggleSidebarAccountExpanded(alice.id);
    state->mailboxList().selectMailbox(MailboxSelection::label(alice.id, "Label_7"));
    // Label_7 is hidden now and counts as row 0. Up from row 0 stays put, so the hidden label
    // remains selected; down goes to row 1.
    state->sidebar().moveSidebarSelection(-1);
    EXPECT_EQ(selectedKey(), MailboxSelection::label(alice.id, "Label_7").storageKey());
    state->sidebar().moveSidebarSelection(1);
    EXPECT_EQ(selectedKey(), rowKeys()[1]);
}

TEST_F(KeyboardMoves, ListMovesExtendAndFocusWithoutWrapping) {
    for (int i = 0; i < 5; ++i) put(alice, "m" + std::to_string(i), "t" + std::to_string(i), {"INBOX"}, 10 - i);
    state->mailboxList().reloadMailbox();
    std::vector<UUID> rows;
    // Every message has its own thread, so the id of a thread's first message stands for its row.
    for (const auto& thread : state->mailboxList().visibleThreads()) rows.push_back(thread.messages.front().id);
    ASSERT_EQ(rows.size(), 5u);

    // Nothing selected: up does nothing, down selects the second row, Shift the first.
    state->mailboxList().moveMessageSelection(-1, false);
    EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());
    state->mailboxList().moveMessageSelection(1, true);
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{rows[0]});
    // Going to the sidebar empties the selection, so the next move starts from nothing again: it
    // counts from row 0 and lands on row 1.
    state->sidebar().focusSidebar();
    state->mailboxList().moveMessageSelection(1, false);
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{rows[1]});
    EXPECT_TRUE(state->mailboxList().messageListFocusShouldSelectRow.get());

    // Shift-down three times from one row: four rows, anchor kept on the first.
    for (int i = 0; i < 3; ++i) state->mailboxList().moveMessageSelection(1, true);
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), (std::set<UUID>{rows[1], rows[2], rows[3], rows[4]}));
    EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), rows[1]);
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), rows[4]);
    EXPECT_FALSE(state->mailboxList().messageListFocusShouldSelectRow.get());
    const auto token = state->mailboxList().messageListFocusToken.get();
    state->mailboxList().moveMessageSelection(1, true);  // past the end
    EXPECT_EQ(state->mailboxList().messageListFocusToken.get(), token);
    // Shift-up pulls the moving end back from row 4 to row 3 while the anchor stays at row 1, so
    // the range shrinks.
    state->mailboxList().moveMessageSelection(-1, true);
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), (std::set<UUID>{rows[1], rows[2], rows[3]}));

    // Left clears the selection and the open conversation; right focuses the first row.
    PropertyWriter::set(state->reading().threadMessages, state->mailboxList().visibleThreads().front().messages);
    state->sidebar().focusSidebar();
    EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());
    EXPECT_TRUE(state->reading().threadMessages.get().empty());
    EXPECT_EQ(state->mailboxList().mailColumnFocus.get(), MailColumnFocus::sidebar);
    state->mailboxList().focusMessageList();
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{rows[0]});
    EXPECT_EQ(state->mailboxList().mailColumnFocus.get(), MailColumnFocus::messageList);

    // An empty list keeps the focus in the sidebar.
    state->sidebar().focusSidebar();
    // The five messages carry only INBOX, so this list is empty. The token is read after the
    // switch, so a change could come only from focusMessageList.
    state->mailboxList().selectMailbox(MailboxSelection(Kind::starred));
    const auto listToken = state->mailboxList().messageListFocusToken.get();
    state->mailboxList().focusMessageList();
    EXPECT_EQ(state->mailboxList().mailColumnFocus.get(), MailColumnFocus::sidebar);
    EXPECT_EQ(state->mailboxList().messageListFocusToken.get(), listToken);
}

}  // namespace
}  // namespace nalvo::state
