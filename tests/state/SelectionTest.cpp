/*
 * Checks the mailbox list's selection: the set of selected rows, the last-selected row and the
 * anchor from which a range extends. The fixture stores five conversations and shows them, and the
 * tests then call selectMessages or selectMailbox and read the properties back. Where a test needs
 * a certain starting state, PropertyWriter puts it straight into the properties. The later tests
 * follow what hangs on the selection: restoring it after settings, opening a draft, and the
 * targets of the label picker, bulk trash and transfer. Work that is queued runs only when a test
 * drains the scheduler.
 */
#include "MailboxStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;
using testing::ChangeCounter;

// Five conversations of one message each in All Inboxes, newest first: rows 0..4.
class Selection : public testing::MailboxStateFixture {
protected:
    // The values fall from 100 to 96, so rows[0] is the newest message and an index into rows
    // equals its list position. The mailbox is chosen after the messages are stored, so the list
    // holds all five.
    void SetUp() override {
        MailboxStateFixture::SetUp();
        for (int i = 0; i < 5; ++i) {
            auto message = put(alice, "m" + std::to_string(i), "t" + std::to_string(i), {"INBOX"}, 100 - i);
            rows.push_back(message.id);
        }
        state->mailboxList().selectMailbox(MailboxSelection(Kind::allInboxes));
    }

    // The set is ordered by UUID, not by list position, so selectMessages cannot take the row
    // order from its argument. Positions must lie between 0 and 4, as the index is not checked.
    std::set<UUID> ids(const std::vector<int>& positions) const {
        std::set<UUID> result;
        for (int p : positions) result.insert(rows[static_cast<std::size_t>(p)]);
        return result;
    }

    std::vector<UUID> rows;
};

TEST_F(Selection, TheAnchorFollowsTheSevenRules) {
    struct Step {
        std::vector<int> selection;
        bool keepsAnchor;
        std::optional<int> anchorBefore;
        std::optional<int> lastBefore;
        std::optional<int> expectedAnchor;  // none: no anchor
    };
    struct Case {
        const char* name;
        std::vector<int> before;
        Step step;
    };
    // The braces hold the rows selected before, then the new selection, keepsAnchor, the old
    // anchor, the old last row and the expected anchor. In "anchor deselected", 0,2,4 becomes 2,4:
    // nothing was added and anchor 0 is gone, so the last row, 4, takes over.
    const Case cases[] = {
        // 1. An empty selection (with nothing selected) has no anchor.
        {"empty", {}, {{}, false, 2, std::nullopt, std::nullopt}},
        // 3. A run that still holds the anchor keeps it (Shift range grew).
        {"run grows around the anchor", {1}, {{1, 2, 3}, false, 1, 1, 1}},
        {"run shrinks around the anchor", {1, 2, 3}, {{1, 2}, false, 1, 3, 1}},
        // 4. One row: that row.
        {"one row", {1}, {{3}, false, 1, 1, 3}},
        // 5. Not a run: an added row (Ctrl-click away from the run).
        {"added away from the run", {1}, {{1, 3}, false, 1, 1, 3}},
        // 3 again: Ctrl-click next to it keeps the anchor.
        {"added next to the run", {1}, {{1, 2}, false, 1, 1, 1}},
        // 6. Nothing added, not a run, anchor still selected: kept.
        {"removed from the middle", {0, 1, 2}, {{0, 2}, false, 0, 2, 0}},
        // 7. Nothing added, anchor gone: the last-selected row.
        {"anchor deselected", {0, 2, 4}, {{2, 4}, false, 0, 4, 4}},
        // The keyboard extension leaves the anchor alone.
        {"keyboard extension", {1}, {{1, 3}, true, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written directly, so the starting state does not itself pass through the rules being
        // tested.
        PropertyWriter::set(state->mailboxList().selectedMessageIDs, ids(c.before));
        auto position = [&](std::optional<int> p) {
            return p ? std::optional<UUID>(rows[static_cast<std::size_t>(*p)]) : std::nullopt;
        };
        PropertyWriter::set(state->mailboxList().selectionAnchorMessageID, position(c.step.anchorBefore));
        PropertyWriter::set(state->mailboxList().lastSelectedMessageID, position(c.step.lastBefore));
        state->mailboxList().selectMessages(ids(c.step.selection), c.step.keepsAnchor);
        EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), position(c.step.expectedAnchor));
        // Whichever rule applied, a last-selected row has to belong to the selection.
        if (state->mailboxList().lastSelectedMessageID.get()) {
            EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().contains(
                *state->mailboxList().lastSelectedMessageID.get()));
        }
    }
}

TEST_F(Selection, AnEmptySetNeverClearsASelectionAndDeselectingMovesTheLastRow) {
    state->mailboxList().selectMessages(ids({1}), false);
    EXPECT_EQ(state->mailboxList().mailColumnFocus.get(), MailColumnFocus::messageList);
    state->mailboxList().selectMessages({}, false);
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), ids({1}));

    // Row 3 is the added one and becomes the last row. Once it is deselected below, the last row
    // must move to 1, the one still selected.
    state->mailboxList().selectMessages(ids({1, 3}), false);
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), rows[3]);
    state->mailboxList().selectMessages(ids({1}), false);
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), rows[1]);
    EXPECT_EQ(state->mailboxList().selectedMessage()->id, rows[1]);

    // With two rows there is no single selected message, but the last-selected one can still be
    // asked for.
    state->mailboxList().selectMessages(ids({1, 2}), false);
    EXPECT_EQ(state->mailboxList().selectedMessage(), std::nullopt);
    EXPECT_EQ(state->mailboxList().lastSelectedMessage()->id, rows[2]);
}

TEST_F(Selection, TheSelectionSurvivesSettingsWhenItsRowsStayListed) {
    PropertyWriter::set(state->mailboxList().selectionBeforeSettings,
                        MailboxList::SelectionBeforeSettings{ids({1, 3}), rows[3]});
    PropertyWriter::set(state->showsSettings, true);
    // Storing m3 again without INBOX takes it out of All Inboxes, while the saved selection still
    // names it.
    put(alice, "m3", "t3", {}, 97);  // archived meanwhile
    state->mailboxList().reloadMailbox();

    PropertyWriter::set(state->showsSettings, false);
    // Rows 1 and 3 were saved with 3 as the last. Only row 1 is still listed, so it becomes the
    // whole selection, the last row and the anchor. The saved selection is used up by this call.
    state->mailboxList().restoreSelectionAfterSettings();
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), ids({1}));
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), rows[1]);
    EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), rows[1]);
    EXPECT_EQ(state->mailboxList().selectionBeforeSettings.get(), std::nullopt);

    // A non-empty selection while settings are shown closes them and drops the saved one.
    PropertyWriter::set(state->mailboxList().selectionBeforeSettings,
                        MailboxList::SelectionBeforeSettings{ids({0}), rows[0]});
    PropertyWriter::set(state->showsSettings, true);
    state->mailboxList().selectMessages(ids({2}), false);
    EXPECT_FALSE(state->showsSettings.get());
    EXPECT_EQ(state->mailboxList().selectionBeforeSettings.get(), std::nullopt);
}

TEST_F(Selection, ChoosingAMailboxStartsFromNothing) {
    state->mailboxList().selectMessages(ids({1}), false);
    // These properties are filled by hand so that the reset below has something to clear. Choosing
    // the mailbox already shown must not be a shortcut that leaves them behind.
    PropertyWriter::set(state->reading().threadMessages, {*state->mailboxList().findMessage(rows[1])});
    PropertyWriter::set(state->mailboxList().stickyReadMessageIDs, {rows[1]});
    PropertyWriter::set(state->mailboxList().filterKeptMessageIDs, {rows[1]});
    PropertyWriter::set(state->mailSync().loadMoreFailed, true);
    state->mailboxList().selectMailbox(MailboxSelection(Kind::allInboxes));  // the one already shown
    EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), std::nullopt);
    EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), std::nullopt);
    EXPECT_TRUE(state->reading().threadMessages.get().empty());
    EXPECT_TRUE(state->mailboxList().stickyReadMessageIDs.get().empty());
    EXPECT_TRUE(state->mailboxList().filterKeptMessageIDs.get().empty());
    EXPECT_FALSE(state->mailSync().loadMoreFailed.get());
    EXPECT_EQ(state->mailboxList().mailColumnFocus.get(), MailColumnFocus::sidebar);
    EXPECT_EQ(state->mailboxList().threads.get().size(), 5u);
}

TEST_F(Selection, OneRowInDraftsOpensTheDraftOnce) {
    auto draftMessage = put(bob, "d1", "td1", {"DRAFT"}, 10);
    auto other = put(bob, "d2", "td2", {"DRAFT"}, 20);
    state->mailboxList().selectMailbox(MailboxSelection(Kind::drafts));
    // Drains what choosing the mailbox queued before the counter is connected, so only selections
    // are counted.
    scheduler.runPending();

    // Opening a draft asks Gmail for it (the reading-path tests follow it further);
    // here each opening shows as one rise of the busy flag.
    int openings = 0;
    // The signal fires when the flag falls as well, so only changes to true are counted; otherwise
    // one opening would count twice.
    state->mailSync().isSyncing.signalChanged().connect([&] {
        if (state->mailSync().isSyncing.get()) ++openings;
    });

    state->mailboxList().selectMessages({draftMessage.id, other.id}, false);  // two rows: nothing opens
    scheduler.runPending();
    EXPECT_EQ(openings, 0);
    state->mailboxList().selectMessages({draftMessage.id}, false);
    scheduler.runPending();
    EXPECT_EQ(openings, 1);

    // Outside Drafts one row opens nothing.
    state->mailboxList().selectMailbox(MailboxSelection(Kind::allInboxes));
    // Leaving Drafts may still have work queued; it has to run before the counter is reset, or it
    // would be counted against the next selection.
    scheduler.runPending();
    openings = 0;
    state->mailboxList().selectMessages(ids({0}), false);
    scheduler.runPending();
    EXPECT_EQ(openings, 0);
}

TEST_F(Selection, FindingMessagesAndTheirConversations) {
    // With 101 the reply is newer than m0 at 100, and it shares thread t0, so that conversation
    // now has two messages.
    auto reply = put(alice, "m0-reply", "t0", {"INBOX"}, 101);
    state->mailboxList().reloadMailbox();
    // Stored after the reload and outside the inbox, so the list does not hold it and findMessage
    // has to fall back to the store.
    auto stored = put(bob, "s1", "ts1", {"SENT"}, 5);

    EXPECT_EQ(state->mailboxList().findMessage(rows[2])->gmailMessageId, "m2");
    EXPECT_EQ(state->mailboxList().findMessage(stored.id)->gmailMessageId, "s1");  // from the store
    EXPECT_EQ(state->mailboxList().findMessage(UUID::random()), std::nullopt);

    auto conversation = state->mailboxList().messagesInThread(rows[0]);
    ASSERT_EQ(conversation.size(), 2u);
    EXPECT_EQ(conversation[0].id, reply.id);  // newest first by default
    // The order is read at the time of the call: the same conversation turns round without another
    // reload.
    PropertyWriter::set(state->preferences().threadMessageOrder, model::ThreadMessageOrder::oldestFirst);
    EXPECT_EQ(state->mailboxList().messagesInThread(rows[0])[0].id, rows[0]);

    // Pickers and bulk trash act on the last-selected row.
    state->mailboxList().selectMessages(ids({3}), false);
    state->actions().requestLabelPicker(LabelPickerRequest::Kind::moveToLabel);
    const auto request = state->actions().labelPickerRequest.get();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, LabelPickerRequest::Kind::moveToLabel);
    EXPECT_EQ(request->messageID, rows[3]);
    // The same request again, never taken, still reaches the pickers as new.
    state->actions().requestLabelPicker(LabelPickerRequest::Kind::moveToLabel);
    // Kind and row are the same in both requests, so the value must differ in something else for
    // observers to see a change.
    EXPECT_NE(state->actions().labelPickerRequest.get(), request);
    state->actions().requestBulkTrash();
    EXPECT_TRUE(state->actions().showsBulkTrashConfirmation.get());
    PropertyWriter::set(state->actions().showsBulkTrashConfirmation, false);
    // Written directly because selectMailbox would also clear the selection. Row 3 stays selected,
    // so it is the Trash mailbox, not an empty selection, that keeps the confirmation from
    // showing.
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection::label(alice.id, "TRASH"));
    state->actions().requestBulkTrash();
    EXPECT_FALSE(state->actions().showsBulkTrashConfirmation.get());

    EXPECT_TRUE(state->actions().canTransferMessage(*state->mailboxList().findMessage(rows[3])));
    EXPECT_FALSE(state->actions().canTransferMessage(put(alice, "dr", "tdr", {"DRAFT"}, 1)));
    // The same message that could be transferred a moment ago is refused while a sync is running.
    PropertyWriter::set(state->mailSync().isSyncing, true);
    EXPECT_FALSE(state->actions().canTransferMessage(*state->mailboxList().findMessage(rows[3])));
}

}  // namespace
}  // namespace nalvo::state
