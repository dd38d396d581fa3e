/*
 * Pins down the menu a conversation row offers and the rules around it: which messages a chosen
 * command acts on, the order they print in and the wording of the trash confirmations. Each test
 * builds its threads with makeThread, hands them to one of the free functions and compares the
 * result, with no state shared between tests. titles() flattens a menu to strings so that its
 * order, dividers, submenus and destructive entries can be compared in one go.
 */
#include "ListCoreTestSupport.h"
#include "viewrules/list/RowMenu.h"

#include <gtest/gtest.h>

using namespace nalvo;
using namespace nalvo::list;
using nalvo::list::testing::makeThread;

namespace {

// The menu as one line per entry: "-" for a divider, ">" before a submenu, "!" before
// a destructive entry.
std::vector<std::string> titles(const std::vector<RowMenuEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        // A divider's title and a submenu's destructive flag do not reach the strings, so a case
        // that cares about them has to look at the entry itself.
        if (entry.kind == RowMenuEntry::Kind::divider) result.push_back("-");
        else if (entry.kind == RowMenuEntry::Kind::submenu) result.push_back(">" + entry.title);
        else result.push_back((entry.isDestructive ? "!" : "") + entry.title);
    }
    return result;
}

TEST(RowMenuTest, EntriesPerMailbox) {
    struct Case {
        const char* name;
        // Each inner brace is one message: its labels, then whether it is unread, then whether it
        // is starred.
        model::MailThread thread;
        // In order: the label of the open mailbox, whether it is the snoozed mailbox, whether
        // snoozing is on, and whether the thread can go to another account. The two cases with the
        // last flag set are the ones that list "Transfer to Account…".
        RowMenuContext context;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> replies = {"Reply", "Reply All", "Forward", "Forward as Attachment", "-"};
    // Copies the shared reply block, so each case appends to a fresh list. Drafts do without it
    // and start at "Edit Labels…".
    const auto with = [&](std::vector<std::string> rest) {
        auto all = replies;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    // The inbox case shows how a thread is read: two messages give "Print Conversation…" where one
    // gives "Print…", and INBOX on the second message alone still brings "Archive". In the trash
    // cases "Restore from Trash" takes the place of archiving, spam and trashing, even with an
    // INBOX message in the thread. With snoozing off, the snoozed mailbox lists neither "Snooze"
    // nor "Unsnooze".
    const Case cases[] = {
        {"drafts, snooze on", makeThread({{{"DRAFT"}}}), {"DRAFT", false, true, false},
         {"Edit Labels…", "Move to Label…", "-", "Mark as Unread", ">Snooze", "Share…", "Copy Nalvo Link",
          "Copy Gmail Link", "Show Original", "Print…", "!Delete Draft"}},
        {"trash mailbox", makeThread({{{"TRASH"}, true}, {{"INBOX"}}}), {"TRASH", false, false, true},
         with({"Edit Labels…", "Move to Label…", "Transfer to Account…", "-", "Mark as Read", "Add Star",
               "Mark as Important", "Share…", "Copy Nalvo Link", "Copy Gmail Link", "Show Original",
               "Print Conversation…", "Restore from Trash"})},
        {"trashed newest elsewhere", makeThread({{{"TRASH"}}}), {std::nullopt, false, false, false},
         with({"Edit Labels…", "Move to Label…", "-", "Mark as Unread", "Add Star", "Mark as Important", "Share…",
               "Copy Nalvo Link", "Copy Gmail Link", "Show Original", "Print…", "Restore from Trash"})},
        {"inbox, older message in inbox, starred, important",
         makeThread({{{"SENT"}}, {{"INBOX", "IMPORTANT"}, false, true}}), {std::nullopt, false, true, true},
         with({"Edit Labels…", "Move to Label…", "Transfer to Account…", "-", "Mark as Unread", "Remove Star",
               "Mark as Not Important", ">Snooze", "Share…", "Copy Nalvo Link", "Copy Gmail Link", "Show Original",
               "Print Conversation…", "Archive", "Report Spam", "!Move to Trash"})},
        {"label without inbox", makeThread({{{"Label_1"}}}), {"Label_1", false, false, false},
         with({"Edit Labels…", "Move to Label…", "-", "Mark as Unread", "Add Star", "Mark as Important", "Share…",
               "Copy Nalvo Link", "Copy Gmail Link", "Show Original", "Print…", "Report Spam", "!Move to Trash"})},
        {"snoozed mailbox", makeThread({{{}}}), {std::nullopt, true, true, false},
         with({"Edit Labels…", "Move to Label…", "-", "Mark as Unread", "Add Star", "Mark as Important",
               "Unsnooze", "Share…", "Copy Nalvo Link", "Copy Gmail Link", "Show Original", "Print…",
               "Report Spam", "!Move to Trash"})},
        {"snoozed mailbox, snooze off", makeThread({{{}}}), {std::nullopt, true, false, false},
         with({"Edit Labels…", "Move to Label…", "-", "Mark as Unread", "Add Star", "Mark as Important", "Share…",
               "Copy Nalvo Link", "Copy Gmail Link", "Show Original", "Print…", "Report Spam", "!Move to Trash"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = rowMenuEntries(c.thread, c.context);
        EXPECT_EQ(titles(entries), c.expected);
        for (const auto& entry : entries) {
            if (entry.kind == RowMenuEntry::Kind::divider) continue;
            // Ties the menu to the command table: a command put in the menu also has to be marked
            // there as offered on the row menu.
            EXPECT_TRUE(state::commandEntry(entry.command).offeredOn(state::Surface::rowMenu)) << entry.title;
        }
    }
}

TEST(RowMenuTest, SymbolsFollowState) {
    const auto entries = rowMenuEntries(makeThread({{{"INBOX"}, true, true}}), {});
    // Rules out dividers before comparing commands. The search result is dereferenced at once, so
    // a command asked for here has to be in the menu.
    const auto find = [&](state::CommandID command) {
        return *std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
            return e.kind != RowMenuEntry::Kind::divider && e.command == command;
        });
    };
    EXPECT_EQ(find(state::CommandID::toggleRead).symbol, "envelope.open");
    EXPECT_EQ(find(state::CommandID::toggleStar).symbol, "star.slash");
    EXPECT_EQ(find(state::CommandID::deleteMessages).symbol, "trash");
}

TEST(RowMenuTest, TargetsAreTheSelectionOnlyWhenTheRowIsPartOfIt) {
    const auto clicked = makeThread({{{"INBOX"}}});
    const auto other = makeThread({{{"INBOX"}}});
    // The selection goes in twice, as ids and as messages, and the two have to describe the same
    // rows.
    const std::vector<model::MailMessage> selection = {clicked.messages[0], other.messages[0]};
    const std::set<UUID> both = {clicked.messages[0].id, other.messages[0].id};
    EXPECT_EQ(menuTargetMessages(clicked, both, selection).size(), 2u);
    // An unselected row acts alone, whatever else is selected.
    const auto third = makeThread({{{"INBOX"}}});
    const auto alone = menuTargetMessages(third, both, selection);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].id, third.messages[0].id);
    // A row selected alone is its own target.
    EXPECT_EQ(menuTargetMessages(clicked, {clicked.messages[0].id}, {clicked.messages[0]}).size(), 1u);
}

TEST(RowMenuTest, PrintOrderIsOldestFirstAndStable) {
    // The fifth value sets the date. The last two messages share 10 and must keep their thread
    // order, which an unstable sort would not ensure.
    auto thread = makeThread({{{}, false, false, false, 30}, {{}, false, false, false, 10}, {{}, false, false, false, 10}});
    thread.messages[0].internalDate = Instant::fromUnixMilliseconds(1767225600000LL);  // internal date wins
    const auto ordered = printOrder(thread);
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].id, thread.messages[0].id);
    EXPECT_EQ(ordered[1].id, thread.messages[1].id);
    EXPECT_EQ(ordered[2].id, thread.messages[2].id);
}

// The first text depends on how many messages the one thread holds, the bulk text on how many
// conversations are moved.
TEST(RowMenuTest, ConfirmationTexts) {
    EXPECT_EQ(trashConfirmationMessage(makeThread({{}})), "This message will be moved to Trash.");
    EXPECT_EQ(trashConfirmationMessage(makeThread({{}, {}})), "This conversation will be moved to Trash.");
    EXPECT_EQ(bulkTrashMessage(1), "Move 1 conversation to Trash.");
    EXPECT_EQ(bulkTrashMessage(3), "Move 3 conversations to Trash.");
}

}  // namespace
