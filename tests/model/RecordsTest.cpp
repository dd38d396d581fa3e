/*
 * Checks that records compare and hash by their content, and which date a message is sorted by.
 * For accounts and messages a fixed sample is copied, one lambda changes one field of the copy,
 * and the copy must then differ from the sample in value and in hash. A field added to either
 * record is not picked up by itself: it needs a lambda of its own here.
 */
#include <functional>

#include <gtest/gtest.h>

#include "model/AccountMailboxCounts.h"
#include "model/MailAccount.h"
#include "model/MailMessage.h"
#include "model/MailMessageBody.h"

namespace nalvo::model {
namespace {

// Scales whole seconds since 1970 to microseconds in 64 bits, so at(1) stands for 1,000,000
// microseconds.
Instant at(std::int64_t seconds) { return Instant::fromUnixMicroseconds(seconds * 1'000'000); }

// Two calls must give equal records, because the account test compares them. Anything random or
// read from the clock would break that, so the id and the creation time are fixed.
MailAccount sampleAccount() {
    MailAccount account;
    account.id = *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    account.email = "ada@example.com";
    account.colorName = "teal";
    account.createdAt = at(1'700'000'000);
    return account;
}

// Labels and flags are separate fields: UNREAD is listed while isUnread keeps its default, and
// setting that flag later must still count as a change.
MailMessage sampleMessage() {
    MailMessage message;
    message.id = *UUID::parse("03541955-1831-487E-AF66-3061317F3263");
    message.gmailMessageId = "m1";
    message.gmailThreadId = "t1";
    message.senderEmail = "bob@example.com";
    message.date = at(1'700'000'000);
    message.labelIds = {"INBOX", "UNREAD"};
    message.lastFetchedAt = at(1'700'000'100);
    return message;
}

// Every field takes part in equality and hashing: changing any one of them makes an
// unequal record with another hash, and a record built alike equals and hashes alike.
TEST(RecordsTest, AccountEqualityAndHashCoverEveryField) {
    const MailAccount base = sampleAccount();
    // Each change has to move its field off the value in the sample, defaults included, or the
    // checks below fail. An empty displayName counts only because the untouched field is not an
    // empty text. createdAt moves by one microsecond, so a comparison by whole seconds would be
    // caught.
    const std::function<void(MailAccount&)> changes[] = {
        [](MailAccount& a) { a.id = UUID::random(); },
        [](MailAccount& a) { a.email = "ADA@example.com"; },
        [](MailAccount& a) { a.displayName = ""; },
        [](MailAccount& a) { a.customName = "Work"; },
        [](MailAccount& a) { a.colorName = "red"; },
        [](MailAccount& a) { a.provider = "other"; },
        [](MailAccount& a) { a.createdAt = a.createdAt + std::chrono::microseconds(1); },
        [](MailAccount& a) { a.lastSyncAt = at(1); },
        [](MailAccount& a) { a.sortOrder = 1; },
        [](MailAccount& a) { a.gmailSignatureHTML = "<b>x</b>"; },
        [](MailAccount& a) { a.localSignatureHTML = "x"; },
        [](MailAccount& a) { a.signatureFetchedAt = at(2); },
        [](MailAccount& a) { a.gmailDisplayName = "Ada"; },
        [](MailAccount& a) { a.localSendingName = "Ada L"; },
        [](MailAccount& a) { a.includeInUnifiedInbox = false; },
        [](MailAccount& a) { a.composeFontFamily = "Serif"; },
        [](MailAccount& a) { a.composeFontSize = 13.0; },
        [](MailAccount& a) { a.googleContactsEnabled = true; },
        [](MailAccount& a) { a.googleContactsFetchedAt = at(3); },
        [](MailAccount& a) { a.signatureOnReplies = true; },
    };
    const std::hash<MailAccount> hash;
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // The lambdas have no names, so this index, counted from 0, leads from a failure to the
        // field.
        SCOPED_TRACE(i);
        // A fresh copy each time, so one change cannot hide that the next has no effect.
        MailAccount changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base);
        EXPECT_NE(hash(changed), hash(base));
    }
    const MailAccount alike = sampleAccount();
    EXPECT_EQ(alike, base);
    EXPECT_EQ(hash(alike), hash(base));
}

TEST(RecordsTest, MessageEqualityAndHashCoverEveryField) {
    const MailMessage base = sampleMessage();
    // Setting internalDate to the message's own date still makes a difference, because the sample
    // has no internal date at all.
    const std::function<void(MailMessage&)> changes[] = {
        [](MailMessage& m) { m.id = UUID(); },
        [](MailMessage& m) { m.accountId = UUID::random(); },
        [](MailMessage& m) { m.gmailMessageId = "m2"; },
        [](MailMessage& m) { m.gmailThreadId = "t2"; },
        [](MailMessage& m) { m.subject = "Hi"; },
        [](MailMessage& m) { m.senderName = ""; },
        [](MailMessage& m) { m.senderEmail = "BOB@example.com"; },
        [](MailMessage& m) { m.snippet = "..."; },
        [](MailMessage& m) { m.date = at(5); },
        [](MailMessage& m) { m.internalDate = m.date; },
        [](MailMessage& m) { m.isUnread = true; },
        [](MailMessage& m) { m.isStarred = true; },
        [](MailMessage& m) { m.hasAttachments = true; },
        [](MailMessage& m) { m.labelIds = {"UNREAD", "INBOX"}; },  // order counts
        [](MailMessage& m) { m.lastFetchedAt = at(7); },
        [](MailMessage& m) { m.recipientsRaw = "x@example.com"; },
    };
    const std::hash<MailMessage> hash;
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        MailMessage changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base);
        EXPECT_NE(hash(changed), hash(base));
    }
    const MailMessage alike = sampleMessage();
    EXPECT_EQ(alike, base);
    EXPECT_EQ(hash(alike), hash(base));
}

TEST(RecordsTest, SortDateIsTheInternalDateWhenKnown) {
    MailMessage message = sampleMessage();
    // The sample leaves internalDate unset, so the header date stands in.
    EXPECT_EQ(message.sortDate(), message.date);
    message.internalDate = at(1);  // earlier than the header date, still wins
    EXPECT_EQ(message.sortDate(), at(1));
}

TEST(RecordsTest, OtherRecordsCompareFieldByField) {
    // Fields not named here keep their defaults. bodyHTMLResolved is one of them and starts
    // without a value, which the change below rests on.
    MailMessageBody body{.messageId = UUID(), .fetchedAt = at(1)};
    MailMessageBody other = body;
    EXPECT_EQ(body, other);
    other.bodyHTMLResolved = "";
    EXPECT_NE(body, other);  // no value differs from an empty text
    EXPECT_EQ((AccountMailboxCounts{1, 2, 3}), (AccountMailboxCounts{1, 2, 3}));
    // The same numbers with two swapped, so comparing totals would not be enough.
    EXPECT_NE((AccountMailboxCounts{1, 2, 3}), (AccountMailboxCounts{1, 3, 2}));
}

}  // namespace
}  // namespace nalvo::model
