/*
 * Exercises the message store's handling of cached bodies, attachments and snoozes for messages
 * that already exist. The tests write through the store and read back through it, turning to raw
 * SQL on a side handle for rows the store's own calls would not produce or to see the stored text.
 * Between them they pin down what a second write replaces, what a failed write leaves behind, and
 * how unreadable rows are treated on reading. Bodies and attachments hang on a stored message and
 * snoozes on a stored account, so the shared setup has to come first.
 */
#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/DatabaseError.h"

namespace nalvo::store::test {
namespace {

using model::AttachmentDisposition;
using model::MailAttachment;
using model::MailMessageBody;

class CachedMessageTest : public ::testing::Test {
protected:
    // Declaration order matters here: members are initialised top to bottom, the account needs the
    // fixture, and the messages need the account's id.
    StoreFixture fixture;
    model::MailAccount account = fixture.addAccount("a@example.com");
    model::MailMessage message = makeMessage(account.id, "m1");
    model::MailMessage second = makeMessage(account.id, "m2");
    model::MailMessage third = makeMessage(account.id, "m3");

    // Stores the three messages before each test, because writing a body or attachments for an
    // unknown message throws DatabaseError.
    void SetUp() override {
        for (const auto& m : {message, second, third}) fixture.messages.upsertMessage(m);
    }

    static MailAttachment attachment(const std::string& filename,
                                     AttachmentDisposition disposition = AttachmentDisposition::attachment) {
        MailAttachment result;
        // A fresh id on each call lets several attachments go into one replacement; two with the
        // same id make it throw.
        result.id = UUID::random();
        result.messageId = UUID::random();  // the store writes the message id it is given
        result.gmailAttachmentId = "att-" + filename;
        result.filename = filename;
        result.mimeType = "application/pdf";
        result.size = 1234;
        result.disposition = disposition;
        return result;
    }

    std::vector<std::string> filenames(const UUID& messageId) {
        std::vector<std::string> names;
        for (const auto& a : fixture.messages.fetchAttachments(messageId)) names.push_back(a.filename);
        return names;
    }
};

TEST_F(CachedMessageTest, BodiesRoundTripAndUpsertClearsAbsentFields) {
    MailMessageBody body{message.id, "text", "<p>html</p>", "<p>resolved</p>", "to@example.com", "cc@example.com",
                         at(10), at(86'400)};
    fixture.messages.upsertBody(body);
    EXPECT_EQ(fixture.messages.fetchBody(message.id), body);

    // The second write leaves out the HTML, the recipients and the expiry. Equality with this
    // value shows that the upsert overwrites the whole row and does not merge in the old fields.
    MailMessageBody replaced{message.id, "new text", std::nullopt, std::nullopt, std::nullopt, std::nullopt, at(20),
                             std::nullopt};
    fixture.messages.upsertBody(replaced);
    EXPECT_EQ(fixture.messages.fetchBody(message.id), replaced);
    // A stored message without a body reads as nullopt, not as an error.
    EXPECT_EQ(fixture.messages.fetchBody(second.id), std::nullopt);

    EXPECT_THROW(fixture.messages.upsertBody({UUID::random(), "orphan", {}, {}, {}, {}, at(0), {}}), DatabaseError);
}

TEST_F(CachedMessageTest, ExpiredBodiesStayUntilPurged) {
    const Instant now = at(100'000);
    // One body expired a day before now, one has no expiry and one expires a day after. Only the
    // first may go, so a missing expiry means keep.
    fixture.messages.upsertBody({message.id, "expired", {}, {}, {}, {}, at(0), now - std::chrono::hours(24)});
    fixture.messages.upsertBody({second.id, "no expiry", {}, {}, {}, {}, at(0), std::nullopt});
    fixture.messages.upsertBody({third.id, "tomorrow", {}, {}, {}, {}, at(0), now + std::chrono::hours(24)});

    // Fetching before the purge shows that reading does not check expiry; the body disappears only
    // once purgeExpiredBodies runs.
    EXPECT_TRUE(fixture.messages.fetchBody(message.id));
    fixture.messages.purgeExpiredBodies(now);
    EXPECT_EQ(fixture.messages.fetchBody(message.id), std::nullopt);
    EXPECT_TRUE(fixture.messages.fetchBody(second.id));
    EXPECT_TRUE(fixture.messages.fetchBody(third.id));
}

TEST_F(CachedMessageTest, UnreadableFetchTimeReadsAsNow) {
    fixture.messages.upsertBody({message.id, "text", {}, {}, {}, {}, at(0), {}});
    fixture.side()->prepare("UPDATE message_bodies SET fetched_at = 'soon'").run();
    // Taken before the fetch, so a fallback to the current time cannot be earlier than this.
    const Instant before = Instant::now();
    auto body = fixture.messages.fetchBody(message.id);
    // ASSERT stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(body);
    EXPECT_GE(body->fetchedAt, before);
}

TEST_F(CachedMessageTest, AttachmentsAreReplacedAsAWholeUnderTheGivenMessage) {
    auto report = attachment("Report.pdf");
    auto invoice = attachment("invoice.pdf", AttachmentDisposition::inline_);
    invoice.contentId = "<cid-1>";
    // Passed with invoice first, yet read back with report first, so the order comes from the
    // filename and not from insertion: 'R' (0x52) sorts before 'i' (0x69).
    fixture.messages.replaceAttachments(message.id, {invoice, report});

    auto stored = fixture.messages.fetchAttachments(message.id);
    ASSERT_EQ(stored.size(), 2u);
    // Only the message id differs from what was passed in; the attachment's own id, content id and
    // disposition must survive unchanged.
    auto expectedReport = report;
    expectedReport.messageId = message.id;
    auto expectedInvoice = invoice;
    expectedInvoice.messageId = message.id;
    EXPECT_EQ(stored[0], expectedReport);  // byte order: capitals first
    EXPECT_EQ(stored[1], expectedInvoice);

    fixture.messages.replaceAttachments(message.id, {attachment("new.txt")});
    EXPECT_EQ(filenames(message.id), std::vector<std::string>{"new.txt"});
    fixture.messages.replaceAttachments(message.id, {});
    EXPECT_TRUE(filenames(message.id).empty());
}

// Replacement is all or nothing. The second attachment reuses the first one's id, so the call
// throws; afterwards old.pdf is still there and a.pdf is not.
TEST_F(CachedMessageTest, FailedReplacementKeepsTheOldAttachments) {
    fixture.messages.replaceAttachments(message.id, {attachment("old.pdf")});
    auto duplicate = attachment("a.pdf");
    auto sameId = attachment("b.pdf");
    sameId.id = duplicate.id;
    EXPECT_THROW(fixture.messages.replaceAttachments(message.id, {duplicate, sameId}), DatabaseError);
    EXPECT_EQ(filenames(message.id), std::vector<std::string>{"old.pdf"});

    EXPECT_THROW(fixture.messages.replaceAttachments(UUID::random(), {attachment("orphan.pdf")}), DatabaseError);
}

TEST_F(CachedMessageTest, UnusableAttachmentRowsAreLeftOut) {
    fixture.messages.replaceAttachments(message.id, {attachment("good.pdf")});
    auto side = fixture.side();
    // Both rows carry the real message id, so they are dropped for their content: the first has an
    // id that is no UUID, the second a valid id but the disposition 'Inline' with a capital. The
    // good row beside them is still returned.
    for (const char* row : {"('not-a-uuid', ?, 'g', 'bad-id.pdf', 'x', 1, NULL, 'attachment')",
                            "('00000000-0000-4000-8000-000000000001', ?, 'g', 'capital.pdf', 'x', 1, NULL, 'Inline')"})
        side->prepare(std::string("INSERT INTO message_attachments (id, message_id, gmail_attachment_id, filename, "
                                  "mime_type, size, content_id, disposition) VALUES ") +
                      row)
            .bindAll(message.id)
            .run();
    EXPECT_EQ(filenames(message.id), std::vector<std::string>{"good.pdf"});
}

TEST_F(CachedMessageTest, SnoozesComeEarliestFirstOnePerConversation) {
    auto other = fixture.addAccount("b@example.com");
    fixture.messages.upsertSnooze({account.id, "t1", at(300)});
    fixture.messages.upsertSnooze({other.id, "t2", at(200)});
    fixture.messages.upsertSnooze({account.id, "t3", at(400)});
    // Four upserts leave three rows, because this one overwrites t1's wake time of 300. The order
    // is then 100, 200, 400, across both accounts.
    fixture.messages.upsertSnooze({account.id, "t1", at(100)});  // moves t1 to the front

    using Snooze = MessageStore::Snooze;
    EXPECT_EQ(fixture.messages.allSnoozes(), (std::vector<Snooze>{{account.id, "t1", at(100)},
                                                                  {other.id, "t2", at(200)},
                                                                  {account.id, "t3", at(400)}}));
    {
        auto side = fixture.side();
        auto stored = side->prepare("SELECT wake_at FROM snoozes WHERE gmail_thread_id = 't1'");
        ASSERT_TRUE(stored.step());
        EXPECT_EQ(stored.text(0), "2025-03-01 00:01:40.000");
    }

    fixture.messages.deleteSnooze(account.id, "t1");
    // Deleting a snooze that does not exist is harmless: no exception, and two of the three rows
    // remain.
    fixture.messages.deleteSnooze(account.id, "never-snoozed");
    EXPECT_EQ(fixture.messages.allSnoozes().size(), 2u);

    EXPECT_THROW(fixture.messages.upsertSnooze({UUID::random(), "t9", at(0)}), DatabaseError);
}

// 123,456 microseconds come back as 123 milliseconds, so a snooze read from the store may differ
// from the one written. A row with an unreadable account id or wake time is skipped, unlike a
// body's unreadable fetch time, which falls back to now.
TEST_F(CachedMessageTest, SnoozeTimeKeepsMillisecondsOnlyAndBadRowsAreSkipped) {
    const Instant precise = at(100) + std::chrono::microseconds(123'456);
    fixture.messages.upsertSnooze({account.id, "t1", precise});
    {
        auto side = fixture.side();
        side->execute(
            "INSERT INTO snoozes (account_id, gmail_thread_id, wake_at) VALUES ('bad', 't2', '2025-03-01 00:00:00.000')");
        side->prepare("INSERT INTO snoozes (account_id, gmail_thread_id, wake_at) VALUES (?, 't3', 'tomorrow')")
            .bindAll(account.id)
            .run();
    }
    auto snoozes = fixture.messages.allSnoozes();
    ASSERT_EQ(snoozes.size(), 1u);
    EXPECT_EQ(snoozes[0].wakeAt, at(100) + std::chrono::milliseconds(123));
    EXPECT_NE(snoozes[0], (MessageStore::Snooze{account.id, "t1", precise}));
}

}  // namespace
}  // namespace nalvo::store::test
