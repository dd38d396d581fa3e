/*
 * Drives the actions that move, label, mark and restore mail against two fake Gmail mailboxes, a
 * and b, and compares the requests sent, the labels on the server and the labels in the local
 * store. A test adds messages to the server, syncs them into the store, runs one action to its end
 * and then checks both sides. Request logs are cleared after the sync where counts matter, because
 * syncing sends requests of its own. Faults set on the server make chosen requests fail, which
 * shows what the local state looks like after a refusal.
 */
#include "MessageActionsFixture.h"

#include "gmail/UserFacingError.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

using nlohmann::json;
using testing::MessageActionsFixture;
using Strings = std::vector<std::string>;
using Kind = model::MailboxSelection::Kind;

// Adds helpers that work on either mailbox. Those taking a Gmail ID expect a message the fake
// server already knows, and those reading the store expect it to have been synced.
class Moves : public MessageActionsFixture {
protected:
    // A message with its own sender and recipients.
    std::string addFrom(Mailbox& mailbox, const std::string& from, const std::string& to, Strings labels,
                        std::optional<std::string> threadOf = std::nullopt) {
        // The counter belongs to the mailbox, so together with its token it gives each message a
        // distinct subject and Message-ID.
        const int n = ++mailbox.messages;
        const std::string tag = mailbox.token + "-" + std::to_string(n);
        const std::string raw = "From: " + from + "\r\nTo: " + to + "\r\nSubject: Message " + tag +
                                "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMessage-ID: <" + tag +
                                "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nBody\r\n";
        test::GmailAddOptions options;
        options.labelIds = std::move(labels);
        // Joins the conversation of an earlier message. Inside this function the parameter hides
        // the member function threadOf.
        if (threadOf) options.threadId = mailbox.model().threadIdOf(*threadOf);
        // Spaces messages one minute apart: for n = 3 the value is 1704067200000 + 180000 =
        // 1704067380000. Later messages are therefore newer although their Date headers are all
        // the same. The 64-bit factor keeps the product from being computed as int.
        options.internalDateMs = 1704067200000 + std::int64_t{n} * 60'000;
        return mailbox.model().addMessage(raw, options);
    }
    // Writes the selection first, because the reload lists whatever mailbox is selected at that
    // point.
    void show(Kind kind) {
        PropertyWriter::set(state->mailboxList().mailboxSelection, model::MailboxSelection(kind));
        state->mailboxList().reloadMailbox();
    }
    // Derives the local ID from the account and the Gmail ID alone, so it needs no lookup in the
    // store.
    UUID idOf(Mailbox& mailbox, const std::string& gmailId) {
        return model::stableMessageID(mailbox.account.id, gmailId);
    }
    // The thread ID comes from the server's model and the messages from the local store. An ID
    // unknown to the server would dereference an empty optional.
    std::vector<model::MailMessage> storedThread(Mailbox& mailbox, const std::string& gmailId) {
        return state->messageStore().threadMessages(mailbox.account.id, *mailbox.model().threadIdOf(gmailId));
    }
    // Builds the conversation from the store, whatever mailbox is shown. At least one of its
    // messages must be stored, because front is taken without a check.
    model::MailThread threadOf(Mailbox& mailbox, const std::string& gmailId) {
        return model::MailThread::groupMessages(storedThread(mailbox, gmailId)).front();
    }
    // Creates the label on the server and enters it in the sidebar's list by hand, under the same
    // Gmail label ID, so that the tests need no label sync. Returns that ID, which the actions and
    // the requests use, not the name.
    std::string userLabel(Mailbox& mailbox, const std::string& name) {
        const std::string id = mailbox.model().addUserLabel(name);
        model::MailLabel label;
        label.id = UUID::random();
        label.accountId = mailbox.account.id;
        label.gmailLabelId = id;
        label.name = name;
        label.type = "user";
        PropertyWriter::modify(state->sidebar().labelsByAccount,
                               [&](auto& map) { map[mailbox.account.id].push_back(label); });
        return id;
    }
    // Turns a missing status message into an empty string, so a test that must tell the two apart
    // reads statusMessage itself.
    std::string status() { return state->statusLine().statusMessage.get().value_or(""); }
};

// The drop targets that hand each conversation to its own operation.
TEST_F(Moves, DropOnTrashArchiveAndSpamActsPerConversation) {
    struct Case {
        const char* target;
        Strings after;
        const char* undoTitle;
    };
    // Each target gets a new conversation, since the one before has already left the inbox.
    for (const Case& c : {Case{"TRASH", {"TRASH"}, "Moved to Trash"}, Case{"ARCHIVE", {}, "Archived"},
                          Case{"SPAM", {"SPAM"}, "Reported as spam"}}) {
        SCOPED_TRACE(c.target);
        const auto mine = addConversation(a, {{"INBOX"}, {"INBOX"}});
        syncBoth();
        syncConversation(a, mine[0]);
        // Dragging only the older message still moves the whole conversation.
        run(state->actions().moveMessagesToMailbox({idOf(a, mine[0])}, c.target));
        // The drop named just the older message; both must end with the same labels.
        EXPECT_EQ(gmailLabels(a, mine[0]), c.after);
        EXPECT_EQ(gmailLabels(a, mine[1]), c.after);
        EXPECT_FALSE(isListed(a, mine[0]));
        ASSERT_TRUE(state->actions().pendingUndo.get());
        EXPECT_EQ(state->actions().pendingUndo.get()->title, c.undoTitle);
    }
    expectStoreMatchesGmail();
}

// Inbox: a conversation with a trashed message is restored from Trash; one out of
// Spam gets "INBOX" back on every message without it.
TEST_F(Moves, DropOnInboxRestoresFromTrashOrReturnsToTheInbox) {
    // The second message is also unread, which shows that a restore swaps TRASH for INBOX and
    // leaves other labels in place.
    const auto trashed = addConversation(a, {{"TRASH"}, {"TRASH", "UNREAD"}});
    const auto spam = addConversation(b, {{"SPAM"}, {"SENT"}});
    const std::string aEmail = a.account.email;
    syncBoth();
    syncConversation(a, trashed[0]);
    syncConversation(b, spam[0]);

    show(Kind::trash);
    run(state->actions().moveMessagesToMailbox({idOf(a, trashed[1])}, "INBOX"));
    EXPECT_EQ(gmailLabels(a, trashed[0]), (Strings{"INBOX"}));
    EXPECT_EQ(gmailLabels(a, trashed[1]), (Strings{"INBOX", "UNREAD"}));
    EXPECT_EQ(storedLabels(a, trashed[1]), (Strings{"INBOX", "UNREAD"}));
    // The drop named trashed[1], so this request for the other message shows that the whole
    // conversation is restored. The count of one also rules out repeats.
    EXPECT_EQ(a.server.requestCount("POST", "/messages/" + trashed[0] + "/untrash"), 1u);

    show(Kind::spam);
    clearRequests();
    run(state->actions().moveMessagesToMailbox({idOf(b, spam[0])}, "INBOX"));
    const auto requests = batchModifies(b);
    ASSERT_EQ(requests.size(), 1u);
    // Both messages go into one request, although spam[1] has no SPAM label to remove. It had just
    // SENT and so gains INBOX.
    EXPECT_EQ(requests[0], (json{{"ids", {spam[0], spam[1]}}, {"addLabelIds", {"INBOX"}},
                                 {"removeLabelIds", {"SPAM"}}}));
    EXPECT_EQ(status(), "Moved to Inbox");
    EXPECT_EQ(gmailLabels(b, spam[1]), (Strings{"INBOX", "SENT"}));
    expectStoreMatchesGmail();
}

// Starred and Important: one label change over all dragged conversations, one
// request per account. Unknown targets do nothing.
TEST_F(Moves, DropOnStarredOrImportantIsOneChangeAcrossAccounts) {
    for (const char* target : {"STARRED", "IMPORTANT"}) {
        SCOPED_TRACE(target);
        const auto mine = addConversation(a, {{"INBOX"}, {"INBOX"}});
        const auto theirs = addMessage(b, {"INBOX"});
        syncBoth();
        syncConversation(a, mine[0]);
        clearRequests();
        // Names one of the two messages in a's conversation, yet the request below lists both.
        // This differs from setThreadStarred and setThreadImportant, which set the state on the
        // newest message alone.
        run(state->actions().moveMessagesToMailbox({idOf(a, mine[1]), idOf(b, theirs)}, target));
        ASSERT_EQ(batchModifies(a).size(), 1u);
        EXPECT_EQ(batchModifies(a)[0]["ids"], json({mine[0], mine[1]}));
        ASSERT_EQ(batchModifies(b).size(), 1u);
        EXPECT_EQ(batchModifies(b)[0]["addLabelIds"], json({target}));
        EXPECT_EQ(storedLabels(b, theirs), sorted({"INBOX", target}));
    }
    clearRequests();
    const auto other = addMessage(a, {"INBOX"});
    syncBoth();
    // Syncing talks to the server too, so the log has to be emptied again before the unknown
    // target is tried; otherwise the check for no requests would fail.
    clearRequests();
    run(state->actions().moveMessagesToMailbox({idOf(a, other)}, "DRAFT"));
    EXPECT_TRUE(a.server.requests().empty());
}

// Sent: refused with the text when nothing can go back; otherwise the sent
// message leaves Trash and the received one the Inbox.
TEST_F(Moves, DropOnSentRefusesOrTakesTheConversationOutOfTrashAndInbox) {
    // A received message alone in the Inbox gives the action no sent mail to put back, so it must
    // end in an error before any label change.
    const auto plain = addMessage(a, {"INBOX"});
    syncBoth();
    run(state->actions().moveMessagesToMailbox({idOf(a, plain)}, "SENT"));
    EXPECT_EQ(status(), "Only sent mail in Trash, Spam or the Inbox can go back to Sent.");
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    EXPECT_TRUE(batchModifies(a).empty());

    const auto received = addMessage(b, {"INBOX"});
    // A reply in the same conversation as the received message, which makes the move to Sent
    // possible although the drop below names the received one.
    const auto reply = addMessage(b, {"SENT", "TRASH"}, received);
    syncBoth();
    syncConversation(b, received);
    run(state->actions().moveMessagesToMailbox({idOf(b, received)}, "SENT"));
    // The two messages take different routes: the trashed reply is untrashed on its own, and the
    // label request that follows names the received message alone.
    EXPECT_EQ(b.server.requestCount("POST", "/messages/" + reply + "/untrash"), 1u);
    const auto requests = batchModifies(b);
    ASSERT_EQ(requests.size(), 1u);
    // SPAM is removed along with INBOX whether or not the message has it. The empty list is
    // written as json::array() because plain braces would not produce an empty array.
    EXPECT_EQ(requests[0], (json{{"ids", {received}}, {"addLabelIds", json::array()},
                                 {"removeLabelIds", {"SPAM", "INBOX"}}}));
    EXPECT_EQ(gmailLabels(b, reply), (Strings{"SENT"}));
    EXPECT_FALSE(isListed(b, received));
    EXPECT_EQ(status(), "Moved to Sent");
}

// A failed untrash stops the move to Sent at once.
TEST_F(Moves, MoveToSentStopsAtTheFirstFailedUntrash) {
    const auto ids = addConversation(a, {{"SENT", "TRASH"}, {"SENT", "TRASH"}, {"SENT", "TRASH"}});
    syncBoth();
    syncConversation(a, ids[0]);
    // Placing the failure on the middle message separates the three outcomes: ids[0] was already
    // asked for, ids[1] fails, and ids[2] must never be tried.
    a.server.addFault({"POST", "/messages/" + ids[1] + "/untrash", std::nullopt, test::GmailFaultAction::status, 404});
    run(state->actions().moveThreadToSent(threadOf(a, ids[0])));
    EXPECT_EQ(a.server.requestCount("POST", "/messages/" + ids[0] + "/untrash"), 1u);
    EXPECT_EQ(a.server.requestCount("POST", "/messages/" + ids[2] + "/untrash"), 0u);
    EXPECT_TRUE(status().starts_with("Could not move to Sent: ")) << status();
    // The label change that would follow the untrash step is not sent either.
    EXPECT_TRUE(batchModifies(a).empty());
}

// A label of the same account: moved, out of the Inbox list at once, undo titled
// by the leaf name; an account row of the same account does nothing; Gmail's
// refusal brings the rows back without an undo.
TEST_F(Moves, DropOnALabelOfTheSameAccountMovesWithUndo) {
    const std::string label = userLabel(a, "Work/Projects");
    const auto first = addMessage(a, {"INBOX"});
    const auto second = addConversation(a, {{"INBOX"}, {"INBOX"}});
    syncBoth();
    syncConversation(a, second[0]);
    clearRequests();

    // Without a label the target is the account row itself, and the message already belongs to
    // that account.
    run(state->actions().performDropAction({idOf(a, first)}, a.account.id, std::nullopt));
    EXPECT_TRUE(a.server.requests().empty());

    // Names one message from each of two conversations. The request must hold three IDs, one from
    // the first and two from the second, while the undo title counts the two conversations.
    run(state->actions().performDropAction({idOf(a, first), idOf(a, second[1])}, a.account.id, label));
    const auto requests = batchModifies(a);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["addLabelIds"], json({label}));
    EXPECT_EQ(requests[0]["removeLabelIds"], json({"INBOX"}));
    EXPECT_EQ(requests[0]["ids"].size(), 3u);
    EXPECT_EQ(gmailLabels(a, second[0]), (Strings{label}));
    ASSERT_TRUE(state->actions().pendingUndo.get());
    EXPECT_EQ(state->actions().pendingUndo.get()->title, "Moved 2 conversations to Projects");

    // Cleared so that the last check of this test can tell that the refused move offered no undo,
    // and does not find the one from the move above.
    PropertyWriter::set(state->actions().pendingUndo, std::nullopt);
    const auto third = addMessage(a, {"INBOX"});
    syncBoth();
    a.server.addFault({"POST", "/messages/batchModify", std::nullopt, test::GmailFaultAction::status, 400});
    run(state->actions().moveThreadToLabel(label, stored(a, third)));
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    // The row must be listed in the inbox once the refusal has been handled.
    EXPECT_TRUE(isListed(a, third));
    EXPECT_FALSE(state->actions().pendingUndo.get());
}

// Read, star and important: setting touches the newest message only, clearing
// every message that has the state.
TEST_F(Moves, ReadStarAndImportantOnTheNewestOrEveryMessage) {
    // From oldest to newest: ids[0] has all three states, ids[1] has none of them, and ids[2] is
    // unread and starred but not important.
    const auto ids = addConversation(a, {{"INBOX", "UNREAD", "STARRED", "IMPORTANT"}, {"INBOX"},
                                         {"INBOX", "UNREAD", "STARRED"}});
    syncBoth();
    syncConversation(a, ids[0]);
    struct Case {
        const char* label;
        bool set;
        Strings expectedIds;
        std::function<Task<void>(model::MailThread, bool)> act;
    };
    // The order of the cases matters, since each one starts from the labels the previous one left.
    // IMPORTANT is on ids[0] at first, setting it adds ids[2], clearing it then names both, and
    // the last clear finds no message with it and sends nothing. IDs are expected newest first.
    const std::vector<Case> cases = {
        {"UNREAD", false, {ids[2], ids[0]}, [&](auto t, bool f) { return state->actions().setThreadUnread(t, f); }},
        {"UNREAD", true, {ids[2]}, [&](auto t, bool f) { return state->actions().setThreadUnread(t, f); }},
        {"STARRED", false, {ids[2], ids[0]}, [&](auto t, bool f) { return state->actions().setThreadStarred(t, f); }},
        {"STARRED", true, {ids[2]}, [&](auto t, bool f) { return state->actions().setThreadStarred(t, f); }},
        {"IMPORTANT", true, {ids[2]}, [&](auto t, bool f) { return state->actions().setThreadImportant(t, f); }},
        {"IMPORTANT",
         false,
         {ids[2], ids[0]},
         [&](auto t, bool f) { return state->actions().setThreadImportant(t, f); }},
        {"IMPORTANT", false, {}, [&](auto t, bool f) { return state->actions().setThreadImportant(t, f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + (c.set ? " set" : " clear"));
        clearRequests();
        // The conversation is fetched anew for each case, so the action sees the labels changed by
        // the case before it.
        run(c.act(listedThread(a, ids[0]), c.set));
        const auto requests = batchModifies(a);
        if (c.expectedIds.empty()) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["ids"], json(c.expectedIds));
        // Setting and clearing use the same request and differ in which of its two lists carries
        // the label.
        EXPECT_EQ(requests[0][c.set ? "addLabelIds" : "removeLabelIds"], json({c.label}));
    }
    expectStoreMatchesGmail();

    // One message; Gmail refuses: false, an error, labels kept.
    a.server.addFault({"POST", "/messages/batchModify", std::nullopt, test::GmailFaultAction::status, 400});
    // The first list holds labels to add and the second those to remove. ids[1] is already read,
    // yet the request is still sent and its refusal comes back as false.
    EXPECT_FALSE(run(state->actions().modifyMessageLabels(stored(a, ids[1]), {}, {"UNREAD"})));
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    a.server.clearFaults();
    EXPECT_TRUE(run(state->actions().modifyMessageLabels(stored(a, ids[1]), {"UNREAD"}, {})));
    EXPECT_TRUE(stored(a, ids[1]).isUnread);
}

// The label picker's worked example: only a's message A loses L2.
TEST_F(Moves, LabelPickerChangesOnlyUserLabelsOfTheMessagesOwnAccount) {
    const std::string l1 = userLabel(a, "L1");
    const std::string l2 = userLabel(a, "L2");
    const std::string l3 = userLabel(b, "L3");
    const auto messageA = addMessage(a, {"INBOX", l1, l2});
    const auto messageB = addMessage(a, {"INBOX", l1});
    const auto messageC = addMessage(b, {"INBOX", l3});
    syncBoth();
    clearRequests();
    // The picked set replaces the user labels of each message, within its own account. A keeps L1
    // and loses L2, B already matches, and C keeps L3. L3 is not added to a's messages, L1 is not
    // added to C, and STARRED is ignored because it is not a user label.
    run(state->actions().applyLabelChanges({l1, l3, "STARRED"},
                                           {stored(a, messageA), stored(a, messageB), stored(b, messageC)}));
    const auto requests = batchModifies(a);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (json{{"ids", {messageA}}, {"addLabelIds", json::array()}, {"removeLabelIds", {l2}}}));
    EXPECT_TRUE(batchModifies(b).empty());
    EXPECT_EQ(storedLabels(a, messageA), sorted({"INBOX", l1}));  // through the refresh

    // Nothing to change: no request and no refresh.
    clearRequests();
    // A now has just L1 and B had it from the start, so both already match the picked set.
    run(state->actions().applyLabelChanges({l1}, {stored(a, messageA), stored(a, messageB)}));
    EXPECT_TRUE(a.server.requests().empty());
}

// Restore: only what Gmail untrashed is restored locally, failures counted;
// the back-to-Inbox rule compares whole addresses.
TEST_F(Moves, RestoreCountsFailuresAndRestoresOnlyTheSuccesses) {
    const auto ids = addConversation(a, {{"TRASH"}, {"TRASH"}, {"TRASH"}, {"TRASH"}, {"TRASH"}});
    syncBoth();
    syncConversation(a, ids[0]);
    // The failures lie between successes, so the restore has to carry on after each one: ids[2]
    // and ids[4] are still expected back in the inbox. A move to Sent, by contrast, stops at its
    // first failure.
    for (const auto& failing : {ids[1], ids[3]})
        a.server.addFault({"POST", "/messages/" + failing + "/untrash", std::nullopt, test::GmailFaultAction::status,
                           500});
    show(Kind::trash);
    run(state->actions().restoreThreadFromTrash(threadOf(a, ids[0])));
    EXPECT_EQ(status(), "Failed to restore 2 message(s)");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Index 1 and 3 keep TRASH on both sides; a local change ahead of the server's answer
        // would show up here as a mismatch.
        SCOPED_TRACE(i);
        const Strings expected = (i == 1 || i == 3) ? Strings{"TRASH"} : Strings{"INBOX"};
        EXPECT_EQ(storedLabels(a, ids[i]), expected);
        EXPECT_EQ(gmailLabels(a, ids[i]), expected);
    }
}

// Restoring the selection: every selected conversation in one pass, the failures
// of all of them in one banner, the selection cleared either way.
TEST_F(Moves, RestoringTheSelectionReportsOneTotalAndClearsTheSelection) {
    const auto first = addConversation(a, {{"TRASH"}, {"TRASH"}, {"TRASH"}});
    const auto second = addConversation(a, {{"TRASH"}, {"TRASH"}});
    syncBoth();
    syncConversation(a, first[0]);
    syncConversation(a, second[0]);
    // One failure in each conversation, so a total of 2 can come only from adding up across both.
    for (const auto& failing : {first[1], second[0]})
        a.server.addFault({"POST", "/messages/" + failing + "/untrash", std::nullopt, test::GmailFaultAction::status,
                           500});
    // The mailbox is shown before the selection is written, because a rebuild prunes the selection
    // to the messages it lists.
    show(Kind::trash);
    // One message from each conversation is selected, and the restore still covers all five
    // messages.
    nalvo::state::PropertyWriter::set(state->mailboxList().selectedMessageIDs, {idOf(a, first[2]), idOf(a, second[1])});
    nalvo::state::PropertyWriter::set(state->mailboxList().lastSelectedMessageID, idOf(a, second[1]));
    nalvo::state::PropertyWriter::set(state->mailboxList().selectionAnchorMessageID, idOf(a, first[2]));

    run(state->actions().restoreSelectedFromTrash());
    EXPECT_EQ(status(), "Failed to restore 2 message(s)");
    EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), std::nullopt);
    EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), std::nullopt);
    for (const auto& id : {first[0], first[1], first[2], second[0], second[1]}) {
        SCOPED_TRACE(id);
        // These two stay in Trash while the rest of their conversations return to the inbox, so
        // one failure does not hold back its neighbors.
        const bool failed = id == first[1] || id == second[0];
        EXPECT_EQ(storedLabels(a, id), failed ? Strings{"TRASH"} : Strings{"INBOX"});
    }

    // A selection the list does not show: nothing asked of Gmail, no banner.
    nalvo::state::PropertyWriter::set(state->statusLine().statusMessage, std::nullopt);
    nalvo::state::PropertyWriter::set(state->mailboxList().selectedMessageIDs, {UUID::random()});
    clearRequests();
    run(state->actions().restoreSelectedFromTrash());
    EXPECT_TRUE(a.server.requests().empty());
    EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);
}

// Mail sent to oneself belongs in the inbox as well as in Sent, so a restore adds INBOX just when
// the sender's address is among the recipients.
TEST_F(Moves, SentMailGoesBackToTheInboxOnlyWhenTheSenderIsARecipient) {
    struct Case {
        const char* to;
        bool backToInbox;
    };
    for (const Case& c : {Case{"joann@x.com", false}, Case{"Bob <bob@x.com>, ANN@X.COM", true},
                          Case{"ann@x.com.evil", false}}) {
        SCOPED_TRACE(c.to);
        syncBoth();
        // Both labels are needed: TRASH so that there is something to restore, and SENT so that
        // the recipient rule decides about the inbox.
        const auto sent = addFrom(a, "Ann <ann@x.com>", c.to, {"SENT", "TRASH"});
        syncConversation(a, sent);
        run(state->actions().restoreMessageFromTrash(stored(a, sent)));
        const Strings expected = c.backToInbox ? Strings{"INBOX", "SENT"} : Strings{"SENT"};
        EXPECT_EQ(gmailLabels(a, sent), expected);
        EXPECT_EQ(storedLabels(a, sent), expected);
    }
    // No token: the error names the action and the message stays in Trash.
    const auto other = addMessage(a, {"TRASH"});
    syncConversation(a, other);
    // Taken away after the message was synced, so that it is already in the store when the restore
    // fails for lack of a token.
    lostTokens.insert(a.account.id);
    run(state->actions().restoreMessageFromTrash(stored(a, other)));
    EXPECT_TRUE(status().starts_with("Could not restore message: ")) << status();
    EXPECT_EQ(storedLabels(a, other), (Strings{"TRASH"}));
}

}  // namespace
}  // namespace nalvo::state
