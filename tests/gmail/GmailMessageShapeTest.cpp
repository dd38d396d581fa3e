/*
 * Turns raw message text into Gmail's JSON payload shape and checks that this shape reads back
 * correctly through the decoder the mail code uses. Header expectations look at the payload JSON
 * directly. Attachment and body expectations go further: the payload is wrapped as a message,
 * dumped to text, decoded as a wire record and then handed to the MIME functions, so they cover
 * the whole way from message text to result.
 */
#include "support/GmailMessageShape.h"

#include "gmail/GmailWireRecords.h"
#include "gmail/MIMEPayloadDecoder.h"

#include <gtest/gtest.h>

namespace nalvo::test {
namespace {

std::vector<std::string> headerNames(const nlohmann::json& headers) {
    std::vector<std::string> names;
    for (const auto& header : headers)
        names.push_back(header.at("name"));
    return names;
}

// Serialising and parsing again makes the record come from wire text, as a server answer would,
// instead of from the JSON object held in memory.
gmail::GmailMessageDTO asGmailSends(const GmailMessageShape& shape) {
    const nlohmann::json message = {{"id", "m1"}, {"threadId", "t1"}, {"payload", shape.payload}};
    return gmail::decodeWireRecord<gmail::GmailMessageDTO>(message.dump());
}

// Gmail lists every header of a message on its top part, the content headers
// included, in the order they stand in the message.
TEST(GmailMessageShape, TheTopPartKeepsItsContentHeaders) {
    const std::string singleAttachment =
        "From: Ann <ann@example.com>\r\n"
        "Subject: Scan\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: application/pdf; name=\"scan.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"Scan 7.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "X-After: 1\r\n"
        "\r\n"
        "JVBERi0xLjQK\r\n";
    const GmailMessageShape shape = shapeGmailMessage(singleAttachment, 1 << 20, "a");
    EXPECT_EQ(headerNames(shape.payload.at("headers")),
              (std::vector<std::string>{"From", "Subject", "MIME-Version", "Content-Type", "Content-Disposition",
                                        "Content-Transfer-Encoding", "X-After"}));
    EXPECT_EQ(shape.payload.at("headers"), shape.headers);

    // The two names differ on purpose: Content-Type says scan.pdf, Content-Disposition says Scan
    // 7.pdf, and the disposition's filename must win.
    const auto attachments = gmail::listedAttachments(asGmailSends(shape).payload);
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].filename, "Scan 7.pdf");
    EXPECT_EQ(attachments[0].mimeType, "application/pdf");
    EXPECT_EQ(attachments[0].disposition, model::AttachmentDisposition::attachment);

    // In ISO-2022-JP, ESC $ B switches to two-byte characters and ESC ( B back to ASCII, so the
    // six bytes between them become three characters.
    const std::string singleText =
        "Subject: Hi\r\n"
        "Content-Type: text/plain; charset=iso-2022-jp\r\n"
        "\r\n"
        "\x1B$BF|K\\8l\x1B(B\r\n";
    std::optional<std::string> plain;
    std::optional<std::string> html;
    gmail::collectMessageBodies(asGmailSends(shapeGmailMessage(singleText, 1 << 20, "b")).payload, plain, html);
    EXPECT_EQ(plain, "日本語\r\n");

    const std::string multipart =
        "Subject: Two\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
        "\r\n"
        "--b1\r\nContent-Type: text/plain\r\n\r\nx\r\n--b1--\r\n";
    const GmailMessageShape mixed = shapeGmailMessage(multipart, 1 << 20, "c");
    // The inner text part has a Content-Type of its own; it must not show up among the two headers
    // of the top part.
    EXPECT_EQ(headerNames(mixed.payload.at("headers")), (std::vector<std::string>{"Subject", "Content-Type"}));
    EXPECT_EQ(mixed.payload.at("headers")[1].at("value"), "multipart/mixed; boundary=\"b1\"");
}

}  // namespace
}  // namespace nalvo::test
