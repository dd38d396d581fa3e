/*
 * Feeds JSON texts to decodeWireRecord and checks the typed records that come out, or the
 * DecodingError that is thrown instead. The accepted cases fix how absent and null optional keys,
 * unknown keys and nested lists are treated. The rejected cases show that one bad value, however
 * deep, fails the whole answer, so a caller gets a complete record or an exception and no
 * half-filled result. The last test fixes the path text that tells where decoding stopped.
 */
#include "gmail/GmailWireRecords.h"

#include "gmail/DecodingError.h"

#include <gtest/gtest.h>

namespace nalvo::gmail {
namespace {

TEST(GmailWireRecordsTest, DecodesAFullMessageTreeIgnoringUnknownKeys) {
    const auto message = decodeWireRecord<GmailMessageDTO>(R"({
        "id": "m1", "threadId": "t1", "labelIds": ["INBOX", "UNREAD"], "snippet": "Hi &amp; bye",
        "internalDate": "1700000000123", "sizeEstimate": 1234, "historyId": "99",
        "payload": {"mimeType": "multipart/alternative", "filename": "",
                    "headers": [{"name": "Subject", "value": "=?UTF-8?B?SGk=?="}],
                    "body": {"size": 0},
                    "parts": [{"partId": "0", "mimeType": "text/plain", "body": {"size": 5, "data": "aGVsbG8"}},
                              {"mimeType": "image/png", "body": {"attachmentId": "a1", "size": 10}}]}})");

    EXPECT_EQ(message.id, "m1");
    EXPECT_EQ(message.labelIds, (std::vector<std::string>{"INBOX", "UNREAD"}));
    EXPECT_EQ(message.internalDate, "1700000000123");
    // The key is absent from the JSON, so the optional stays empty; an empty string here would
    // look like raw content that was sent.
    EXPECT_FALSE(message.raw);
    ASSERT_TRUE(message.payload);
    const GmailMessagePart& top = *message.payload;
    EXPECT_EQ(top.body->size, 0);
    EXPECT_FALSE(top.body->data) << "a size-0 body without data keeps data empty";
    ASSERT_EQ(top.parts->size(), 2u);
    // The body data is kept in its encoded form; turning it into bytes is left to a later step.
    EXPECT_EQ(top.parts->at(0).body->data, "aGVsbG8");
    EXPECT_EQ(top.parts->at(1).body->attachmentId, "a1");
    // The encoded word comes through unchanged, as decoding a record does not interpret header
    // values.
    EXPECT_EQ(top.headers->at(0).value, "=?UTF-8?B?SGk=?=");
}

TEST(GmailWireRecordsTest, OptionalKeysMissingOrNullAreNone) {
    // One optional key is missing (messages) and one is an explicit null (nextPageToken); both
    // must end as an empty optional.
    const auto list = decodeWireRecord<GmailMessageListResponse>(R"({"resultSizeEstimate": 0, "nextPageToken": null})");
    EXPECT_FALSE(list.messages);
    EXPECT_FALSE(list.nextPageToken);

    const auto history = decodeWireRecord<GmailHistoryListResponse>(R"({"historyId": "77"})");
    EXPECT_FALSE(history.history);
    EXPECT_EQ(history.historyId, "77");

    const auto sendAs = decodeWireRecord<GmailSendAsListResponse>(R"({"sendAs": [{"sendAsEmail": "a@x.com"}]})");
    // Comparing the whole record also proves that the fields not sent are empty, which checking
    // the address alone would miss.
    EXPECT_EQ(sendAs.sendAs.at(0), (GmailSendAsDTO{"a@x.com", std::nullopt, std::nullopt, std::nullopt}));

    const auto counts = decodeWireRecord<GmailLabelCountsDTO>(R"({"id": "INBOX", "threadsUnread": 3})");
    // The value 3 must land in the last field and the three counts before it stay empty, so a key
    // read into the wrong count would show.
    EXPECT_EQ(counts, (GmailLabelCountsDTO{"INBOX", std::nullopt, std::nullopt, std::nullopt, 3}));
}

TEST(GmailWireRecordsTest, HistoryChangesReadTheMessageOnly) {
    // In the first change, labelIds stands both inside the message and beside it. The expectations
    // read the list inside the message.
    const auto history = decodeWireRecord<GmailHistoryListResponse>(R"({"historyId": "9", "history": [
        {"id": "5", "labelsAdded": [{"message": {"id": "m1", "threadId": "t1", "labelIds": ["STARRED"]},
                                     "labelIds": ["STARRED"]}],
         "messagesDeleted": [{"message": {"id": "m2", "threadId": "t2"}}]}]})");
    const auto& record = history.history->at(0);
    EXPECT_EQ(record.labelsAdded->at(0).message.labelIds, (std::vector<std::string>{"STARRED"}));
    EXPECT_EQ(record.messagesDeleted->at(0).message.id, "m2");
    EXPECT_FALSE(record.messagesAdded);
}

TEST(GmailWireRecordsTest, LabelsKeepTheirColour) {
    const auto labels = decodeWireRecord<GmailLabelsListResponse>(
        R"({"labels": [{"id": "Label_1", "name": "Work/Clients", "type": "user",
                         "color": {"backgroundColor": "#fb4c2f", "textColor": "#ffffff"},
                         "labelListVisibility": "labelShow"}]})");
    // The initialiser is positional, so its order must follow the field order of GmailLabelDTO;
    // the final empty value is an optional the JSON does not send.
    const GmailLabelDTO expected{"Label_1",   "Work/Clients", "user", GmailLabelDTO::GmailLabelColor{"#fb4c2f", "#ffffff"},
                                 "labelShow", std::nullopt};
    EXPECT_EQ(labels.labels.at(0), expected);
}

// Streams the JSON into the failure text, because the reported source position is this helper's
// and would not tell which case failed.
template <class Record>
void expectFailure(const char* json) {
    EXPECT_THROW(decodeWireRecord<Record>(json), DecodingError) << json;
}

TEST(GmailWireRecordsTest, AnswersThatBreakTheRulesFailWhole) {
    // Required keys missing or null.
    expectFailure<GmailLabelsListResponse>(R"({})");
    // The first label is complete and the second lacks its type. The good one must not be returned
    // on its own.
    expectFailure<GmailLabelsListResponse>(R"({"labels": [{"id": "A", "name": "A", "type": "user"},
                                                         {"id": "B", "name": "B"}]})");
    expectFailure<GmailHistoryListResponse>(R"({"history": []})");
    // A change entry without its message breaks the rules even though the list of changes is
    // itself optional.
    expectFailure<GmailHistoryListResponse>(R"({"historyId": "1", "history": [{"messagesAdded": [{}]}]})");
    expectFailure<GmailMessageDTO>(R"({"id": null, "threadId": "t"})");
    expectFailure<GmailSendAsListResponse>(R"({"other": []})");
    expectFailure<RawResponse>(R"({"id": "m1"})");
    expectFailure<GmailDraftWriteResponse>(R"({"id": "d1", "message": {"id": "m1"}})");
    // Wrong kinds.
    expectFailure<GmailMessageDTO>(R"({"id": "m", "threadId": "t", "internalDate": 1700000000000})");
    // A number in quotes is not converted: "12" is a string, so it fails where an integer size is
    // expected.
    expectFailure<GmailMessageDTO>(R"({"id": "m", "threadId": "t", "payload": {"body": {"size": "12"}}})");
    // Null is accepted as the value of an optional key, but not as an element of a list of
    // strings.
    expectFailure<GmailMessageDTO>(R"({"id": "m", "threadId": "t", "labelIds": ["A", null]})");
    // A fraction must fail rather than be cut down to 1.
    expectFailure<GmailProfile>(R"({"emailAddress": "a", "messagesTotal": 1.5, "threadsTotal": 1, "historyId": "1"})");
    // The reverse of the quoted number: historyId is text on the wire, so a bare 1 is refused.
    expectFailure<GmailProfile>(R"({"emailAddress": "a", "messagesTotal": 1, "threadsTotal": 1, "historyId": 1})");
    expectFailure<GmailSendAsListResponse>(R"({"sendAs": [{"sendAsEmail": "a", "isPrimary": "true"}]})");
    expectFailure<GmailProfile>(R"([])");
    // Not JSON at all.
    expectFailure<GmailProfile>("");
    // A proxy or gateway may answer with a page instead of JSON; the parse failure must surface as
    // the same DecodingError as a broken rule.
    expectFailure<GmailProfile>("<html>502 Bad Gateway</html>");
    expectFailure<GmailProfile>(R"({"emailAddress": "a")");
}

TEST(GmailWireRecordsTest, FailureSaysWhereItBroke) {
    try {
        // List positions in the path count from zero: the second label lacks its type, which gives
        // labels[1].type.
        decodeWireRecord<GmailLabelsListResponse>(R"({"labels": [{"id": "A", "name": "A", "type": "user"},
                                                                 {"id": "B", "name": "B"}]})");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_STREQ(error.what(), "key not found at labels[1].type");
    }
}

}  // namespace
}  // namespace nalvo::gmail
