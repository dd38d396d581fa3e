#include "MessageActionsFixture.h"

#include "gmail/UserFacingError.h"
#include "state/MessageTransfer.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

using nlohmann::json;
using testing::MessageActionsFixture;
using Strings = std::vector<std::string>;

// Base64url text decoding to exactly `bytes` bytes, without padding.
std::string rawOfSize(std::size_t bytes) {
    // Three bytes take four characters; one byte left over takes two and two bytes take three.
    // 26,214,401 bytes are 8,738,133 full groups with 2 left over, so the text has 34,952,532 + 3
    // characters.
    const std::size_t rest = bytes % 3;
    return std::string(bytes / 3 * 4 + (rest == 0 ? 0 : rest + 1), 'A');
}

TEST(MessageTransferRules, SizeLimitImportLabelsAndOtherAccounts) {
    using MessageTransfer::exceedsGmailSizeLimit;
    // The limit is 25 × 1024 × 1024 = 26,214,400 decoded bytes, and a message of exactly that size
    // still passes.
    EXPECT_FALSE(exceedsGmailSizeLimit(rawOfSize(26'214'400)));
    EXPECT_TRUE(exceedsGmailSizeLimit(rawOfSize(26'214'401)));
    EXPECT_FALSE(exceedsGmailSizeLimit("SGk-_w"));    // base64url, unpadded
    EXPECT_FALSE(exceedsGmailSizeLimit("SGk-_w=="));  // padded
    EXPECT_FALSE(exceedsGmailSizeLimit("SGk"));  // 3 characters decode to 2 bytes
    // Text that cannot be decoded counts as too large. These are characters outside the alphabet,
    // a lone character that cannot form a byte, three padding signs, padding in the middle, and
    // one padding sign where two are needed.
    for (const char* bad : {"@@@@", "S", "SGk-_w===", "SG=k", "SGk-_w="}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(exceedsGmailSizeLimit(bad));
    }

    model::MailMessage message;
    // Without a target label the copy goes to the Inbox. A label takes the place of INBOX, and the
    // unread and starred marks follow it.
    EXPECT_EQ(MessageTransfer::importLabelIds(message, std::nullopt), (Strings{"INBOX"}));
    message.isUnread = true;
    message.isStarred = true;
    EXPECT_EQ(MessageTransfer::importLabelIds(message, "Label_9"), (Strings{"Label_9", "UNREAD", "STARRED"}));

    std::vector<model::MailAccount> accounts(3);
    for (auto& account : accounts) account.id = UUID::random();
    // The accounts keep their order; only the given one is left out.
    const auto others = MessageTransfer::otherAccounts(accounts, accounts[1].id);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0].id, accounts[0].id);
    EXPECT_EQ(others[1].id, accounts[2].id);
}

class Transfer : public MessageActionsFixture {
protected:
    // Reads the thread from the local store, so the messages must have been synced before. The
    // Gmail id must exist in the mailbox, since its thread id is used unchecked.
    std::vector<model::MailMessage> storedThread(Mailbox& mailbox, const std::string& gmailId) {
        return state->messageStore().threadMessages(mailbox.account.id, *mailbox.model().threadIdOf(gmailId));
    }
    // The Gmail ids whose raw source was fetched, in order.
    Strings rawFetches(Mailbox& mailbox) {
        Strings ids;
        for (const auto& request : mailbox.server.requests())
            if (request.method == "GET" && request.rawQuery.find("format=raw") != std::string::npos)
                ids.push_back(request.path.substr(request.path.rfind('/') + 1));
        return ids;
    }
    // Collects every import that was sent, including those the server refused, so the count can
    // exceed the number of messages that arrived.
    std::vector<json> imports(Mailbox& mailbox) {
        std::vector<json> bodies;
        for (const auto& request : mailbox.server.requests())
            if (request.method == "POST" && request.path.ends_with("/messages/import"))
                bodies.push_back(json::parse(request.body));
        return bodies;
    }
    // A raw reply that stands in for the message's own.
    void serveRaw(Mailbox& mailbox, const std::string& gmailId, const std::string& raw) {
        // The fault mechanism serves here to give a successful reply: status 200 with a prepared
        // body, so the size check sees this raw text instead of the real source.
        mailbox.server.addFault({"GET", "/messages/" + gmailId, std::nullopt, test::GmailFaultAction::status, 200,
                                 json{{"id", gmailId}, {"threadId", "t"}, {"raw", raw}}.dump()});
    }
    // Gives an empty string when no banner is shown; a test that must tell the two apart reads the
    // property itself.
    std::string status() { return state->statusLine().statusMessage.get().value_or(""); }
    void transfer(const std::string& gmailId, std::optional<std::string> label = std::nullopt) {
        run(state->actions().transferMessagesToAccount(storedThread(a, gmailId), b.account, std::move(label)));
    }
};

// Oldest first, one raw message at a time, then one archive of what arrived.
TEST_F(Transfer, ConversationIsCopiedOldestFirstThenArchivedAtTheSource) {
    const auto ids = addConversation(a, {{"INBOX", "UNREAD"}, {"INBOX", "STARRED"}, {"INBOX"}});
    syncBoth();
    syncConversation(a, ids[0]);
    clearRequests();
    bool sawBusy = false;
    // The busy flag is down again by the time the transfer returns, so a listener has to note that
    // it was up in between.
    auto watch = state->mailSync().isSyncing.signalChanged().connect(
        [&] { sawBusy = sawBusy || state->mailSync().isSyncing.get(); });
    transfer(ids[0]);
    watch.disconnect();

    EXPECT_EQ(rawFetches(a), ids);
    const auto bodies = imports(b);
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0]["labelIds"], json({"INBOX", "UNREAD"}));
    EXPECT_EQ(bodies[1]["labelIds"], json({"INBOX", "STARRED"}));
    EXPECT_EQ(bodies[2]["labelIds"], json({"INBOX"}));
    // This parameter makes Gmail date each copy by its Date header, not by the time it arrived.
    for (const auto& request : b.server.requests()) {
        if (request.path.ends_with("/messages/import")) {
            EXPECT_EQ(request.rawQuery, "internalDateSource=dateHeader");
        }
    }
    const auto archives = batchModifies(a);
    ASSERT_EQ(archives.size(), 1u);
    // A single batch call archives all three sources, after the imports.
    EXPECT_EQ(archives[0], (json{{"ids", ids}, {"addLabelIds", json::array()}, {"removeLabelIds", {"INBOX"}}}));
    EXPECT_EQ(b.model().messageCount(), 3u);
    EXPECT_EQ(status(), "Transferred to b");
    EXPECT_TRUE(sawBusy);
    EXPECT_FALSE(state->mailSync().isSyncing.get());
    EXPECT_FALSE(state->actions().pendingUndo.get());
    expectStoreMatchesGmail();
}

// Too large and undecodable sources are skipped and counted; only the copied
// message is archived. A conversation with nothing transferable changes nothing.
TEST_F(Transfer, OversizedMessagesAreSkippedWithTheirCount) {
    const auto ids = addConversation(a, {{"INBOX"}, {"INBOX"}, {"INBOX"}});
    const auto lone = addMessage(a, {"INBOX"});
    syncBoth();
    syncConversation(a, ids[0]);
    // One byte over the limit, while the next reply contains a character that base64url does not
    // allow. Both add to the same count, which gives the 2 in the message below.
    serveRaw(a, ids[1], rawOfSize(26'214'401));
    serveRaw(a, ids[2], "not*base64");
    serveRaw(a, lone, "@@@@");
    clearRequests();

    transfer(ids[0]);
    EXPECT_EQ(imports(b).size(), 1u);
    EXPECT_EQ(status(), "Transferred to b. 2 message(s) over Gmail's 25 MB limit were skipped.");
    // A partly successful transfer is shown as an error, so the notice does not vanish after a few
    // seconds.
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    EXPECT_EQ(gmailLabels(a, ids[0]), (Strings{}));
    EXPECT_EQ(gmailLabels(a, ids[1]), (Strings{"INBOX"}));
    EXPECT_EQ(gmailLabels(a, ids[2]), (Strings{"INBOX"}));

    clearRequests();
    transfer(lone);
    // When everything is skipped there is no count and no destination name, and neither account is
    // changed.
    EXPECT_EQ(status(), "Messages exceed Gmail's 25 MB size limit and cannot be transferred.");
    EXPECT_TRUE(imports(b).empty());
    EXPECT_TRUE(batchModifies(a).empty());
    EXPECT_FALSE(state->mailSync().isSyncing.get());
}

// An unreadable reply before anything arrived stops with the action's context.
TEST_F(Transfer, AFailureBeforeAnyImportChangesNothing) {
    const auto id = addMessage(a, {"INBOX"});
    syncBoth();
    a.server.addFault({"GET", "/messages/" + id, std::nullopt, test::GmailFaultAction::malformedBody});
    clearRequests();
    transfer(id);
    // Only the prefix is fixed here; the sentence for the error itself follows it.
    EXPECT_TRUE(status().starts_with("Could not transfer conversation: ")) << status();
    EXPECT_TRUE(imports(b).empty());
    EXPECT_TRUE(batchModifies(a).empty());
    EXPECT_FALSE(state->mailSync().isSyncing.get());

    // Nothing transferable: the destination's own messages and drafts.
    PropertyWriter::set(state->statusLine().statusMessage, std::nullopt);
    const auto draft = addMessage(a, {"DRAFT"});
    syncConversation(a, draft);
    clearRequests();
    transfer(draft);
    run(state->actions().transferMessagesToAccount({stored(a, id)}, a.account, std::nullopt));
    EXPECT_TRUE(a.server.requests().empty());
    EXPECT_TRUE(b.server.requests().empty());
    EXPECT_FALSE(state->statusLine().statusMessage.get());
}

// Stopped after two of five: the two copies stay, only their sources are
// archived, and the count stays in the status line after the refresh.
TEST_F(Transfer, AFailureMidwayReportsHowManyArrived) {
    const auto ids = addConversation(a, {{"INBOX"}, {"INBOX"}, {"INBOX"}, {"INBOX"}, {"INBOX"}});
    syncBoth();
    syncConversation(a, ids[0]);
    // Only the third import is refused, so three are sent and two are stored.
    b.server.addFault({"POST", "/messages/import", 3, test::GmailFaultAction::status, 400});
    clearRequests();
    transfer(ids[0]);

    EXPECT_EQ(imports(b).size(), 3u);
    // Messages four and five are never fetched, which shows that each source is read just before
    // its own import and not all of them up front.
    EXPECT_EQ(rawFetches(a), (Strings{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(b.model().messageCount(), 2u);
    const auto archives = batchModifies(a);
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(archives[0]["ids"], json({ids[0], ids[1]}));
    // The refused message and those after it stay in the source Inbox; archiving them would hide
    // mail that has no copy.
    for (std::size_t i = 2; i < ids.size(); ++i) EXPECT_EQ(gmailLabels(a, ids[i]), (Strings{"INBOX"}));
    EXPECT_TRUE(status().starts_with("Transferred 2 of 5 messages to b. ")) << status();
    // The text must be longer than the prefix, so the reason for the stop has to follow the count.
    EXPECT_GT(status().size(), std::string("Transferred 2 of 5 messages to b. ").size());
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    EXPECT_FALSE(state->mailSync().isSyncing.get());
}

TEST_F(Transfer, AFailedArchiveKeepsTheCopiesAndSaysSo) {
    const auto id = addMessage(a, {"INBOX"});
    syncBoth();
    // The import has already succeeded when the archive call fails, so the copy stays and the
    // source keeps its INBOX label.
    a.server.addFault({"POST", "/messages/batchModify", std::nullopt, test::GmailFaultAction::status, 400});
    transfer(id);
    EXPECT_EQ(b.model().messageCount(), 1u);
    EXPECT_EQ(gmailLabels(a, id), (Strings{"INBOX"}));
    EXPECT_EQ(status(), "Copied to b, but could not archive from the source account.");
}

// A drop on another account's label: the target account's own conversations move
// to the label, the other account's are copied into it.
TEST_F(Transfer, DropOnAnotherAccountsLabelMovesOwnAndCopiesOthers) {
    const std::string label = b.model().addUserLabel("Archive/2024");
    const auto mine = addMessage(a, {"INBOX", "UNREAD"});
    const auto theirs = addMessage(b, {"INBOX"});
    syncBoth();
    clearRequests();
    // One drop mixes both accounts. The conversation of b gets a label change on its own server,
    // while the one of a is imported into b and then archived at a.
    run(state->actions().performDropAction(
        {model::stableMessageID(a.account.id, mine), model::stableMessageID(b.account.id, theirs)}, b.account.id,
        label));
    const auto moved = batchModifies(b);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0]["ids"], json({theirs}));
    const auto copied = imports(b);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0]["labelIds"], json({label, "UNREAD"}));
    // Archiving takes away INBOX only, so the source stays unread.
    EXPECT_EQ(gmailLabels(a, mine), (Strings{"UNREAD"}));

    // A drop on the account row copies into its Inbox.
    const auto more = addMessage(a, {"INBOX"});
    syncBoth();
    clearRequests();
    run(state->actions().performDropAction({model::stableMessageID(a.account.id, more)}, b.account.id, std::nullopt));
    ASSERT_EQ(imports(b).size(), 1u);
    EXPECT_EQ(imports(b)[0]["labelIds"], json({"INBOX"}));
}

}  // namespace
}  // namespace nalvo::state
