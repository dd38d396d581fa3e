/*
 * Checks how a message answer is turned into the records the rest of the program uses: a list
 * summary, a context for composing a reply, a full message with its body, and the summaries of a
 * thread. Most inputs are one-part messages built around a few headers, and stored answers cover
 * whole messages. The tests pay most attention to what stands in for missing or unreadable data,
 * because the records differ there: the same absent header can be an empty string in one and no
 * value in another.
 */
#include "gmail/MessageMetadata.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MIMEPayloadFixtures.h"

namespace nalvo::gmail {
namespace {

using namespace nalvo::gmail::testing;

constexpr std::int64_t kJuly2003 = 1057049557;  // Tue, 01 Jul 2003 10:52:37 +0200
// Stands in for the current time, so results do not depend on the clock. It differs from the
// header date and the internal dates used here, so a matching date also shows which source it came
// from.
const Instant kMappingTime = Instant::fromUnixMilliseconds(1'800'000'000'000);

// Builds a message with one small text body, so that the headers and the internal date are all
// that varies between cases.
GmailMessageDTO messageWith(std::vector<GmailHeader> messageHeaders,
                            std::optional<std::string> internalDate = std::nullopt) {
    GmailMessageDTO message;
    message.id = "m1";
    message.threadId = "t1";
    message.internalDate = std::move(internalDate);
    message.payload = leaf("text/plain", "body");
    // Replaces the leaf's headers as a whole, so the message has exactly the ones the test passed.
    message.payload->headers = std::move(messageHeaders);
    return message;
}

// Instants have microsecond precision, so whole seconds are scaled by a million.
Instant seconds(std::int64_t value) { return Instant::fromUnixMicroseconds(value * 1'000'000); }

// The fixture exercises the fields together: encoded names and subject, a snippet with HTML
// entities, and a date header that wins over the internal date.
TEST(MessageMetadata, MapsAFullGmailAnswer) {
    const auto metadata = GmailMessageMetadata::fromMessage(loadMessageFixture("mixed_with_pdf.json"), kMappingTime);
    EXPECT_EQ(metadata.gmailMessageId, "18c3000000000001");
    EXPECT_EQ(metadata.gmailThreadId, "18c2ffffffffffff");
    EXPECT_EQ(metadata.senderName, "Jürgen Müller");
    EXPECT_EQ(metadata.senderEmail, "juergen@example.de");
    EXPECT_EQ(metadata.subject, "Quartalsbericht für Q3");
    EXPECT_EQ(metadata.snippet, "Report attached & summary — see page 2");
    EXPECT_EQ(metadata.date, seconds(kJuly2003));
    // The internal date is kept as its own field with its milliseconds, even though the header
    // supplied the date above.
    EXPECT_EQ(metadata.internalDate, Instant::fromUnixMilliseconds(1700000123456));
    EXPECT_EQ(metadata.labelIds, (std::vector<std::string>{"INBOX", "STARRED", "CATEGORY_UPDATES"}));
    // The flags follow from the labels: STARRED is in the list and UNREAD is not.
    EXPECT_FALSE(metadata.isUnread);
    EXPECT_TRUE(metadata.isStarred);
    EXPECT_TRUE(metadata.hasAttachments);
    EXPECT_EQ(metadata.recipientsRaw, "Anna <anna@example.com>") << "the empty Cc adds no trailing comma";
}

// An empty subject is treated like an absent one. Otherwise the first Subject header in any case
// is used, decoded and then repaired.
TEST(MessageMetadata, Subject) {
    struct SubjectCase {
        const char* name;
        std::vector<GmailHeader> headers;
        std::string expected;
    };
    const SubjectCase cases[] = {
        {"absent", {}, "(No subject)"},
        {"empty", headers({{"Subject", ""}}), "(No subject)"},
        {"first of two", headers({{"Subject", "One"}, {"subject", "Two"}}), "One"},
        {"name in any case, encoded", headers({{"SUBJECT", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?="}}), "Grüße"},
        {"UTF-8 read as Latin-1 is repaired", headers({{"Subject", "SchÃ¶n"}}), "Schön"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GmailMessageMetadata::fromMessage(messageWith(c.headers), kMappingTime).subject, c.expected);
    }
}

// The date comes from the header, then from Gmail's internal date, then from the mapping time. The
// internal date is a string of milliseconds that must be a number from end to end, so a leading
// blank or a trailing "ms" rejects it.
TEST(MessageMetadata, DateFallsBackToInternalDateThenMappingTime) {
    struct DateCase {
        const char* name;
        std::vector<GmailHeader> headers;
        std::optional<std::string> internalDate;
        Instant expectedDate;
        // Shows whether the internal date itself could be read; the mapping time fills only the
        // date and never this field.
        std::optional<Instant> expectedInternal;
    };
    const Instant internal = Instant::fromUnixMilliseconds(1700000000000);
    // In the last row 1500.5 milliseconds are 1,500,500 microseconds: the fraction is kept, not
    // cut off.
    const DateCase cases[] = {
        {"readable header wins", headers({{"Date", "Tue, 01 Jul 2003 10:52:37 +0200"}}), "1700000000000",
         seconds(kJuly2003), internal},
        {"unreadable header", headers({{"Date", "Tue, 01 Jul 2003 10:52:37 +0200 (CEST)"}}), "1700000000000",
         internal, internal},
        {"neither", {}, std::nullopt, kMappingTime, std::nullopt},
        {"internal date with a leading blank", {}, " 1700000000000", kMappingTime, std::nullopt},
        {"internal date with trailing text", {}, "1700000000000ms", kMappingTime, std::nullopt},
        {"fractional internal date", {}, "1500.5", Instant::fromUnixMicroseconds(1'500'500), Instant::fromUnixMicroseconds(1'500'500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto metadata = GmailMessageMetadata::fromMessage(messageWith(c.headers, c.internalDate), kMappingTime);
        EXPECT_EQ(metadata.date, c.expectedDate);
        EXPECT_EQ(metadata.internalDate, c.expectedInternal);
    }
}

// The recipients are To and Cc joined by a comma and a blank, with To first whatever the header
// order. An empty header adds no separator, and with neither header there is no value at all.
TEST(MessageMetadata, SenderAndRecipients) {
    struct RecipientCase {
        const char* name;
        std::vector<GmailHeader> headers;
        std::optional<std::string> expected;
    };
    const RecipientCase cases[] = {
        {"To and an empty Cc", headers({{"To", "a@example.com"}, {"Cc", ""}}), "a@example.com"},
        {"To and Cc, To first", headers({{"Cc", "c@example.com"}, {"To", "a@example.com"}}),
         "a@example.com, c@example.com"},
        {"only Cc", headers({{"Cc", "c@example.com"}}), "c@example.com"},
        {"neither", headers({{"From", "x@example.com"}}), std::nullopt},
        {"first of two To", headers({{"To", "a@example.com"}, {"To", "b@example.com"}}), "a@example.com"},
        {"mis-decoded name repaired", headers({{"To", "RenÃ© <rene@example.com>"}}), "René <rene@example.com>"},
        {"accented name unchanged", headers({{"To", "René <rene@example.com>"}}), "René <rene@example.com>"},
        {"encoded word", headers({{"To", "=?UTF-8?B?SsO8cmdlbg==?= <j@example.de>"}}), "Jürgen <j@example.de>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GmailMessageMetadata::fromMessage(messageWith(c.headers), kMappingTime).recipientsRaw, c.expected);
    }

    // The mapping time is left to its default here, since no date is checked.
    const auto bare = GmailMessageMetadata::fromMessage(messageWith(headers({{"from", "bob@example.com"}})));
    // A bare address leaves the name without a value; the address is not copied into it.
    EXPECT_EQ(bare.senderName, std::nullopt);
    EXPECT_EQ(bare.senderEmail, "bob@example.com");
    const auto none = GmailMessageMetadata::fromMessage(messageWith({}));
    // The sender address differs from the name: a missing From gives an empty string, not an empty
    // optional.
    EXPECT_EQ(none.senderEmail, "");
}

// One message is changed step by step and mapped again after each change, so later checks build on
// the labels and snippet set earlier.
TEST(MessageMetadata, LabelsSnippetAndAttachments) {
    GmailMessageDTO message = messageWith({});
    auto metadata = GmailMessageMetadata::fromMessage(message, kMappingTime);
    EXPECT_TRUE(metadata.labelIds.empty());
    EXPECT_FALSE(metadata.isUnread);
    EXPECT_FALSE(metadata.isStarred);
    EXPECT_EQ(metadata.snippet, "");

    message.labelIds = std::vector<std::string>{"unread", "STARRED"};
    message.snippet = "Tom &amp; Jerry &lt;3";
    metadata = GmailMessageMetadata::fromMessage(message, kMappingTime);
    EXPECT_FALSE(metadata.isUnread) << "label ids compare case-sensitively";
    EXPECT_TRUE(metadata.isStarred);
    EXPECT_EQ(metadata.snippet, "Tom & Jerry <3");

    // An embedded image with a Content-ID is no attachment; without one it is.
    auto image = leaf("image/png", "png", headers({{"Content-Disposition", "inline"}, {"Content-ID", "<i1>"}}));
    message.payload = multipart("multipart/related", {leaf("text/html", "<img src=cid:i1>"), image});
    EXPECT_FALSE(GmailMessageMetadata::fromMessage(message, kMappingTime).hasAttachments);
    // Without the id nothing in the HTML could refer to the image, so it has to count or the user
    // would not learn of it.
    image.headers = headers({{"Content-Disposition", "inline"}});
    message.payload = multipart("multipart/related", {leaf("text/html", "<img>"), image});
    EXPECT_TRUE(GmailMessageMetadata::fromMessage(message, kMappingTime).hasAttachments);

    // No payload at all still maps.
    message.payload.reset();
    metadata = GmailMessageMetadata::fromMessage(message, kMappingTime);
    EXPECT_EQ(metadata.subject, "(No subject)");
    EXPECT_FALSE(metadata.hasAttachments);
}

// The flag decides whether the body text is read. Sender, recipients, subject and reply headers
// are filled either way.
TEST(MessageMetadata, ComposeContext) {
    const GmailMessageDTO message = loadMessageFixture("mixed_with_pdf.json");
    const auto withBody = GmailComposeContext::fromMessage(message, true);
    EXPECT_EQ(withBody.threadId, "18c2ffffffffffff");
    EXPECT_EQ(withBody.gmailMessageId, "18c3000000000001");
    EXPECT_EQ(withBody.fromRaw, "Jürgen Müller <juergen@example.de>");
    EXPECT_EQ(withBody.fromEmail, "juergen@example.de");
    EXPECT_EQ(withBody.subject, "Quartalsbericht für Q3");
    EXPECT_EQ(withBody.toRaw, "Anna <anna@example.com>");
    // An empty Cc stays an empty string here, while the full message further down gives no value
    // for it.
    EXPECT_EQ(withBody.ccRaw, "");
    EXPECT_EQ(withBody.replyToRaw, "reports@example.de");
    EXPECT_EQ(withBody.messageID, "<CAF=report@mail.example.de>");
    EXPECT_EQ(withBody.references, "<a1@example.de> <a2@example.de>");
    EXPECT_EQ(withBody.date, seconds(kJuly2003));
    EXPECT_EQ(withBody.bodyText, "Report attached — see page 2.\n");

    auto withoutBody = GmailComposeContext::fromMessage(message, false);
    EXPECT_EQ(withoutBody.bodyText, std::nullopt);
    // After copying the one field that may differ, comparing the whole records shows that the flag
    // changes nothing else.
    withoutBody.bodyText = withBody.bodyText;
    EXPECT_EQ(withoutBody, withBody);

    // "yesterday" is not a readable date, so the internal date is used. The absent headers show
    // the two conventions: Message-ID and References have no value, while From and Reply-To are
    // empty strings.
    const auto sparse = GmailComposeContext::fromMessage(
        messageWith(headers({{"Subject", ""}, {"Date", "yesterday"}}), "1700000000000"), true);
    EXPECT_EQ(sparse.subject, "(No subject)");
    EXPECT_EQ(sparse.messageID, std::nullopt);
    EXPECT_EQ(sparse.references, std::nullopt);
    EXPECT_EQ(sparse.replyToRaw, "");
    EXPECT_EQ(sparse.fromRaw, "");
    EXPECT_EQ(sparse.date, Instant::fromUnixMilliseconds(1700000000000));
    EXPECT_EQ(sparse.bodyText, "body");

    EXPECT_EQ(GmailComposeContext::fromMessage(messageWith({}), false).date, std::nullopt)
        << "no fallback to the current time";
}

// The full message keeps the decoded body next to the untouched part tree, so callers can still
// reach the two parts of the original payload.
TEST(MessageMetadata, FullMessage) {
    const auto full = GmailFullMessageDTO::fromMessage(loadMessageFixture("mixed_with_pdf.json"));
    EXPECT_EQ(full.body.bodyText, "Report attached — see page 2.\n");
    EXPECT_EQ(full.body.bodyHTML, "<p>Report attached &mdash; see page 2.</p>");
    // Mapping leaves the resolved HTML without a value even though there is an HTML body.
    EXPECT_EQ(full.body.bodyHTMLResolved, std::nullopt);
    EXPECT_EQ(full.body.toRaw, "Anna <anna@example.com>");
    EXPECT_EQ(full.body.ccRaw, std::nullopt) << "an empty header is none";
    EXPECT_EQ(full.body.bccRaw, std::nullopt);
    EXPECT_EQ(full.body.inReplyTo, "<a2@example.de>");
    EXPECT_EQ(full.body.references, "<a1@example.de> <a2@example.de>");
    ASSERT_EQ(full.body.attachments.size(), 1u);
    EXPECT_EQ(full.body.attachments[0].gmailAttachmentId, "ANGjdJ8wQ3report");
    ASSERT_TRUE(full.payload.has_value());
    EXPECT_EQ(full.payload->parts->size(), 2u);

    // Inline images are part of the stored attachments (the reading pane resolves them).
    const auto related = GmailFullMessageDTO::fromMessage(loadMessageFixture("related_inline_images.json"));
    // Both inline images are kept here, although the summary would not count them as attachments.
    EXPECT_EQ(related.body.attachments.size(), 2u);
}

// A thread whose messages were never set gives an empty list. Otherwise there is one summary per
// message, in the thread's order.
TEST(MessageMetadata, ThreadsAndHeaderLookup) {
    GmailThreadDTO thread;
    thread.id = "t1";
    EXPECT_TRUE(threadMessageMetadata(thread).empty());
    thread.messages = std::vector<GmailMessageDTO>{loadMessageFixture("alternative.json"),
                                                   loadMessageFixture("nested_forward.json")};
    const auto summaries = threadMessageMetadata(thread, kMappingTime);
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].subject, "Numbers");
    EXPECT_EQ(summaries[1].subject, "Fwd: Original");

    const GmailMessageDTO message = messageWith(headers({{"Subject", "=?UTF-8?Q?caf=C3=A9?="}}));
    // The lookup ignores the case of the name and returns decoded text. It cannot tell a missing
    // header from an empty one, as both give an empty string.
    EXPECT_EQ(headerValue(message, "subject"), "café");
    EXPECT_EQ(headerValue(message, "X-Missing"), "");
    GmailMessageDTO noPayload;
    // A message without a payload has no headers to search, and the lookup must cope with that.
    EXPECT_EQ(headerValue(noPayload, "Subject"), "");
}

}  // namespace
}  // namespace nalvo::gmail
