/*
 * Checks the bookkeeping around message actions: rows leaving the list while the selection moves
 * to a neighbour, labels and flags being recomputed, and a label change reaching the store, the
 * open conversation and the list. ListRemoval writes hand-built threads straight into the list's
 * properties. LocalLabelChanges instead saves messages in the store and loads the mailbox from
 * there, so its tests cover the path from store to list. Between them, a plain test calls
 * applyingLabelChanges on single messages.
 */
#include "state/MessageActionHelpers.h"

#include "AppStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace nalvo::state {
namespace {

using model::MailboxSelection;
using testing::AppStateFixture;
using testing::ChangeCounter;
using Strings = std::vector<std::string>;

// Five listed conversations "A" to "E", top to bottom, each of two messages.
class ListRemoval : public AppStateFixture {
protected:
    void SetUp() override {
        make();
        int minute = 100;
        for (char name : std::string("ABCDE")) {
            std::vector<model::MailMessage> messages;
            for (int i = 0; i < 2; ++i) {
                model::MailMessage message;
                message.id = UUID::random();
                message.accountId = account;
                message.gmailThreadId = std::string("t") + name;
                message.gmailMessageId = message.gmailThreadId + std::to_string(i);
                message.labelIds = {"INBOX"};
                // The minute counts down across all ten messages: A gets 100 and 99, B 98 and 97,
                // and E ends with 92 and 91. This makes A the newest conversation and puts the
                // newer message of each pair first.
                message.date = Instant::fromUnixMilliseconds(std::int64_t{minute--} * 60000);
                messages.push_back(message);
            }
            rows[name] = model::MailThread::makeThread(messages);
            listed.push_back(rows[name]);
        }
        PropertyWriter::set(state->mailboxList().threads, listed);
    }

    // Turns threads into their letters by matching ids. The outer loop follows the given list, so
    // the result checks the order of the rows as well as their presence.
    std::string shownRows(const std::vector<model::MailThread>& threads) {
        std::string names;
        for (const auto& thread : threads)
            for (const auto& [name, row] : rows)
                if (row.id == thread.id) names += name;
        return names;
    }
    UUID top(char name) { return rows[name].messages.front().id; }
    UUID bottom(char name) { return rows[name].messages.back().id; }

    UUID account = UUID::random();
    std::map<char, model::MailThread> rows;
    std::vector<model::MailThread> listed;
};

TEST_F(ListRemoval, RowsLeaveTheListedMailboxesAndTheSelectionMovesOn) {
    const std::set<std::string> archive{"INBOX"};
    struct Case {
        const char* name;
        MailboxSelection shown;
        bool searching;
        std::string selected;  // conversations whose older message is selected
        std::string removed;
        // Labels the action takes away, {"INBOX"} for an archive, or nullopt for a removal that
        // names no labels, such as trash. Together with the mailbox this decides whether a row
        // leaves: losing INBOX takes it out of the inboxes and the Unread mailbox, while Starred,
        // Archive and search results keep it. With nullopt it leaves search results too, but stays
        // where Trash is shown.
        std::optional<std::set<std::string>> removedLabels;
        std::string rowsAfter;
        std::string selectionAfter;  // "=" unchanged, "" cleared, else the conversation
    };
    const MailboxSelection inbox(MailboxSelection::Kind::allInboxes);
    // The selection moves to the nearest remaining row below the removed one, else to the one
    // above. With C selected and B and C gone, D follows; with E gone nothing is below, so D above
    // it is taken. In the third case A is still listed, yet D alone becomes the selection, because
    // a selected row was removed. Removing a row that is not selected changes nothing, and
    // removing every row clears the selection.
    const Case cases[] = {
        {"C selected, B and C removed", inbox, false, "C", "BC", archive, "ADE", "D"},
        {"the bottom row selected and removed", inbox, false, "E", "E", archive, "ABCD", "D"},
        {"A and C selected, C removed", inbox, false, "AC", "C", archive, "ABDE", "D"},
        {"an unselected row removed", inbox, false, "A", "C", std::nullopt, "ABDE", "="},
        {"every row removed", inbox, false, "B", "ABCDE", std::nullopt, "", ""},
        {"archive in the unread mailbox", MailboxSelection(MailboxSelection::Kind::unread), false, "C", "C", archive,
         "ABDE", "D"},
        {"archive in an account's inbox", MailboxSelection::account(account), false, "C", "C", archive, "ABDE", "D"},
        {"archive while Starred is shown", MailboxSelection(MailboxSelection::Kind::starred), false, "C", "C", archive,
         "ABCDE", "="},
        {"archive while Archive is shown", MailboxSelection(MailboxSelection::Kind::archive), false, "C", "C", archive,
         "ABCDE", "="},
        {"archive during a search", inbox, true, "C", "C", archive, "ABCDE", "="},
        {"trash during a search", inbox, true, "C", "C", std::nullopt, "ABDE", "D"},
        {"trash while Trash is shown", MailboxSelection(MailboxSelection::Kind::trash), false, "C", "C", std::nullopt,
         "ABCDE", "="},
        {"no messages", inbox, false, "C", "", std::nullopt, "ABCDE", "="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyWriter::set(state->mailboxList().mailboxSelection, c.shown);
        PropertyWriter::set(state->search().isSearchActive, c.searching);
        PropertyWriter::set(state->mailboxList().threads, listed);
        // While searching, the results are what the user sees, so they start with the same five
        // rows and are the list checked afterwards.
        PropertyWriter::set(state->search().searchThreads, c.searching ? listed : std::vector<model::MailThread>{});
        std::set<UUID> selected;
        for (char name : c.selected) selected.insert(bottom(name));
        // The older message of each conversation is selected, whereas a moved selection lands on
        // the newest one, so the checks can tell a message from its conversation.
        PropertyWriter::set(state->mailboxList().selectedMessageIDs, selected);
        PropertyWriter::set(state->mailboxList().lastSelectedMessageID, bottom(c.selected.back()));
        PropertyWriter::set(state->mailboxList().selectionAnchorMessageID, bottom(c.selected.front()));
        std::vector<model::MailMessage> messages;
        for (char name : c.removed) messages.push_back(rows[name].messages.back());  // any message names its row

        // The animation is read inside the change handler because it is set only around the
        // change; after the call it must be nullopt again. The handler need not run for a case
        // that leaves the threads alone.
        std::vector<std::optional<MailboxList::ListAnimation>> animated;
        auto watch = state->mailboxList().threads.signalChanged().connect(
            [&] { animated.push_back(state->mailboxList().threadsChangeAnimation()); });
        state->actions().removeThreadsFromList(messages, c.removedLabels);
        // The handler holds a reference to animated, which ends with this pass, so it must be
        // disconnected before the next one writes threads.
        watch.disconnect();
        // Rows that leave go in one animated change.
        for (const auto& animation : animated) EXPECT_EQ(animation, MailboxList::listAnimation(false));
        EXPECT_EQ(state->mailboxList().threadsChangeAnimation(), std::nullopt);

        EXPECT_EQ(shownRows(c.searching ? state->search().searchThreads.get() : state->mailboxList().threads.get()),
                  c.rowsAfter);
        if (c.selectionAfter == "=") {
            EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), selected);
            EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), bottom(c.selected.back()));
        } else if (c.selectionAfter.empty()) {
            EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());
            EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), std::nullopt);
            EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), std::nullopt);
        } else {
            // The newest message of the conversation that took the place.
            const UUID next = top(c.selectionAfter[0]);
            EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{next});
            EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), next);
            EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), next);
        }
    }
}

TEST_F(ListRemoval, DeselectingAConversationKeepsTheRestOfTheSelection) {
    // Both messages of A are selected, and the last selected id and the anchor lie in A too. Once
    // A goes, both have to move to C, the one left.
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, {top('A'), bottom('A'), top('C')});
    PropertyWriter::set(state->mailboxList().lastSelectedMessageID, bottom('A'));
    PropertyWriter::set(state->mailboxList().selectionAnchorMessageID, top('A'));

    state->actions().deselectThreadMessages(rows['A']);

    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{top('C')});
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), top('C'));
    EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), top('C'));

    // A conversation without selected messages changes nothing.
    ChangeCounter selection(state->mailboxList().selectedMessageIDs);
    state->actions().deselectThreadMessages(rows['B']);
    EXPECT_EQ(selection.changed, 0);
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), top('C'));
}

TEST(LabelBookkeeping, LabelsAreRemovedThenAppendedAndTheFlagsFollow) {
    struct Case {
        const char* name;
        Strings labels;
        Strings removing;
        Strings adding;
        Strings result;
        bool unread;
        bool starred;
    };
    // Removal runs before adding: Label_X taken from {Label_X, INBOX} leaves {INBOX}, and adding
    // it again gives {INBOX, Label_X}. A label named twice is added once, and names are compared
    // with case, so removing "INBOX" leaves "inbox" in place.
    const Case cases[] = {
        {"inbox out, a label added twice", {"INBOX", "Label_A"}, {"INBOX"}, {"Label_B", "Label_B"}, {"Label_A", "Label_B"},
         false, false},
        {"removed and added goes last", {"Label_X", "INBOX"}, {"Label_X"}, {"Label_X"}, {"INBOX", "Label_X"}, false, false},
        {"unread added", {"INBOX"}, {}, {"UNREAD"}, {"INBOX", "UNREAD"}, true, false},
        {"starred removed", {"STARRED", "UNREAD"}, {"STARRED"}, {}, {"UNREAD"}, true, false},
        {"starred added", {}, {}, {"STARRED"}, {"STARRED"}, false, true},
        {"case counts", {"inbox"}, {"INBOX"}, {}, {"inbox"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::MailMessage message;
        message.labelIds = c.labels;
        // Both flags start as the opposite of what is expected, so they come out right only if
        // they are derived from the resulting labels and not carried over.
        message.isUnread = !c.unread;
        message.isStarred = !c.starred;
        const auto result = applyingLabelChanges(message, c.removing, c.adding);
        EXPECT_EQ(result.labelIds, c.result);
        EXPECT_EQ(result.isUnread, c.unread);
        EXPECT_EQ(result.isStarred, c.starred);
    }
}

class LocalLabelChanges : public AppStateFixture {
protected:
    void SetUp() override {
        make();
        model::MailAccount account;
        account.id = accountID;
        account.email = "me@example.com";
        account.colorName = "blue";
        state->accountStore().upsertAccount(account);
        PropertyWriter::set(state->accountList().accounts, {account});  // All Inboxes lists the accounts in view
        std::vector<model::MailLabel> labels;
        for (const char* id : {"INBOX", "UNREAD", "STARRED", "Label_A"}) {
            model::MailLabel label;
            label.id = UUID::random();
            label.accountId = accountID;
            label.gmailLabelId = id;
            label.name = id;
            label.type = "system";
            labels.push_back(label);
        }
        state->messageStore().replaceLabels(labels, accountID);
    }

    // Every message belongs to conversation "t1", so two of them make one row. The returned copy
    // is not updated by later changes to the store; use stored() to get the current labels.
    model::MailMessage message(const std::string& gmailId, Strings labels) {
        model::MailMessage m;
        m.id = UUID::random();
        m.accountId = accountID;
        m.gmailMessageId = gmailId;
        m.gmailThreadId = "t1";
        m.senderEmail = "s@example.org";
        m.labelIds = std::move(labels);
        state->messageStore().upsertMessage(m);
        return m;
    }
    model::MailMessage stored(const model::MailMessage& m) { return *state->messageStore().fetchMessage(m.id); }
    // Sorted so that the checks do not depend on the order in the store; expected lists must be
    // written alphabetically.
    Strings storedLabels(const model::MailMessage& m) {
        Strings labels = stored(m).labelIds;
        std::ranges::sort(labels);
        return labels;
    }

    UUID accountID = UUID::random();
};

TEST_F(LocalLabelChanges, TheStoreTheOpenConversationAndTheListFollow) {
    const auto open = message("m1", {"INBOX"});
    const auto other = message("m2", {"INBOX"});
    PropertyWriter::set(state->reading().threadMessages, {open});
    state->mailboxList().reloadMailbox();
    ASSERT_EQ(state->mailboxList().threads.get().size(), 1u);

    // Labels to add come first and labels to remove second, the reverse of applyingLabelChanges
    // above.
    state->actions().applyLocalLabelChanges({open}, {"UNREAD", "STARRED"}, {});
    EXPECT_EQ(storedLabels(open), (Strings{"INBOX", "STARRED", "UNREAD"}));
    EXPECT_TRUE(state->reading().threadMessages.get().at(0).isUnread);
    EXPECT_TRUE(state->reading().threadMessages.get().at(0).isStarred);

    // Marking read takes only "UNREAD" away, whatever else the change names.
    state->actions().applyLocalLabelChanges({stored(open)}, {"Label_A"}, {"UNREAD", "INBOX"});
    // Label_A was not added and INBOX was not removed, although the call named both. STARRED from
    // the step before is still there.
    EXPECT_EQ(storedLabels(open), (Strings{"INBOX", "STARRED"}));
    EXPECT_FALSE(state->reading().threadMessages.get().at(0).isUnread);

    // A message outside the open conversation: the store and the list only.
    ChangeCounter conversation(state->reading().threadMessages);
    state->actions().applyLocalLabelChanges({other}, {}, {"INBOX"});
    EXPECT_EQ(storedLabels(other), Strings{});
    EXPECT_EQ(conversation.changed, 0);
    // Both messages were in one conversation, so the row remains but holds only the open message,
    // which still has INBOX.
    ASSERT_EQ(state->mailboxList().messages.get().size(), 1u);
    EXPECT_EQ(state->mailboxList().messages.get()[0].id, open.id);
}

}  // namespace
}  // namespace nalvo::state
