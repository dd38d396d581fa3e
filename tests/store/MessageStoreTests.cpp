/*
 * Exercises the message store's writes and reads them back: messages with their labels, the search
 * queue, label replacement, pruning and deletion. Each test starts from two accounts with a few
 * label rows, writes through the store's methods and then checks the result through a different
 * read path or a direct count in the database. Label rows must exist before a message can be
 * linked to them, which is why SetUp writes them first. The second account shows that an operation
 * on one account leaves the other alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "StoreTestSupport.h"
#include "store/DatabaseError.h"
#include "store/StoredValues.h"

namespace nalvo::store::test {
namespace {

class MessageStoreTest : public ::testing::Test {
protected:
    StoreFixture fixture;
    model::MailAccount account = fixture.addAccount("a@example.com");
    model::MailAccount other = fixture.addAccount("b@example.com");

    void SetUp() override {
        // UNREAD is deliberately without a row, so that a test can write a message with a label
        // the account does not have.
        fixture.messages.replaceLabels({makeLabel(account.id, "INBOX"), makeLabel(account.id, "STARRED"),
                                        makeLabel(account.id, "Label_1", "Work")},
                                       account.id);
        fixture.messages.replaceLabels({makeLabel(other.id, "INBOX")}, other.id);
    }

    // Labels are sorted because their stored order does not matter to the callers. A message that
    // is gone returns a marker instead of an empty list, so it cannot pass for a message without
    // labels.
    std::vector<std::string> sortedLabels(const UUID& id) {
        auto message = fixture.messages.fetchMessage(id);
        if (!message) return {"<missing>"};
        auto labels = message->labelIds;
        std::sort(labels.begin(), labels.end());
        return labels;
    }
};

TEST_F(MessageStoreTest, MessageRoundTripsWithItsStoredLabels) {
    auto message = makeMessage(account.id, "m1", {"INBOX", "STARRED"}, 5);
    message.senderName = "Ann";
    // The flags are set by hand and have to survive as fields of their own: isUnread is true
    // although the message has no UNREAD label.
    message.isUnread = true;
    message.isStarred = true;
    message.hasAttachments = true;
    message.recipientsRaw = "b@example.com";
    fixture.messages.upsertMessage(message);

    auto loaded = fixture.messages.fetchMessage(message.id);
    ASSERT_TRUE(loaded);
    std::sort(loaded->labelIds.begin(), loaded->labelIds.end());
    // Compares the whole message, so a field lost in storage fails here. The written labels are
    // already in sorted order, which is why only the loaded side is sorted.
    EXPECT_EQ(*loaded, message);
    EXPECT_EQ(fixture.messages.fetchMessage(UUID::random()), std::nullopt);
}

// Listings read many rows through one label statement: each message gets its own
// labels (none carried over from the row before), in every read path alike.
TEST_F(MessageStoreTest, EveryReadGivesEachMessageItsOwnLabels) {
    // m2 has no labels and sits between labelled messages, so labels carried over from a
    // neighbouring row would show on it.
    const std::vector<model::MailMessage> written{
        makeMessage(account.id, "m1", {"INBOX", "STARRED", "Label_1"}, 1), makeMessage(account.id, "m2", {}, 2),
        makeMessage(other.id, "m3", {"INBOX"}, 3), makeMessage(account.id, "m4", {"Label_1"}, 4)};
    fixture.messages.upsertMessages(written);
    // Holds the labels as read one message at a time. The loop below checks them against what was
    // written, and after that they serve as the reference for the bulk reads.
    std::map<UUID, std::vector<std::string>> single;
    for (const auto& message : written) single[message.id] = fixture.messages.fetchMessage(message.id)->labelIds;
    for (const auto& message : written) {
        auto sorted = single[message.id];
        std::ranges::sort(sorted);
        auto expected = message.labelIds;
        std::ranges::sort(expected);
        EXPECT_EQ(sorted, expected) << message.gmailMessageId;
    }
    const auto listed = [&](const std::vector<model::MailMessage>& messages) {
        std::map<UUID, std::vector<std::string>> labels;
        for (const auto& message : messages) labels[message.id] = message.labelIds;
        return labels;
    };
    // Compared without sorting, so the bulk reads must also return each message's labels in the
    // same order as the single read. Maps of equal size also mean that all four messages were
    // found.
    EXPECT_EQ(listed(fixture.messages.searchMessages({}, 10)), single);
    EXPECT_EQ(listed(fixture.messages.searchMessages({"subject"}, 10)), single);
    const auto labelled =
        listed(fixture.messages.fetchMessages({model::MailboxSelection::label(account.id, "Label_1")}, 10));
    // Only m1 and m4 carry Label_1. The size is checked first, since the loop below would pass on
    // an empty result.
    EXPECT_EQ(labelled.size(), 2u);
    for (const auto& [id, labels] : labelled) EXPECT_EQ(labels, single[id]);
}

TEST_F(MessageStoreTest, LabelsWithoutARowAreSkippedAndDuplicatesLinkedOnce) {
    // UNREAD has no label row and is dropped without an error; INBOX is given twice but must yield
    // a single link.
    auto message = makeMessage(account.id, "m1", {"INBOX", "UNREAD", "INBOX"});
    fixture.messages.upsertMessage(message);
    EXPECT_EQ(sortedLabels(message.id), std::vector<std::string>{"INBOX"});

    // An empty list is a real value and clears the links. It does not mean that the stored labels
    // should be kept.
    message.labelIds = {};
    fixture.messages.upsertMessage(message);
    EXPECT_TRUE(sortedLabels(message.id).empty());
}

// Links are rewritten only where they changed; the kept ones follow a changed date, so
// the label listings (which walk the links' dates) keep their order.
TEST_F(MessageStoreTest, RewrittenLabelsAndDatesReachTheLinks) {
    auto older = makeMessage(account.id, "m1", {"INBOX", "STARRED"}, 10);
    auto newer = makeMessage(account.id, "m2", {"STARRED", "Label_1"}, 20);
    fixture.messages.upsertMessage(older);
    fixture.messages.upsertMessage(newer);

    // Drops INBOX, keeps STARRED and adds Label_1, given twice, while the date moves from 10 to
    // 30. One write thus covers a removed, a kept and a new link.
    older.labelIds = {"STARRED", "Label_1", "Label_1"};
    older.internalDate = at(30);
    fixture.messages.upsertMessage(older);
    EXPECT_EQ(sortedLabels(older.id), (std::vector<std::string>{"Label_1", "STARRED"}));
    auto listed = [&](const std::string& label) {
        std::vector<std::string> ids;
        for (const auto& message :
             fixture.messages.fetchMessages({model::MailboxSelection::label(account.id, label), std::nullopt}, 10))
            ids.push_back(message.gmailMessageId);
        return ids;
    };
    // m1 at 30 now precedes m2 at 20. For STARRED this holds only if the kept link took the new
    // date; with the old one, 10, m1 would still come second.
    EXPECT_EQ(listed("STARRED"), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(listed("Label_1"), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_TRUE(listed("INBOX").empty());

    // Without an internal date the message sorts by its header date, 5, and falls below m2 again.
    // The labels do not change here, so the links have to be updated because of the date alone.
    older.date = at(5);
    older.internalDate.reset();
    fixture.messages.upsertMessage(older);
    EXPECT_EQ(listed("STARRED"), (std::vector<std::string>{"m2", "m1"}));
    const auto dates = fixture.db->read([&](Connection& connection) {
        std::vector<std::string> found;
        auto select = connection.prepare("SELECT sort_date FROM message_labels WHERE message_id = ?");
        select.bindAll(older.id);
        while (select.step()) found.push_back(select.text(0));
        return found;
    });
    // Two copies of the same stored date, one for the STARRED link and one for Label_1; a link
    // left at the earlier date would differ.
    EXPECT_EQ(dates, (std::vector<std::string>(2, storedDateText(at(5)))));
}

// Written messages wait for the search index in a queue that searches also read; a
// record written again unchanged queues nothing, and the queue never grows past its bound.
TEST_F(MessageStoreTest, SearchQueueIsTakenInOnFlushAndStaysBounded) {
    // Counts the rows waiting in the queue, read from the table directly because the searches hide
    // whether a match came from the queue or the index.
    auto queued = [&] {
        return fixture.db->read([](Connection& connection) {
            auto count = connection.prepare("SELECT count(*) FROM message_search_pending");
            count.step();
            return count.integer(0);
        });
    };
    auto message = makeMessage(account.id, "m1", {"INBOX"});
    message.subject = "Quarterly invoice";
    fixture.messages.upsertMessage(message);
    EXPECT_EQ(queued(), 1);
    // The message is found while still queued, and found once again after the flush has moved it
    // into the index.
    EXPECT_EQ(fixture.messages.searchMessages({"invoice"}, 10).size(), 1u);
    fixture.messages.flushSearchIndex();
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(fixture.messages.searchMessages({"invoice"}, 10).size(), 1u);

    // Nothing changed since the last write, so no new queue entry may appear.
    fixture.messages.upsertMessage(message);
    EXPECT_EQ(queued(), 0);
    message.subject = "Quarterly receipt";
    fixture.messages.upsertMessage(message);
    EXPECT_EQ(queued(), 1);
    // The index still holds the text with invoice, as no flush has followed the change. The queued
    // record must therefore override the indexed one, or the old subject would keep matching.
    EXPECT_TRUE(fixture.messages.searchMessages({"invoice"}, 10).empty());
    EXPECT_EQ(fixture.messages.searchMessages({"receipt"}, 10).size(), 1u);

    std::vector<model::MailMessage> many;
    // More than twice the bound, so the batch cannot stay in the queue as a whole and has to be
    // taken in while it is being written.
    for (int i = 0; i < 1100; ++i) many.push_back(makeMessage(account.id, "bulk" + std::to_string(i), {"INBOX"}, i));
    fixture.messages.upsertMessages(many);
    EXPECT_LT(queued(), 512);
    EXPECT_EQ(fixture.messages.searchMessages({"bulk1099"}, 10).size(), 1u);
    // Matches bulk7, bulk70 to bulk79 and bulk700 to bulk799, which makes 1 + 10 + 100 = 111. The
    // limit of 200 leaves room for all of them, so a message lost or doubled between queue and
    // index changes the count.
    EXPECT_EQ(fixture.messages.searchMessages({"bulk7"}, 200).size(), 111u);
}

TEST_F(MessageStoreTest, UpsertKeepsRowIdAndStoredRecipientsWhenAbsent) {
    auto message = makeMessage(account.id, "m1", {"INBOX"});
    message.recipientsRaw = "first@example.com";
    fixture.messages.upsertMessage(message);

    auto again = message;
    // Absent recipients mean that this write does not know them, so the stored value stays. The
    // subject and the labels are replaced as usual.
    again.recipientsRaw.reset();
    again.subject = "Changed";
    again.labelIds = {"STARRED"};
    fixture.messages.upsertMessage(again);
    auto loaded = fixture.messages.fetchMessage(message.id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->recipientsRaw, "first@example.com");
    EXPECT_EQ(loaded->subject, "Changed");
    EXPECT_EQ(loaded->labelIds, std::vector<std::string>{"STARRED"});

    again.recipientsRaw = "second@example.com";
    fixture.messages.upsertMessage(again);
    EXPECT_EQ(fixture.messages.fetchMessage(message.id)->recipientsRaw, "second@example.com");
    // Three writes of the same message leave one row: the upsert updates in place.
    EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM messages"), 1);
}

TEST_F(MessageStoreTest, UpsertForAMissingAccountFailsAndWritesNothing) {
    auto message = makeMessage(UUID::random(), "m1", {"INBOX"});
    // The account id is random and has no row. The write must fail as a whole, with no message row
    // left behind.
    EXPECT_THROW(fixture.messages.upsertMessage(message), DatabaseError);
    EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM messages"), 0);
}

TEST_F(MessageStoreTest, SnippetIsEntityDecodedOnReadingOnly) {
    auto message = makeMessage(account.id, "m1");
    message.subject = "Tom &amp; Jerry";
    message.senderName = "O&#39;Brien";
    // Covers a named entity, a decimal and a hexadecimal reference, an unknown name, a surrogate
    // code point and an upper-case name. The unknown name and the surrogate, which is not a
    // character by itself, stay as written; the others are decoded.
    message.snippet = "Tom &amp; Jerry&#39;s &#x1F600; &bogus; &#xD800; &AMP;";
    fixture.messages.upsertMessage(message);
    auto loaded = fixture.messages.fetchMessage(message.id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->snippet, "Tom & Jerry's \U0001F600 &bogus; &#xD800; &");
    EXPECT_EQ(loaded->subject, "Tom &amp; Jerry");
    EXPECT_EQ(loaded->senderName, "O&#39;Brien");
    // The stored text still has its entities, so decoding happens when the row is read. The outer
    // percent signs are LIKE wildcards.
    EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM messages WHERE snippet LIKE '%&amp;%'"), 1);
}

TEST_F(MessageStoreTest, UnreadableDatesReadAsTheTimeOfReading) {
    auto message = makeMessage(account.id, "m1");
    fixture.messages.upsertMessage(message);
    // Spoils the dates past the store, whose own writes would format them properly.
    fixture.side()->prepare("UPDATE messages SET date = 'garbage', internal_date = 'garbage'").run();
    const Instant before = Instant::now();
    auto loaded = fixture.messages.fetchMessage(message.id);
    ASSERT_TRUE(loaded);
    // The header date is not optional and falls back to the current time, so it can be no earlier
    // than the moment noted before the read. The internal date is optional and reads as absent
    // instead.
    EXPECT_GE(loaded->date, before);
    EXPECT_EQ(loaded->internalDate, std::nullopt);
}

TEST_F(MessageStoreTest, ReplaceLabelsKeepsRowIdsAndDropsMissingLabels) {
    auto message = makeMessage(account.id, "m1", {"INBOX", "Label_1"});
    fixture.messages.upsertMessage(message);
    auto before = fixture.messages.fetchLabels(account.id);
    auto work = *std::find_if(before.begin(), before.end(), [](auto& l) { return l.gmailLabelId == "Label_1"; });

    // The replacement is matched to the existing row by its Gmail label id, so name and colour
    // change while the row keeps its id. INBOX and STARRED are missing from the new list and are
    // removed.
    auto renamed = makeLabel(account.id, "Label_1", "Projects");
    renamed.colorBackground = "#000000";
    fixture.messages.replaceLabels({renamed}, account.id);

    auto after = fixture.messages.fetchLabels(account.id);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, work.id);
    EXPECT_EQ(after[0].name, "Projects");
    EXPECT_EQ(after[0].colorBackground, "#000000");
    // The link to Label_1 survives because its row was updated rather than deleted and inserted
    // again; the link to INBOX went with its label.
    EXPECT_EQ(sortedLabels(message.id), std::vector<std::string>{"Label_1"});

    // An empty list removes all labels of this account and their links, but neither the messages
    // nor the labels of the other account.
    fixture.messages.replaceLabels({}, account.id);
    EXPECT_TRUE(fixture.messages.fetchLabels(account.id).empty());
    EXPECT_TRUE(sortedLabels(message.id).empty());
    EXPECT_TRUE(fixture.messages.fetchMessage(message.id));
    EXPECT_EQ(fixture.messages.fetchLabels(other.id).size(), 1u);
}

TEST_F(MessageStoreTest, ReplaceLabelsFailsWholeOnAnIdOfAnotherLabel) {
    auto clash = makeLabel(account.id, "NEW");
    // Takes the row id of the other account's INBOX, so writing this label collides with a row
    // that must not be overwritten.
    clash.id = fixture.messages.fetchLabels(other.id).at(0).id;
    EXPECT_THROW(fixture.messages.replaceLabels({makeLabel(account.id, "ALSO_NEW"), clash}, account.id),
                 DatabaseError);
    // ALSO_NEW comes before the clash in the list, so finding just the three labels from SetUp
    // shows that the replacement is undone as a whole.
    EXPECT_EQ(fixture.messages.fetchLabels(account.id).size(), 3u);
}

TEST_F(MessageStoreTest, LabelsComeInByteOrderOfName) {
    fixture.messages.replaceLabels({makeLabel(account.id, "L1", "personal"), makeLabel(account.id, "L2", "Work"),
                                    makeLabel(account.id, "L3", "Archive/2024")},
                                   account.id);
    std::vector<std::string> names;
    for (const auto& label : fixture.messages.fetchLabels(account.id)) names.push_back(label.name);
    // Upper-case letters come before lower-case ones in byte order, so Work precedes personal; an
    // order that ignored case would swap them.
    EXPECT_EQ(names, (std::vector<std::string>{"Archive/2024", "Work", "personal"}));
}

TEST_F(MessageStoreTest, PruneTakesTheLabelOffUnlistedMessagesOfTheAccountOnly) {
    auto kept = makeMessage(account.id, "keep", {"INBOX", "STARRED"});
    auto dropped = makeMessage(account.id, "drop", {"INBOX", "STARRED"});
    // Has the same Gmail id as the dropped message but belongs to the other account, so pruning by
    // Gmail id alone would strip it too.
    auto elsewhere = makeMessage(other.id, "drop", {"INBOX"});
    for (const auto& m : {kept, dropped, elsewhere}) fixture.messages.upsertMessage(m);

    // The list names the messages that keep the label, by Gmail id. Only the given label is taken
    // off, so the dropped message stays starred.
    fixture.messages.pruneLabelMembership(account.id, "INBOX", {"keep"});
    EXPECT_EQ(sortedLabels(kept.id), (std::vector<std::string>{"INBOX", "STARRED"}));
    EXPECT_EQ(sortedLabels(dropped.id), std::vector<std::string>{"STARRED"});
    EXPECT_EQ(sortedLabels(elsewhere.id), std::vector<std::string>{"INBOX"});

    // An empty list means no message keeps the label, so it is taken off the remaining one as
    // well.
    fixture.messages.pruneLabelMembership(account.id, "INBOX", {});
    EXPECT_EQ(sortedLabels(kept.id), std::vector<std::string>{"STARRED"});
    // A label the account does not have is accepted without an exception.
    fixture.messages.pruneLabelMembership(account.id, "NO_SUCH_LABEL", {});
}

TEST_F(MessageStoreTest, DeleteMessageRemovesItWithEverythingAttached) {
    auto message = makeMessage(account.id, "m1", {"INBOX"});
    auto neighbour = makeMessage(account.id, "m2", {"INBOX"});
    fixture.messages.upsertMessage(message);
    fixture.messages.upsertMessage(neighbour);
    // The body and the attachment below give the message dependent rows in further tables, which
    // the deletion has to clear along with the message itself.
    fixture.messages.upsertBody({message.id, "body", {}, {}, {}, {}, at(0), {}});
    model::MailAttachment attachment;
    attachment.id = UUID::random();
    fixture.messages.replaceAttachments(message.id, {attachment});

    EXPECT_EQ(fixture.messages.gmailMessageIds(account.id), (std::unordered_set<std::string>{"m1", "m2"}));
    fixture.messages.deleteMessage(account.id, "m1");
    // Deleting a message that is not stored is a no-op and must not disturb the neighbour.
    fixture.messages.deleteMessage(account.id, "not-cached");
    EXPECT_EQ(fixture.messages.gmailMessageIds(account.id), std::unordered_set<std::string>{"m2"});
    EXPECT_EQ(fixture.messages.fetchBody(message.id), std::nullopt);
    EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM message_attachments"), 0);
    // The one link left is the neighbour's INBOX label.
    EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM message_labels"), 1);
}

}  // namespace
}  // namespace nalvo::store::test
