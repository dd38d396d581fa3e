/*
 * Runs archive, spam, trash, label and undo commands on two Gmail test accounts, a and b, and
 * compares what the server received, what the local store holds and what the list, selection,
 * status line and pending undo show. A typical test adds messages to the server model, syncs them
 * into the store, sets up the selection, clears the request log and then runs one action to its
 * end. The log is cleared after the syncs because the request and token counts would otherwise
 * include them. Undo expiry follows the scheduler, which the tests advance by hand, so nothing
 * waits for real seconds.
 */
#include "MessageActionsFixture.h"

#include "gmail/UserFacingError.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nalvo::state {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::MessageActionsFixture;
using Strings = std::vector<std::string>;

class MessageActions : public MessageActionsFixture {};

// Archive: one request with the inbox messages of the conversation, the store
// after Gmail, the row gone and the selection on the next row, undo offered.
TEST_F(MessageActions, ArchiveTakesTheInboxMessagesOutOfTheInbox) {
    // Newest first: the conversation (minute 3), then a's two messages.
    const auto aFirst = addMessage(a, {"INBOX"});
    // Added after aFirst and therefore newer, which makes it the row directly below the
    // conversation and the one that has to inherit the selection.
    const auto aSecond = addMessage(a, {"INBOX"});
    // The middle message is only in SENT. It has to stay out of the request, out of the undo and
    // unchanged in the store, so the expected ids are numbers 0 and 2 of the three.
    const auto conversation = addConversation(b, {{"INBOX", "UNREAD"}, {"SENT"}, {"INBOX"}});
    syncBoth();
    // The SENT message is outside the inbox, and its stored labels are read below, so the whole
    // conversation is synced as well.
    syncConversation(b, conversation[0]);
    const auto thread = listedThread(b, conversation[0]);
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, {thread.messages.front().id});
    PropertyWriter::set(state->mailboxList().lastSelectedMessageID, thread.messages.front().id);
    clearRequests();

    run(state->actions().archiveThread(thread));

    const auto requests = batchModifies(b);
    ASSERT_EQ(requests.size(), 1u);
    // Both label lists are part of the body even when one is empty. json::array() spells out the
    // empty one, because empty braces would not make an array.
    EXPECT_EQ(requests[0], (json{{"ids", {conversation[0], conversation[2]}}, {"addLabelIds", json::array()},
                                 {"removeLabelIds", {"INBOX"}}}));
    EXPECT_TRUE(batchModifies(a).empty());
    // One token for the change, one for the refresh that follows it.
    EXPECT_EQ(tokenRequests[b.account.id], 2);
    // Archiving takes INBOX and nothing else: {INBOX, UNREAD} becomes {UNREAD}, so an unread
    // message stays unread.
    EXPECT_EQ(storedLabels(b, conversation[0]), (Strings{"UNREAD"}));
    EXPECT_EQ(storedLabels(b, conversation[2]), (Strings{}));
    EXPECT_EQ(storedLabels(b, conversation[1]), (Strings{"SENT"}));
    EXPECT_FALSE(isListed(b, conversation[0]));
    EXPECT_TRUE(isListed(a, aFirst) && isListed(a, aSecond));
    // The selection moved to the row that took the conversation's place.
    const UUID next = model::stableMessageID(a.account.id, aSecond);
    // The selected set, the last selected id and the anchor have to move together, or one of them
    // would still name a message of the row that left the list.
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{next});
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), next);
    EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), next);

    // ASSERT stops the test here when no undo is offered, because the next lines read through the
    // value.
    ASSERT_TRUE(state->actions().pendingUndo.get());
    EXPECT_EQ(state->actions().pendingUndo.get()->title, "Archived");
    // The change is recorded as labels added, then labels removed: nothing added, INBOX removed.
    // Undo works from this record and the two messages that really changed, so it cannot put the
    // SENT message into the inbox.
    EXPECT_EQ(state->actions().pendingUndo.get()->kind, UndoableChange::Kind(UndoableChange::Labels{{}, {"INBOX"}}));
    ASSERT_EQ(state->actions().pendingUndo.get()->messages.size(), 2u);
    // The change is followed by a refresh of both accounts.
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Synced 2 accounts");
    expectStoreMatchesGmail();
}


// Each conversation on its own: one label request per conversation (or one trash
// call per message), in its own account only; the latest change is the one offered
// for undo; the selection follows each removal down the list.
TEST_F(MessageActions, SeveralConversationsOverTwoAccountsOneAfterAnother) {
    struct Case {
        const char* name;
        int action;  // 0 archive, 1 spam, 2 trash
        const char* title;
        Strings labelsAfter;
    };
    // The three cases share one fixture and its accounts, so each one has to end with an empty
    // inbox. Every message starts with INBOX alone, which is why one labelsAfter value fits all of
    // them.
    for (const Case& c : {Case{"archive", 0, "Archived", {}}, Case{"spam", 1, "Reported as spam", {"SPAM"}},
                          Case{"trash", 2, "Moved to Trash", {"TRASH"}}}) {
        SCOPED_TRACE(c.name);
        // Messages are added oldest first, so the list reads theirs, mine, below from the top. The
        // selection starts on mine and moves to below when mine is archived; archiving theirs,
        // which is not selected, must leave it there.
        const auto below = addMessage(a, {"INBOX"});
        const auto mine = addConversation(a, {{"INBOX"}, {"INBOX"}});
        const auto theirs = addMessage(b, {"INBOX"});
        syncBoth();
        const auto first = listedThread(a, mine[0]);
        const auto second = listedThread(b, theirs);
        PropertyWriter::set(state->mailboxList().selectedMessageIDs, {first.messages.front().id});
        PropertyWriter::set(state->mailboxList().lastSelectedMessageID, first.messages.front().id);
        clearRequests();

        for (const auto& thread : {first, second})
            run(c.action == 0   ? state->actions().archiveThread(thread)
                : c.action == 1 ? state->actions().reportThreadAsSpam(thread)
                                : state->actions().trashThread(thread));

        // The prefix /messages/ matches batchModify as well as the trash call of a single message.
        // Archive and spam send one batch for the two messages in a, trash sends two calls; the
        // single message in b costs one request either way.
        const std::size_t perA = c.action == 2 ? 2 : 1;
        EXPECT_EQ(a.server.requestCount("POST", "/messages/"), perA);
        EXPECT_EQ(b.server.requestCount("POST", "/messages/"), 1u);
        for (const auto& id : mine) EXPECT_EQ(storedLabels(a, id), c.labelsAfter);
        EXPECT_EQ(storedLabels(b, theirs), c.labelsAfter);
        EXPECT_FALSE(isListed(a, mine[0]) || isListed(b, theirs));
        EXPECT_TRUE(isListed(a, below));
        ASSERT_TRUE(state->actions().pendingUndo.get());
        EXPECT_EQ(state->actions().pendingUndo.get()->title, c.title);
        // The undo names the message in b, so the second action has replaced the undo of the first
        // instead of adding to it.
        EXPECT_EQ(state->actions().pendingUndo.get()->messages.at(0).gmailMessageId, theirs);
        EXPECT_EQ(state->statusLine().statusMessage.get(), "Synced 2 accounts");
        if (c.action == 0) {
            // Archive keeps its hand on the list: the row below took the selection.
            EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(),
                      std::set<UUID>{model::stableMessageID(a.account.id, below)});
        }
        expectStoreMatchesGmail();
        // An empty inbox for the next case.
        a.model().modifyLabels(below, {}, {"INBOX"});
        // The label was taken off in the server model only. Without this sync the store would
        // still list the row in the next case.
        syncBoth();
    }
}

// Nothing to change: no request, no token, no banner, no undo, the list as it was.
TEST_F(MessageActions, ArchiveAndSpamWithNothingToChangeStaySilent) {
    struct Case {
        const char* name;
        Strings labels;
        bool spam;
    };
    // Archive only removes INBOX, and the first message has none. Spam adds SPAM and removes
    // INBOX, and the second message has SPAM already and no INBOX. Both are therefore left without
    // a message to change.
    for (const Case& c : {Case{"archive outside the inbox", {"STARRED"}, false}, Case{"spam already spam", {"SPAM"}, true}}) {
        SCOPED_TRACE(c.name);
        const auto id = addMessage(a, c.labels);
        syncBoth();
        // Neither message is in the inbox, so its conversation is synced to have it in the store
        // for stored() below.
        syncConversation(a, id);
        const auto before = state->mailboxList().threads.get();
        clearRequests();
        // The thread is built by hand from the stored message, since the inbox list has no row to
        // take it from.
        const auto thread = model::MailThread::makeThread({stored(a, id)});

        run(c.spam ? state->actions().reportThreadAsSpam(thread) : state->actions().archiveThread(thread));

        EXPECT_TRUE(a.server.requests().empty());
        EXPECT_TRUE(tokenRequests.empty());
        // An empty status also shows that no refresh ran, as that would have left "Synced 2
        // accounts" here.
        EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);
        EXPECT_FALSE(state->actions().pendingUndo.get());
        EXPECT_EQ(state->mailboxList().threads.get(), before);
    }
}

// Gmail refuses: the error is shown, the store keeps the inbox label, the row comes
// back, nothing can be undone, and no success text appears.
TEST_F(MessageActions, AFailedArchiveOrSpamLeavesTheStoreAsItWas) {
    for (const bool spam : {false, true}) {
        SCOPED_TRACE(spam ? "spam" : "archive");
        const auto id = addMessage(b, {"INBOX"});
        syncBoth();
        // Archive and spam both go through batchModify, so the same fault serves both passes. The
        // 404 is what the error text expected below stands for.
        b.server.addFault({"POST", "/messages/batchModify", std::nullopt, test::GmailFaultAction::status, 404});
        const auto thread = listedThread(b, id);

        run(spam ? state->actions().reportThreadAsSpam(thread) : state->actions().archiveThread(thread));
        b.server.clearFaults();

        EXPECT_EQ(state->statusLine().statusMessage.get(), "That message no longer exists in Gmail.");
        EXPECT_TRUE(state->statusLine().statusIsError.get());
        // The refused request changed nothing in the server model either, so a store that still
        // has INBOX agrees with it.
        EXPECT_EQ(storedLabels(b, id), (Strings{"INBOX"}));
        EXPECT_TRUE(isListed(b, id));
        EXPECT_FALSE(state->actions().pendingUndo.get());
        expectStoreMatchesGmail();
        // Cleared so that the spam pass cannot succeed on the text left behind by the archive
        // pass.
        PropertyWriter::set(state->statusLine().statusMessage, std::nullopt);
    }
}

// One message is in the inbox and the other is in spam already, so only the first needs a change:
// one id in the request and one message in the undo. Adding SPAM and removing INBOX travel in the
// same request.
TEST_F(MessageActions, SpamAddsSpamAndTakesTheInboxAway) {
    const auto conversation = addConversation(b, {{"INBOX"}, {"SPAM"}});
    syncBoth();
    syncConversation(b, conversation[0]);
    const auto thread = listedThread(b, conversation[0]);
    // This conversation is the only one the test adds, so no neighbouring row can take over and
    // the selection has to end empty.
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, {thread.messages.back().id});
    clearRequests();

    run(state->actions().reportThreadAsSpam(thread));

    const auto requests = batchModifies(b);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (json{{"ids", {conversation[0]}}, {"addLabelIds", {"SPAM"}}, {"removeLabelIds", {"INBOX"}}}));
    EXPECT_EQ(storedLabels(b, conversation[0]), (Strings{"SPAM"}));
    EXPECT_FALSE(isListed(b, conversation[0]));
    EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());
    ASSERT_TRUE(state->actions().pendingUndo.get());
    EXPECT_EQ(state->actions().pendingUndo.get()->title, "Reported as spam");
    EXPECT_EQ(state->actions().pendingUndo.get()->messages.size(), 1u);
    expectStoreMatchesGmail();
}

// Several conversations of two accounts: each message trashed once, the title
// counts the conversations, the selection goes to the row that remains.
TEST_F(MessageActions, TrashingTheSelectionOverTwoAccounts) {
    const auto kept = addMessage(a, {"INBOX"});
    const auto first = addConversation(a, {{"INBOX"}, {"INBOX", "UNREAD"}});
    const auto second = addMessage(a, {"INBOX"});
    const auto third = addConversation(b, {{"INBOX"}, {"INBOX"}});
    syncBoth();
    // The first conversation is selected through both of its messages, the third through one only.
    // Trashing goes by conversation, so the first counts once and the third loses both messages.
    std::set<UUID> selected;
    for (const auto& id : first) selected.insert(model::stableMessageID(a.account.id, id));
    selected.insert(model::stableMessageID(a.account.id, second));
    selected.insert(model::stableMessageID(b.account.id, third[1]));
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, selected);
    clearRequests();

    run(state->actions().trashSelectedThreads());

    // Three calls for a (two messages of the first conversation and the single one), two for b.
    // Together they are the five messages of the undo, while the title counts three conversations.
    EXPECT_EQ(a.server.requestCount("POST", "/messages/"), 3u);
    EXPECT_EQ(b.server.requestCount("POST", "/messages/"), 2u);
    for (const auto& id : {first[0], first[1], second}) EXPECT_EQ(gmailLabels(a, id), storedLabels(a, id));
    // Trash swaps INBOX for TRASH and keeps UNREAD, so the read state survives the move.
    EXPECT_EQ(storedLabels(a, first[1]), (Strings{"TRASH", "UNREAD"}));
    EXPECT_EQ(storedLabels(b, third[0]), (Strings{"TRASH"}));
    EXPECT_FALSE(isListed(a, first[0]) || isListed(a, second) || isListed(b, third[0]));
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(),
              std::set<UUID>{model::stableMessageID(a.account.id, kept)});
    ASSERT_TRUE(state->actions().pendingUndo.get());
    EXPECT_EQ(state->actions().pendingUndo.get()->title, "Moved 3 conversations to Trash");
    EXPECT_EQ(state->actions().pendingUndo.get()->messages.size(), 5u);
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Synced 2 accounts");
    expectStoreMatchesGmail();
}

// 20 messages: chunks of at most 8 calls, a token for each chunk; 3 calls fail and
// only those 17 that Gmail trashed are trashed in the store.
TEST_F(MessageActions, PerMessageTrashKeepsTheSuccessesAndCountsTheFailures) {
    const auto conversation = addConversation(a, std::vector<Strings>(20, Strings{"INBOX"}));
    syncBoth();
    // With chunks of 8 the 20 messages split into 8, 8 and 4, and indexes 2, 9 and 17 land in
    // three different chunks whether the list is sent forwards or backwards. Each chunk thus has
    // one failure, and the later chunks must run in spite of an earlier one.
    const std::set<std::string> failing{conversation[2], conversation[9], conversation[17]};
    for (const auto& id : failing)
        a.server.addFault({"POST", "/messages/" + id + "/trash", std::nullopt, test::GmailFaultAction::status, 400});
    clearRequests();
    // The syncs above send requests too, so the highest number in flight is reset to measure the
    // trash calls alone.
    a.server.resetMaxInFlight();

    run(state->actions().trashThread(listedThread(a, conversation[0])));

    EXPECT_EQ(a.server.requestCount("POST", "/messages/"), 20u);
    // An upper limit and not an exact number, because how many calls overlap depends on how fast
    // the server answers.
    EXPECT_LE(a.server.maxInFlight(), 8u);
    EXPECT_EQ(tokenRequests[a.account.id], 4);  // three chunks, then the refresh
    for (const auto& id : conversation)
        EXPECT_EQ(storedLabels(a, id), failing.contains(id) ? Strings{"INBOX"} : Strings{"TRASH"}) << id;
    // The refresh that takes the fourth token must not cover the error with its own success text.
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Failed to trash 3 message(s)");
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    // A partial failure offers no undo at all, not even for the 17 messages that did go to the
    // trash.
    EXPECT_FALSE(state->actions().pendingUndo.get());
    EXPECT_TRUE(isListed(a, conversation[2]));  // its untrashed messages keep it listed
    a.server.clearFaults();
    expectStoreMatchesGmail();
}

// Trashing carries on with the next account when one gets no token. Both messages of a count as
// failed without a single request, while the message in b goes to the trash. As with other partial
// failures, no undo is offered, although one message was moved.
TEST_F(MessageActions, AnAccountWithoutATokenFailsAllItsMessagesAndTheOtherGoesOn) {
    const auto mine = addConversation(a, {{"INBOX"}, {"INBOX"}});
    const auto theirs = addMessage(b, {"INBOX"});
    syncBoth();
    // One selected message stands for the whole conversation, which is why the error counts two
    // messages for a.
    PropertyWriter::set(state->mailboxList().selectedMessageIDs,
                        {model::stableMessageID(a.account.id, mine[0]), model::stableMessageID(b.account.id, theirs)});
    lostTokens.insert(a.account.id);
    clearRequests();

    run(state->actions().trashSelectedThreads());

    // Neither the trash calls nor the refresh afterwards may reach the server of a without a
    // token.
    EXPECT_TRUE(a.server.requests().empty());
    EXPECT_EQ(storedLabels(a, mine[0]), (Strings{"INBOX"}));
    EXPECT_EQ(storedLabels(b, theirs), (Strings{"TRASH"}));
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Failed to trash 2 message(s)");
    EXPECT_FALSE(state->actions().pendingUndo.get());
    lostTokens.clear();
    expectStoreMatchesGmail();
}

// One message from the reading pane: only that message leaves the selection, its
// conversation stays listed while another message keeps it in the inbox; without a
// token nothing changes and the error is shown.
TEST_F(MessageActions, TrashingOneMessage) {
    const auto conversation = addConversation(a, {{"INBOX"}, {"INBOX"}});
    syncBoth();
    const auto gone = stored(a, conversation[1]);
    const auto stays = stored(a, conversation[0]);
    // Both messages are selected, with the last selected id and the anchor on the one to be
    // trashed, so all three fields have something to give up.
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, {gone.id, stays.id});
    PropertyWriter::set(state->mailboxList().lastSelectedMessageID, gone.id);
    PropertyWriter::set(state->mailboxList().selectionAnchorMessageID, gone.id);

    lostTokens.insert(a.account.id);
    // The first try has no token. It must leave labels and selection as they were, and the second
    // try then starts from that same state.
    run(state->actions().trashMessage(gone));
    // The expected text is made from the error itself, so rewording the message does not break the
    // test.
    EXPECT_EQ(state->statusLine().statusMessage.get(), gmail::userFacingErrorMessage(gmail::AuthError::missingTokens()));
    EXPECT_EQ(storedLabels(a, conversation[1]), (Strings{"INBOX"}));
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get().size(), 2u);
    lostTokens.clear();

    run(state->actions().trashMessage(gone));

    EXPECT_EQ(storedLabels(a, conversation[1]), (Strings{"TRASH"}));
    EXPECT_EQ(storedLabels(a, conversation[0]), (Strings{"INBOX"}));
    EXPECT_TRUE(isListed(a, conversation[0]));
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{stays.id});
    // The last selected id and the anchor pass to the message that is still selected instead of
    // becoming empty.
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), stays.id);
    EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), stays.id);
    // Trashing a single message offers no undo, unlike trashing its conversation.
    EXPECT_FALSE(state->actions().pendingUndo.get());
    expectStoreMatchesGmail();
}

// Undo within 6 seconds sends each message the requests that give back exactly
// what the change took, and Gmail and the store end where they started.
TEST_F(MessageActions, UndoWithinSixSecondsRestoresExactlyWhatWasTakenAway) {
    struct Case {
        const char* name;
        int action;  // 0 archive, 1 spam, 2 trash
        // Expected undo requests for {INBOX, UNREAD} and {work}. Archive changed the first message
        // only: one batch to add INBOX. Spam changed both, but one needs INBOX back and the other
        // just loses SPAM: two batches. Trash needs an untrash call for each, and a single batch
        // to give the first one INBOX again.
        std::size_t batchModifies;
        std::size_t untrashes;
    };
    // Created once before the loop, since all three cases use the same label.
    const std::string work = b.model().addUserLabel("Projects/Work");
    for (const Case& c : {Case{"archive", 0, 1, 0}, Case{"spam", 1, 2, 0}, Case{"trash", 2, 1, 2}}) {
        SCOPED_TRACE(c.name);
        // The second message is only in a label, so the inverse differs per message.
        const auto conversation = addConversation(b, {{"INBOX", "UNREAD"}, {work}});
        syncBoth();
        syncConversation(b, conversation[0]);
        const auto thread = listedThread(b, conversation[0]);
        const Strings before0 = gmailLabels(b, conversation[0]);
        const Strings before1 = gmailLabels(b, conversation[1]);
        run(c.action == 0   ? state->actions().archiveThread(thread)
            : c.action == 1 ? state->actions().reportThreadAsSpam(thread)
                            : state->actions().trashThread(thread));
        ASSERT_TRUE(state->actions().pendingUndo.get());
        // Makes sure the action changed something at Gmail. Otherwise the comparisons after the
        // undo would hold even if undo did nothing.
        ASSERT_NE(gmailLabels(b, conversation[0]), before0);
        clearRequests();

        // 100 milliseconds before the offer ends, so the undo must still be accepted.
        scheduler.advance(5900ms);
        run(state->actions().undoPendingChange());

        EXPECT_EQ(batchModifies(b).size(), c.batchModifies);
        EXPECT_EQ(b.server.requestCount("POST", "/messages/" + conversation[0] + "/untrash") +
                      b.server.requestCount("POST", "/messages/" + conversation[1] + "/untrash"),
                  c.untrashes);
        // The two messages need different label changes back, so they cannot share a request and
        // each body carries one id.
        for (const auto& body : batchModifies(b)) EXPECT_EQ(body["ids"].size(), 1u);
        EXPECT_EQ(gmailLabels(b, conversation[0]), before0);
        EXPECT_EQ(gmailLabels(b, conversation[1]), before1);
        EXPECT_EQ(storedLabels(b, conversation[0]), before0);
        EXPECT_EQ(storedLabels(b, conversation[1]), before1);
        EXPECT_TRUE(isListed(b, conversation[0]));
        EXPECT_FALSE(state->actions().pendingUndo.get());
        EXPECT_FALSE(state->statusLine().statusIsError.get());
        // The mailbox is refreshed from Gmail afterwards.
        EXPECT_GT(b.server.requestCount("GET", "/messages"), 0u);
        expectStoreMatchesGmail();
    }
}

// Pins down the edge of the undo window: the offer is still there at 5,999 ms and gone at exactly
// 6,000. A late undo call then sends nothing, not even a refresh, and the message stays archived
// in Gmail and in the store.
TEST_F(MessageActions, UndoAfterSixSecondsDoesNothing) {
    const auto id = addMessage(a, {"INBOX"});
    syncBoth();
    run(state->actions().archiveThread(listedThread(a, id)));
    scheduler.advance(5999ms);
    EXPECT_TRUE(state->actions().pendingUndo.get());
    scheduler.advance(1ms);
    EXPECT_FALSE(state->actions().pendingUndo.get());
    clearRequests();

    run(state->actions().undoPendingChange());

    EXPECT_TRUE(a.server.requests().empty());
    EXPECT_EQ(gmailLabels(a, id), Strings{});
    EXPECT_EQ(storedLabels(a, id), Strings{});
}

// Archive X, then Y 3 seconds later: Y replaces X, X's expiry never clears Y, and
// undo restores Y only.
TEST_F(MessageActions, ASecondChangeReplacesThePendingUndo) {
    const auto x = addMessage(a, {"INBOX"});
    const auto y = addMessage(b, {"INBOX"});
    syncBoth();
    run(state->actions().archiveThread(listedThread(a, x)));
    // Kept before the second archive, because pendingUndoTask then holds the expiry of Y and the
    // one of X could no longer be checked.
    const auto first = state->actions().pendingUndoTask.get();
    // The offer for X would run from second 0 to 6, the one for Y runs from 3 to 9. The check at
    // second 7 lies between the two ends, so an expiry of X that was still alive would show up as
    // a missing undo.
    scheduler.advance(3s);
    run(state->actions().archiveThread(listedThread(b, y)));
    EXPECT_TRUE(first->isCancelled());
    scheduler.advance(4s);  // past X's 6 seconds
    ASSERT_TRUE(state->actions().pendingUndo.get());
    EXPECT_EQ(state->actions().pendingUndo.get()->messages.at(0).gmailMessageId, y);
    clearRequests();

    run(state->actions().undoPendingChange());

    EXPECT_TRUE(batchModifies(a).empty());
    EXPECT_EQ(gmailLabels(b, y), (Strings{"INBOX"}));
    EXPECT_EQ(gmailLabels(a, x), Strings{});
    EXPECT_TRUE(isListed(b, y));
    EXPECT_FALSE(isListed(a, x));
    expectStoreMatchesGmail();
}

// Undo treats accounts separately, as trashing does: b gets its message back, while the two
// messages of a are counted as failures and keep TRASH in the store. The token is lost only after
// the trash succeeded, so there is something to undo in both accounts.
TEST_F(MessageActions, UndoWithALostTokenCountsThatAccountsMessages) {
    const auto mine = addConversation(a, {{"INBOX"}, {"INBOX"}});
    const auto theirs = addMessage(b, {"INBOX"});
    syncBoth();
    PropertyWriter::set(state->mailboxList().selectedMessageIDs,
                        {model::stableMessageID(a.account.id, mine[0]), model::stableMessageID(b.account.id, theirs)});
    run(state->actions().trashSelectedThreads());
    ASSERT_TRUE(state->actions().pendingUndo.get());
    lostTokens.insert(a.account.id);

    run(state->actions().undoPendingChange());

    EXPECT_EQ(state->statusLine().statusMessage.get(), "Could not undo 2 message(s)");
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    EXPECT_EQ(storedLabels(b, theirs), (Strings{"INBOX"}));
    EXPECT_EQ(storedLabels(a, mine[0]), (Strings{"TRASH"}));
    lostTokens.clear();
    expectStoreMatchesGmail();
}

// 2,500 ids of one account: three requests of at most 1000, each with its own token.
TEST_F(MessageActions, ALongLabelChangeIsSplitIntoRequestsOfAtMostAThousandIds) {
    std::vector<model::MailMessage> messages;
    for (int i = 0; i < 2500; ++i) {
        model::MailMessage message;
        message.accountId = a.account.id;
        // Starting at 100000 keeps all ids the same length. The last one, for i = 2499, is
        // m102499, which the checks below look for at the end of the third request.
        message.gmailMessageId = "m" + std::to_string(100000 + i);
        message.id = model::stableMessageID(a.account.id, message.gmailMessageId);
        message.gmailThreadId = message.gmailMessageId;
        message.senderEmail = "s@example.org";
        messages.push_back(message);
    }
    syncBoth();  // the store knows the labels
    clearRequests();

    run(state->actions().setLabel("STARRED", true, messages));

    const auto requests = batchModifies(a);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["ids"].size(), 1000u);
    EXPECT_EQ(requests[1]["ids"].size(), 1000u);
    EXPECT_EQ(requests[2]["ids"].size(), 500u);
    EXPECT_EQ(requests[2]["ids"].back(), "m102499");
    EXPECT_EQ(requests[0]["addLabelIds"], json{"STARRED"});
    EXPECT_EQ(requests[0]["removeLabelIds"], json::array());
    // Three tokens and not four: unlike archive, a label change is not followed by a refresh,
    // which is also why the status stays empty.
    EXPECT_EQ(tokenRequests[a.account.id], 3);
    // These messages were never added to the server model or synced, so the store can only know
    // this one, star included, from what setLabel wrote.
    EXPECT_TRUE(stored(a, "m102499").isStarred);
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);
}

// Marking read from a row (menu or swipe) keeps the message in the Unread mailbox
// when the setting asks for it, as opening it does.
TEST_F(MessageActions, MarkingReadFromARowKeepsItInUnreadWhenAsked) {
    const auto id = addMessage(a, {"INBOX", "UNREAD"});
    syncBoth();
    PropertyWriter::set(state->preferences().keepReadMailInUnread, true);
    state->mailboxList().selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::unread));
    // The row has to be there first, or finding it after the change would prove nothing.
    ASSERT_EQ(state->mailboxList().visibleThreads().size(), 1u);

    run(state->actions().setLabel("UNREAD", false, {stored(a, id)}));

    EXPECT_FALSE(stored(a, id).isUnread);
    // The message is no longer unread, so by its labels it would drop out of this mailbox. Its id
    // in stickyReadMessageIDs is what keeps the row visible.
    EXPECT_TRUE(state->mailboxList().stickyReadMessageIDs.get().contains(stored(a, id).id));
    EXPECT_EQ(state->mailboxList().visibleThreads().size(), 1u);
}

// One account after the other, stopping at the first failure; nothing changes
// locally, and the next sync brings the accepted account's change.
TEST_F(MessageActions, ALabelChangeThatFailsForOneAccountChangesNothingLocally) {
    const auto mine = addMessage(a, {"INBOX"});
    const auto theirs = addMessage(b, {"INBOX", "STARRED"});
    syncBoth();
    // Only b refuses, so the request for a has already been accepted when the change fails.
    b.server.addFault({"POST", "/messages/batchModify", std::nullopt, test::GmailFaultAction::status, 404});

    // The message in a has no star, yet it is sent all the same: setLabel does not filter out
    // messages that need no change, as archive and spam do. Gmail's labels for it stay the same,
    // so store and server still agree at the end without another sync.
    run(state->actions().setLabel("STARRED", false, {stored(a, mine), stored(b, theirs)}));

    EXPECT_EQ(batchModifies(a).at(0),
              (json{{"ids", {mine}}, {"addLabelIds", json::array()}, {"removeLabelIds", {"STARRED"}}}));
    EXPECT_EQ(state->statusLine().statusMessage.get(), "That message no longer exists in Gmail.");
    EXPECT_TRUE(stored(b, theirs).isStarred);
    EXPECT_EQ(gmailLabels(b, theirs), (Strings{"INBOX", "STARRED"}));
    b.server.clearFaults();
    expectStoreMatchesGmail();

    // An empty list sends nothing.
    clearRequests();
    run(state->actions().setLabel("STARRED", true, {}));
    EXPECT_TRUE(a.server.requests().empty() && b.server.requests().empty());
}

// An action whose task is cancelled while Gmail answers shows nothing and offers
// no undo; the list is rebuilt from the unchanged store.
TEST_F(MessageActions, ACancelledActionShowsNothing) {
    for (const bool trash : {false, true}) {
        SCOPED_TRACE(trash ? "trash" : "archive");
        const auto id = addMessage(b, {"INBOX"});
        syncBoth();
        b.server.clearRequests();
        // Holding the answer keeps the action waiting inside its request, whichever call it uses:
        // trash of one message or batchModify.
        b.server.addFault({"POST", trash ? "/messages/" + id + "/trash" : "/messages/batchModify", std::nullopt,
                           test::GmailFaultAction::hold});
        bool finished = false;
        const auto thread = listedThread(b, id);
        // Started with spawn because the test must cancel the action halfway. The callback writes
        // to finished by reference, so the test has to wait for it before that variable goes out
        // of scope.
        TaskHandle handle =
            spawn(scheduler, trash ? state->actions().trashThread(thread) : state->actions().archiveThread(thread),
                  [&](TaskOutcome<void>) { finished = true; });
        scheduler.runPending();
        // Cancelling before the request is on its way would test a different case, so the test
        // first waits until the server has exactly one in flight.
        ASSERT_TRUE(b.server.waitUntil([](const auto& server) { return server.inFlight() == 1; }));
        handle.cancel();
        // The held request has not been answered yet, so the task must end through the
        // cancellation alone.
        ASSERT_TRUE(scheduler.runUntil([&] { return finished; }));

        EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);
        EXPECT_FALSE(state->actions().pendingUndo.get());
        EXPECT_EQ(storedLabels(b, id), (Strings{"INBOX"}));
        EXPECT_TRUE(isListed(b, id));
        b.server.clearFaults();
        // Lets go of the held request, so that it cannot count as one in flight in the next pass.
        b.server.releaseHeld();
    }
}

// The title uses the last part of the label name, so Projects/Work becomes Work. It is looked up
// in the sidebar's labels by account and label id, which is why one entry there is enough and no
// sync is needed.
TEST_F(MessageActions, MoveToLabelTitlesNameTheLabelsLastLevel) {
    model::MailLabel work;
    work.accountId = a.account.id;
    work.gmailLabelId = "Label_1";
    work.name = "Projects/Work";
    PropertyWriter::set(state->sidebar().labelsByAccount, {{a.account.id, {work}}});
    struct Case {
        const char* label;
        std::optional<UUID> account;
        std::size_t count;
        const char* title;
    };
    // The last two cases find no name, one for lack of an account and one for an unknown id, and
    // fall back to the word "label". The number of conversations appears from two upwards.
    for (const Case& c : {Case{"Label_1", a.account.id, 1, "Moved to Work"},
                          Case{"Label_1", a.account.id, 2, "Moved 2 conversations to Work"},
                          Case{"Label_1", std::nullopt, 1, "Moved to label"},
                          Case{"Label_9", a.account.id, 3, "Moved 3 conversations to label"}}) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(state->actions().moveToLabelTitle(c.label, c.account, c.count), c.title);
    }
}

// ---- which messages a command acts on ------------------------------------------

TEST_F(MessageActions, SelectedMessagesAreTheOpenMessageOrTheNewestOfEachSelectedConversation) {
    // Added oldest first, so the list reads latest, conversation, lone. Within the conversation,
    // number 1 is the newest message.
    const auto lone = addMessage(a, {"INBOX"});
    const auto conversation = addConversation(a, {{"INBOX"}, {"INBOX"}});
    const auto latest = addMessage(a, {"INBOX"});
    syncBoth();
    syncConversation(a, conversation[0]);
    const auto id = [&](const std::string& gmailId) { return model::stableMessageID(a.account.id, gmailId); };
    const auto selectedIDs = [&] {
        std::vector<UUID> ids;
        for (const auto& message : state->mailboxList().selectedMessages()) ids.push_back(message.id);
        return ids;
    };
    // One row selected: the message open in the reading pane, not the row's newest.
    nalvo::state::PropertyWriter::set(state->mailboxList().selectedMessageIDs, {id(conversation[1])});
    nalvo::state::PropertyWriter::set(state->mailboxList().lastSelectedMessageID, id(conversation[0]));
    // The row is selected through message 1, but message 0 was selected last and is the one
    // returned.
    EXPECT_EQ(selectedIDs(), std::vector<UUID>{id(conversation[0])});
    nalvo::state::PropertyWriter::set(state->mailboxList().lastSelectedMessageID, std::nullopt);
    // With one row selected and no last selected message there is nothing open, and the row's
    // newest message does not step in.
    EXPECT_TRUE(selectedIDs().empty());
    // Several: the newest message of each conversation whose newest is selected, in
    // list order; an older message of a conversation adds nothing.
    nalvo::state::PropertyWriter::set(state->mailboxList().selectedMessageIDs,
                                      {id(lone), id(conversation[0]), id(latest)});
    // The selection is a std::set ordered by UUID, so the newest-first order can only come from
    // the list. The conversation is missing because just its older message is selected.
    EXPECT_EQ(selectedIDs(), (std::vector<UUID>{id(latest), id(lone)}));
    nalvo::state::PropertyWriter::set(state->mailboxList().selectedMessageIDs, {id(lone), id(conversation[1])});
    EXPECT_EQ(selectedIDs(), (std::vector<UUID>{id(conversation[1]), id(lone)}));
}

// From the reading pane: the listed conversation of the open message, or, when the
// list shows another mailbox, that message alone, never the rest of the open
// conversation.
TEST_F(MessageActions, ArchiveOrSpamOfTheOpenMessageTakesItsListedConversationElseItAlone) {
    // Kept so that each pass can go back to the inbox after looking at another mailbox.
    const auto inbox = state->mailboxList().mailboxSelection.get();
    for (const bool spam : {false, true})
        for (const bool listed : {true, false}) {
            SCOPED_TRACE(std::string(spam ? "spam" : "archive") + (listed ? " listed" : " elsewhere"));
            const auto conversation = addConversation(a, {{"INBOX"}, {"INBOX"}});
            syncBoth();
            syncConversation(a, conversation[0]);
            // The reading pane holds both messages in all four passes. An action that took its
            // messages from here would also send the second one when the conversation is not
            // listed.
            nalvo::state::PropertyWriter::set(
                state->reading().threadMessages,
                state->messageStore().threadMessages(a.account.id, *a.model().threadIdOf(conversation[0])));
            if (!listed) {
                // No message here is starred, so this mailbox does not list the conversation.
                // Writing the property alone does not rebuild the list, hence the reload after it.
                nalvo::state::PropertyWriter::set(state->mailboxList().mailboxSelection,
                                                  model::MailboxSelection(model::MailboxSelection::Kind::starred));
                state->mailboxList().reloadMailbox();
            }
            clearRequests();
            const auto open = stored(a, conversation[0]);
            run(spam ? state->actions().reportMessageThreadAsSpam(open) : state->actions().archiveMessageThread(open));
            const auto requests = batchModifies(a);
            ASSERT_EQ(requests.size(), 1u);
            // Opening the older message of a listed conversation still sends both ids; from
            // another mailbox it sends that one id.
            const json expected = listed ? json{conversation[0], conversation[1]} : json{conversation[0]};
            EXPECT_EQ(requests[0].at("ids"), expected);
            nalvo::state::PropertyWriter::set(state->mailboxList().mailboxSelection, inbox);
            state->mailboxList().reloadMailbox();
        }
}

}  // namespace
}  // namespace nalvo::state
