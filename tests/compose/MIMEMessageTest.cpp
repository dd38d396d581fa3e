/*
 * Tests the builder that turns an outgoing message into raw MIME text: its headers, multipart
 * layouts, transfer encodings, boundaries, file errors and size estimate. Fixed boundary ids make
 * whole messages comparable byte for byte. Many results are also read back, once by the project's
 * decoder over a simple split and once through GMime, so that a layout has to suit an independent
 * reader as well. Attachments and images are real files in the fixture's temporary directory,
 * because the builder reads their bytes from disk.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "RawMIMEParts.h"
#include "compose/MIMEMessage.h"
#include "base/Base64.h"
#include "gmail/HeaderWords.h"
#include "gmail/MIMEPayloadDecoder.h"
#include "model/MailAddress.h"
#include "render/MessageSource.h"
#include "support/GmailMessageShape.h"
#include "support/TempDir.h"

using namespace nalvo;
using namespace nalvo::compose;

namespace {

// Boundary ids 1, 2, 3... so whole messages can be compared.
BoundaryIDSource counter() {
    // The count lives behind a shared pointer, so copies of the returned function go on with one
    // sequence instead of each restarting at 1. A new call of counter() starts again from 1.
    auto next = std::make_shared<int>(0);
    return [next] {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d", ++*next);
        return std::string(id);
    };
}
// The innermost container draws its id first. A mixed message around a related one around an
// alternative therefore uses id 1 for the alternative, 2 for the related and 3 for the mixed part.
const std::string kID1 = "00000000-0000-0000-0000-000000000001";
const std::string kID2 = "00000000-0000-0000-0000-000000000002";
const std::string kID3 = "00000000-0000-0000-0000-000000000003";

// Puts CR LF between the parts but not after the last. A final empty part is how the callers ask
// for a closing line break.
std::string lines(std::initializer_list<std::string> parts) {
    std::string out;
    bool first = true;
    for (const auto& part : parts) {
        if (!first) out += "\r\n";
        first = false;
        out += part;
    }
    return out;
}

// The wrapper expected around an HTML fragment. Its line ends are plain LF, as the builder does
// not convert those inside a body.
std::string document(const std::string& body) {
    return "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"></head>\n<body>" + body + "</body>\n</html>";
}

struct Decoded {
    std::optional<std::string> plain;
    std::optional<std::string> html;
    std::vector<model::ParsedAttachmentInfo> attachments;
};

Decoded decodeParts(const gmail::GmailMessagePart& top) {
    Decoded out;
    gmail::collectMessageBodies(&top, out.plain, out.html);
    gmail::collectAttachments(&top, out.attachments);
    return out;
}

// Read back by the project's own decoder over a plain split of the text.
Decoded decodeOwn(const std::string& raw) { return decodeParts(test::rawMessageParts(raw)); }

// Read back by GMime, presented as Gmail presents a message, then by the project's decoder.
Decoded decodeGMime(const std::string& raw, test::GmailMessageShape* shapeOut = nullptr) {
    auto shape = test::shapeGmailMessage(raw, SIZE_MAX, "a");
    // The payload is wrapped in the smallest record with ids and passed through JSON text, so the
    // Gmail wire decoding is exercised too. It is copied here, which is why shape can be moved out
    // to the caller afterwards.
    nlohmann::json message = {{"id", "m"}, {"threadId", "t"}, {"payload", shape.payload}};
    const auto dto = gmail::decodeWireRecord<gmail::GmailMessageDTO>(message.dump());
    if (shapeOut) *shapeOut = std::move(shape);
    return decodeParts(*dto.payload);
}

std::vector<std::string> headerNames(const std::string& raw) {
    // Cuts at the first blank line, so headers of inner parts are not counted as message headers.
    const std::string head = render::normalizeLineEnds(raw.substr(0, raw.find("\r\n\r\n")));
    std::vector<std::string> names;
    for (const auto& header : render::MessageSource::parseHeaders(head)) names.push_back(header.name);
    return names;
}

// Encoded words decoded one by one, the white space between them dropped.
std::string joinedWords(const std::string& value) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t word = value.find("=?UTF-8?B?", at);
        std::string between = value.substr(at, word == std::string::npos ? std::string::npos : word - at);
        if (word == std::string::npos || between.find_first_not_of(' ') != std::string::npos || at == 0) out += between;
        if (word == std::string::npos) return out;
        const std::size_t end = value.find("?=", word + 10);
        // 10 is the length of the "=?UTF-8?B?" opening; the "?=" that closes the word is skipped
        // below.
        std::string base64 = value.substr(word + 10, end - word - 10);
        // Encoded words use the standard base64 alphabet, while the decoder at hand expects the
        // URL one, so the two differing characters are swapped first.
        for (char& c : base64) c = c == '+' ? '-' : c == '/' ? '_' : c;
        out += decodeBase64URL(base64).value_or("<bad>");
        at = end + 2;
    }
}

std::string bytesOf(const std::optional<std::vector<std::uint8_t>>& data) {
    // A marker text keeps missing data apart from data that is present but empty.
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

class MIMEMessageTest : public ::testing::Test {
protected:
    test::TempDir dir;

    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        // Returns a file URL without percent escapes, so the names passed in should not need any.
        return "file://" + path.string();
    }
    model::ComposeAttachment attach(const std::string& name, const std::string& type, const std::string& bytes) {
        // The name serves both as the file on disk and as the attachment's display name. A test
        // may change the display name later, and the builder will still find the file by its URL.
        return {UUID::random(), write(name, bytes), name, type, static_cast<std::int64_t>(bytes.size())};
    }
    static OutgoingMessage basic() {
        OutgoingMessage m;
        m.from = "Ann <ann@x.example>";
        m.to = {"bob@x.example"};
        m.subject = "Hi";
        // The lone LF is deliberate test data: the expected messages show it coming out unchanged.
        m.plainText = "Hello\nBob";
        return m;
    }
};

}  // namespace

TEST_F(MIMEMessageTest, SinglePartPlainText) {
    OutgoingMessage m = basic();
    const std::string header = lines({"From: Ann <ann@x.example>", "To: bob@x.example", "Subject: Hi", "MIME-Version: 1.0",
                                      "Content-Type: text/plain; charset=UTF-8"});
    // Pure ASCII is labelled 7bit; the last check in this test has umlauts and gets 8bit. The
    // reply headers go between Content-Type and the transfer encoding, hence the header text that
    // stops before it.
    EXPECT_EQ(buildMIMEMessage(m, {}, counter()), header + "\r\nContent-Transfer-Encoding: 7bit\r\n\r\nHello\nBob");

    m.inReplyTo = "<m2@x>";
    m.references = "<m1@x> <m2@x>";
    EXPECT_EQ(buildMIMEMessage(m, {}, counter()),
              header + "\r\nIn-Reply-To: <m2@x>\r\nReferences: <m1@x> <m2@x>\r\nContent-Transfer-Encoding: 7bit\r\n\r\nHello\nBob");

    // Empty reply values must leave their headers out, not write them with nothing after the
    // colon.
    m.inReplyTo = "";
    m.references = "";
    m.plainText = "Gr\u00fc\u00dfe";
    m.isRich = true;  // rich without HTML is plain text
    EXPECT_EQ(buildMIMEMessage(m, {}, counter()), header + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\nGr\u00fc\u00dfe");
}

TEST_F(MIMEMessageTest, HeaderOrderAndEmptyTo) {
    OutgoingMessage m = basic();
    m.to = {};
    m.cc = {"c@x.example", "Dee <d@x.example>"};
    m.bcc = {"e@x.example"};
    const std::string raw = buildMIMEMessage(m, {}, counter());
    EXPECT_EQ(headerNames(raw), (std::vector<std::string>{"From", "To", "Cc", "Bcc", "Subject", "MIME-Version",
                                                           "Content-Type", "Content-Transfer-Encoding"}));
    // To is written even without recipients, while Cc and Bcc appear only when filled. That is
    // why, once Cc is cleared, Bcc moves to index 2, right after From and To.
    EXPECT_NE(raw.find("\r\nTo: \r\nCc: c@x.example, Dee <d@x.example>\r\nBcc: e@x.example\r\n"), std::string::npos);
    m.cc = {};
    EXPECT_EQ(headerNames(buildMIMEMessage(m, {}, counter()))[2], "Bcc");
}

TEST_F(MIMEMessageTest, FiveMultipartLayoutsByteForByte) {
    const auto file = attach("a.pdf", "application/pdf", "abc");
    const std::string image = write("dot.png", "\x89PNG");
    const std::vector<InlineImagePart> inlineParts = {{"img1@nalvo", image, "image/png", "dot.png"}};
    // The builder hands over the HTML and gets back the images it refers to. Only HTML naming the
    // cid yields one, which decides between the related and the plain alternative layouts.
    const auto lookup = [&](std::string_view html) {
        return html.find("cid:img1@nalvo") != std::string_view::npos ? inlineParts : std::vector<InlineImagePart>{};
    };
    const std::string from = "From: Ann <ann@x.example>\r\nTo: bob@x.example\r\nSubject: Hi\r\nMIME-Version: 1.0\r\n";
    // Plain text comes before HTML because readers of multipart/alternative prefer the last form
    // they can show. The final empty entry ends the closing boundary line with CR LF.
    auto alternatives = [](const std::string& boundary, const std::string& html) {
        return lines({"--" + boundary, "Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: 7bit", "",
                      "Hello\nBob", "--" + boundary, "Content-Type: text/html; charset=UTF-8",
                      "Content-Transfer-Encoding: 7bit", "", document(html), "--" + boundary + "--", ""});
    };
    // Has no line break after the data; the CR LF before the next boundary is added by the
    // enclosing call of lines().
    auto attachmentPart = [](const std::string& boundary) {
        return lines({"--" + boundary, "Content-Type: application/pdf; name=\"a.pdf\"",
                      "Content-Disposition: attachment; filename=\"a.pdf\"", "Content-Transfer-Encoding: base64", "",
                      "YWJj"});
    };
    // The nested block already ends in CR LF and lines() adds another, so a blank line stands
    // before the next boundary. The image follows the alternative, and its four bytes 89 50 4E 47
    // become "iVBORw==".
    auto relatedLines = [&](const std::string& related, const std::string& alternative, const std::string& html) {
        return lines({"--" + related, "Content-Type: multipart/alternative; boundary=\"" + alternative + "\"", "",
                      alternatives(alternative, html), "--" + related, "Content-Type: image/png; name=\"dot.png\"",
                      "Content-Disposition: inline; filename=\"dot.png\"", "Content-ID: <img1@nalvo>",
                      "Content-Transfer-Encoding: base64", "", "iVBORw==", "--" + related + "--", ""});
    };
    const std::string alt = "nalvo-alt-" + kID1;
    const std::string plainHTML = "<p>Hi</p>";
    const std::string imageHTML = "<p>Hi<img src=\"cid:img1@nalvo\"></p>";

    struct Case {
        const char* layout;
        bool rich;
        std::string html;
        bool withAttachment;
        std::string expected;
    };
    // The plain mixed row still carries HTML with the rich flag off, which shows that the flag
    // decides and the HTML is then ignored. With no inner container there, the mixed boundary
    // takes id 1.
    const Case cases[] = {
        {"alternative", true, plainHTML, false,
         from + "Content-Type: multipart/alternative; boundary=\"" + alt + "\"\r\n\r\n" + alternatives(alt, plainHTML)},
        {"mixed alternative", true, plainHTML, true,
         from + "Content-Type: multipart/mixed; boundary=\"nalvo-mixed-" + kID2 + "\"\r\n\r\n" +
             lines({"--nalvo-mixed-" + kID2, "Content-Type: multipart/alternative; boundary=\"" + alt + "\"", "",
                    alternatives(alt, plainHTML), attachmentPart("nalvo-mixed-" + kID2), "--nalvo-mixed-" + kID2 + "--",
                    ""})},
        {"related", true, imageHTML, false,
         from + "Content-Type: multipart/related; boundary=\"nalvo-rel-" + kID2 + "\"; type=\"multipart/alternative\"\r\n\r\n" +
             relatedLines("nalvo-rel-" + kID2, alt, imageHTML)},
        {"related with attachments", true, imageHTML, true,
         from + "Content-Type: multipart/mixed; boundary=\"nalvo-mixed-" + kID3 + "\"\r\n\r\n" +
             lines({"--nalvo-mixed-" + kID3,
                    "Content-Type: multipart/related; boundary=\"nalvo-rel-" + kID2 + "\"; type=\"multipart/alternative\"",
                    "", relatedLines("nalvo-rel-" + kID2, alt, imageHTML), attachmentPart("nalvo-mixed-" + kID3),
                    "--nalvo-mixed-" + kID3 + "--", ""})},
        {"plain mixed", false, plainHTML, true,
         from + "Content-Type: multipart/mixed; boundary=\"nalvo-" + kID1 + "\"\r\n\r\n" +
             lines({"--nalvo-" + kID1, "Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: 7bit", "",
                    "Hello\nBob", attachmentPart("nalvo-" + kID1), "--nalvo-" + kID1 + "--", ""})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        OutgoingMessage m = basic();
        m.isRich = c.rich;
        m.html = c.html;
        if (c.withAttachment) m.attachments = {file};
        const std::string raw = buildMIMEMessage(m, lookup, counter());
        EXPECT_EQ(raw, c.expected);

        // Both readers must find the same content, so an error shared by the builder and the
        // project's own decoder would not go unnoticed.
        for (const auto& [reader, decoded] : {std::pair{"own decoder", decodeOwn(raw)}, std::pair{"GMime", decodeGMime(raw)}}) {
            SCOPED_TRACE(reader);
            EXPECT_EQ(decoded.plain, "Hello\nBob");
            EXPECT_EQ(decoded.html, c.rich ? std::optional(document(c.html)) : std::nullopt);
            std::vector<std::string> found;
            for (const auto& a : decoded.attachments) {
                found.push_back(a.filename + "|" + a.mimeType + "|" + bytesOf(a.embeddedData) + "|" +
                                a.contentId.value_or(""));
            }
            std::vector<std::string> expected;
            // The image is expected before the attachment because the related part precedes it in
            // the message. Its content id is read back without the angle brackets.
            if (c.html == imageHTML) expected.push_back("dot.png|image/png|\x89PNG|img1@nalvo");
            if (c.withAttachment) expected.push_back("a.pdf|application/pdf|abc|");
            EXPECT_EQ(found, expected);
        }
    }
}

TEST_F(MIMEMessageTest, InlineReferencesWithoutStoredFilesGiveAlternative) {
    OutgoingMessage m = basic();
    m.isRich = true;
    m.html = "<img src=\"cid:missing@nalvo\">";
    // The HTML names an image but the lookup finds none, so no related container is built around
    // nothing.
    const std::string raw = buildMIMEMessage(m, [](std::string_view) { return std::vector<InlineImagePart>{}; }, counter());
    EXPECT_NE(raw.find("Content-Type: multipart/alternative; boundary=\"nalvo-alt-" + kID1 + "\"\r\n"), std::string::npos);
    EXPECT_EQ(raw.find("related"), std::string::npos);
}

TEST_F(MIMEMessageTest, NonASCIITextIsLabelled8bitAndReadBack) {
    OutgoingMessage m = basic();
    m.plainText = "Gr\u00fc\u00dfe \U0001F600";
    m.isRich = true;
    m.html = "<p>plain ascii</p>";
    const std::string raw = buildMIMEMessage(m, {}, counter());
    // The transfer encoding is chosen for each part by itself: the text with umlauts is 8bit,
    // while the ASCII HTML beside it stays 7bit.
    EXPECT_NE(raw.find("charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\nGr\u00fc\u00dfe"), std::string::npos);
    EXPECT_NE(raw.find("text/html; charset=UTF-8\r\nContent-Transfer-Encoding: 7bit\r\n"), std::string::npos);
    EXPECT_EQ(decodeOwn(raw).plain, m.plainText);
    EXPECT_EQ(decodeGMime(raw).plain, m.plainText);
}

TEST_F(MIMEMessageTest, LongNonASCIISubjectBecomesShortEncodedWords) {
    std::string subject;
    // Pieces of 2, 1, 3, 4 and 1 UTF-8 bytes shift the character borders, so a split by a fixed
    // number of bytes would sooner or later cut a character in half.
    const char* pieces[] = {"\u00e4", "b", "\u65e5", "\U0001F600", " "};
    for (int i = 0; i < 300; ++i) subject += pieces[i % 5];
    const std::string name = "J\u00fcrgen M\u00fcller-L\u00fcdenscheidt von und zu Gr\u00f6\u00dfenwahn-\u00dcberma\u00df";
    OutgoingMessage m = basic();
    m.subject = subject;
    m.from = name + " <j@x.example>";
    const std::string raw = buildMIMEMessage(m, {}, counter());
    const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
    std::size_t start = 0;
    int words = 0;
    while (start < head.size()) {
        std::size_t end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(start, end - start);
        for (std::size_t at = line.find("=?UTF-8?B?"); at != std::string::npos; at = line.find("=?UTF-8?B?", at + 1)) {
            const std::size_t close = line.find("?=", at + 10);
            ASSERT_NE(close, std::string::npos);
            // RFC 2047 allows an encoded word 75 characters at most, counting its opening and the
            // closing "?=".
            EXPECT_LE(close + 2 - at, 75u);
            ++words;
        }
        start = end + 2;
    }
    // A loose lower bound that proves the loop saw words at all. The subject has 60 rounds of 11
    // bytes, 660 in total, and a word carries at most 45: 75 less 12 of framing leaves 60 whole
    // base64 characters. That makes at least 15 words.
    EXPECT_GT(words, 6);
    const std::string unfolded = render::normalizeLineEnds(head);
    const auto headers = render::MessageSource::parseHeaders(unfolded);
    EXPECT_EQ(joinedWords(render::MessageSource::headerValue("Subject", headers)), subject);
    EXPECT_EQ(joinedWords(render::MessageSource::headerValue("From", headers)), name + " <j@x.example>");
    test::GmailMessageShape shape;
    // Called for the shape alone; the decoded bodies are not needed here.
    decodeGMime(raw, &shape);
    EXPECT_EQ(shape.subject, subject);
    EXPECT_EQ(encodeHeaderWords("plain ascii stays as it is"), "plain ascii stays as it is");
}

TEST_F(MIMEMessageTest, HostileValuesAddNoHeader) {
    OutgoingMessage m = basic();
    // The line break is in the display name, where it is dropped. Inside the angle brackets the
    // same characters would make the build throw, as a later test shows.
    m.from = "Eve\r\nBcc: victim@x.example <eve@x.example>";
    m.to = {"Bob\nX-Injected: 1 <bob@x.example>", "\"Q\r\nReply-To: q@x.example\" <q@x.example>"};
    m.subject = "Hello\r\nBcc: victim@x.example\r\n\r\nbody";
    m.inReplyTo = "<a@x>\r\nX-Evil: 1";
    m.references = "<a@x>\nX-Evil: 2";
    m.attachments = {attach("ok.txt", "text/plain\r\nX-Type: 1", "data")};
    // Only the display name changes; the URL still leads to ok.txt, so the data can be read.
    m.attachments[0].filename = "a\"b\\c\r\nX-File: 1.txt";
    const std::string raw = buildMIMEMessage(m, {}, counter());
    EXPECT_EQ(headerNames(raw), (std::vector<std::string>{"From", "To", "Subject", "MIME-Version", "Content-Type",
                                                           "In-Reply-To", "References"}));
    // The texts themselves remain inside their values, so the search is for a line that starts
    // with them, not for the words alone.
    EXPECT_EQ(raw.find("\nX-"), std::string::npos);
    EXPECT_EQ(raw.find("\nBcc"), std::string::npos);
    // Line breaks are removed with nothing put in their place, so "Hello" and "Bcc" run together
    // on the one subject line.
    EXPECT_NE(raw.find("Subject: HelloBcc: victim@x.examplebody\r\n"), std::string::npos);
    // In the quoted file name, quote and backslash each gain a backslash. GMime undoes this, and
    // the check on the shape below sees the single characters again.
    EXPECT_NE(raw.find("name=\"a\\\"b\\\\cX-File: 1.txt\"\r\n"), std::string::npos);
    test::GmailMessageShape shape;
    const auto decoded = decodeGMime(raw, &shape);
    ASSERT_EQ(decoded.attachments.size(), 1u);
    EXPECT_EQ(bytesOf(decoded.attachments[0].embeddedData), "data");
    EXPECT_EQ(shape.payload["parts"][1]["filename"], "a\"b\\cX-File: 1.txt");
    EXPECT_EQ(decodeOwn(raw).plain, "Hello\nBob");
}

// Names with RFC 5322 specials stay one mailbox for GMime and for the project's reader,
// in every address header, also when typed as "Name <address>" without quotes.
TEST_F(MIMEMessageTest, DisplayNamesWithSpecialsStayOneMailbox) {
    // Each name holds something address syntax gives a meaning to: a colon and semicolon form a
    // group, a comma separates mailboxes, and quotes, backslashes, brackets and "@" have their own
    // roles.
    const char* names[] = {"Team: evil@attacker.example;", "Smith, J\\", "a\"b\\", "(x) [y] <z@w.example>",
                           "J. Doe", "Zo\u00eb: Boss; x@y.example", "@"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        OutgoingMessage m = basic();
        m.from = model::formatAddress(std::string(name), "me@x.example");
        m.to = {model::formatAddress(std::string(name), "org@x.example"), "b@x.example"};
        // Typed by hand without quoting, unlike From and To, which go through formatAddress. For
        // this form only the address and the single, ungrouped mailbox are checked, not the name.
        m.cc = {std::string(name) + " <cc@x.example>"};
        const std::string raw = buildMIMEMessage(m, {}, counter());
        EXPECT_EQ(test::gmimeAddresses(raw, "From"), (std::vector<test::GMimeAddress>{{name, "me@x.example"}}));
        EXPECT_EQ(test::gmimeAddresses(raw, "To"),
                  (std::vector<test::GMimeAddress>{{name, "org@x.example"}, {"", "b@x.example"}}));
        const auto cc = test::gmimeAddresses(raw, "Cc");
        ASSERT_EQ(cc.size(), 1u);
        EXPECT_EQ(cc[0].address, "cc@x.example");
        EXPECT_FALSE(cc[0].isGroup);

        const auto headers = render::MessageSource::parseHeaders(render::normalizeLineEnds(raw.substr(0, raw.find("\r\n\r\n"))));
        const auto to = model::parseAddressList(gmail::decodeHeaderText(render::MessageSource::headerValue("To", headers)));
        // A mailbox without a name reads as no value in the project's reader, but as an empty
        // string in GMime.
        EXPECT_EQ(to, (std::vector<model::MailAddress>{{name, "org@x.example"}, {std::nullopt, "b@x.example"}}));
    }
}

// An address is written as it is or not at all: dropping a control character would
// join two halves into another address.
TEST_F(MIMEMessageTest, AnAddressWithAControlCharacterIsRefusedNotCleaned) {
    // The length is given because the literal contains a NUL, where the constructor would
    // otherwise stop: 17 characters, the NUL and 13 more make 31.
    const std::string nul("boss@corp.example\0.evil.example", 31);
    for (const std::string& entry : {nul, std::string("boss@corp.example\x1b.evil.example"),
                                      std::string("Boss <boss@corp.example\r\n.evil.example>"),
                                      std::string("a@x.example\xff")}) {
        SCOPED_TRACE(entry);
        // Checked on the encoder and on the whole build, so the refusal is not swallowed on the
        // way up.
        EXPECT_THROW(encodeAddressEntry(entry), AddressHeaderError);
        OutgoingMessage m = basic();
        m.cc = {entry};
        EXPECT_THROW(buildMIMEMessage(m, {}, counter()), AddressHeaderError);
    }
    // A name is only a label: it is cleaned.
    EXPECT_EQ(encodeAddressEntry("Bo\x1b" "b\r\n <bob@x.example>"), "Bob <bob@x.example>");
}

// Every header line fits in 998 octets and, where white space allows, in 78, and reads
// back as written: a To of thousands, long subjects with and without spaces.
TEST_F(MIMEMessageTest, LongHeaderLinesAreFolded) {
    std::vector<std::string> many;
    for (int i = 0; i < 10000; ++i) many.push_back("person" + std::to_string(i) + "@example.org");
    std::string words;
    for (int i = 0; i < 400; ++i) words += "word ";
    words += "end";
    std::string umlauts;
    for (int i = 0; i < 1000; ++i) umlauts += "\u00fc";
    struct Case {
        const char* name;
        std::vector<std::string> to;
        std::string subject;
        std::string header;  // the one to read back
        std::string expected;
    };
    // The 2000 x's and the 1500-letter name have no white space to fold at, and folding inside
    // them would leave a space in the text. They are therefore compared after encoded words have
    // been decoded.
    const Case cases[] = {
        {"ten thousand recipients", many, "Hi", "To", [&] {
             std::string joined;
             for (const auto& address : many) joined += (joined.empty() ? "" : ", ") + address;
             return joined;
         }()},
        {"a subject of words", {"b@x.example"}, words, "Subject", words},
        {"a subject without a space", {"b@x.example"}, std::string(2000, 'x'), "Subject", std::string(2000, 'x')},
        {"a non-ASCII subject", {"b@x.example"}, umlauts, "Subject", umlauts},
        {"a long non-ASCII name", {umlauts + " <u@x.example>", "c@x.example"}, "Hi", "To",
         umlauts + " <u@x.example>, c@x.example"},
        {"a long name without a space", {std::string(1500, 'n') + " <n@x.example>"}, "Hi", "To",
         std::string(1500, 'n') + " <n@x.example>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutgoingMessage m = basic();
        m.to = c.to;
        m.subject = c.subject;
        const std::string raw = buildMIMEMessage(m, {}, counter());
        const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
        std::size_t longest = 0;
        for (std::size_t start = 0; start <= head.size();) {
            std::size_t end = head.find("\r\n", start);
            if (end == std::string::npos) end = head.size();
            longest = std::max(longest, end - start);
            // Looks for a folded line made of white space only, which some readers take for the
            // end of the headers.
            EXPECT_FALSE(end > start && head.find_first_not_of(" \t", start) >= end) << "a blank line";
            start = end + 2;
        }
        // The six cases are all held to 78, not just to the hard limit of 998. The length leaves
        // out the CR LF.
        EXPECT_LE(longest, 78u);
        const auto headers = render::MessageSource::parseHeaders(render::normalizeLineEnds(head));
        EXPECT_EQ(gmail::decodeHeaderText(render::MessageSource::headerValue(c.header, headers)), c.expected);
        test::GmailMessageShape shape;
        decodeGMime(raw, &shape);
        if (c.header == "Subject") {
            EXPECT_EQ(shape.subject, c.expected);
        }
    }
    // GMime reads the folded list as the ten thousand mailboxes.
    OutgoingMessage m = basic();
    m.to = many;
    EXPECT_EQ(test::gmimeAddresses(buildMIMEMessage(m, {}, counter()), "To").size(), many.size());
}

TEST_F(MIMEMessageTest, UnreadableAttachmentFailsTheBuild) {
    OutgoingMessage m = basic();
    m.attachments = {attach("a.txt", "text/plain", "abc"), attach("gone.pdf", "application/pdf", "x")};
    // Removed after attaching, so the attachment looks valid and fails only when the builder opens
    // the file.
    std::filesystem::remove(dir / "gone.pdf");
    try {
        buildMIMEMessage(m, {}, counter());
        FAIL() << "built without the file";
    } catch (const AttachmentReadError& error) {
        EXPECT_EQ(error.filename(), "gone.pdf");
        EXPECT_EQ(error.path(), (dir / "gone.pdf").string());
        EXPECT_NE(std::string(error.what()).find("The file \"gone.pdf\" could not be read ("), std::string::npos);
    }
    m.attachments = {};
    m.isRich = true;
    m.html = "<img src=\"cid:x\">";
    // Calls the related builder directly with its image list, so no lookup stands between the
    // missing file and the error.
    EXPECT_THROW(buildRelatedMIMEMessage(m, {{"x", (dir / "none.png").string(), "image/png", "none.png"}}, counter()),
                 AttachmentReadError);
    m.attachments = {{UUID::random(), "file://" + dir.path().string(), "folder", "x/y", 0}};
    EXPECT_THROW(mimeAttachmentLines("b", m.attachments), AttachmentReadError);
    // An inline image is only ever a regular file of the store: links and folders are refused.
    m.attachments = {};
    std::ofstream(dir / "secret.txt") << "secret";
    // The link leads to a file that exists and can be read, so a refusal can only come from its
    // being a link.
    std::filesystem::create_symlink(dir / "secret.txt", dir / "link.png");
    for (const auto& path : {dir / "link.png", dir.path()}) {
        SCOPED_TRACE(path.string());
        EXPECT_THROW(buildRelatedMIMEMessage(m, {{"x", path.string(), "image/png", "x.png"}}, counter()),
                     AttachmentReadError);
    }
}

TEST_F(MIMEMessageTest, AttachmentPartForms) {
    struct Case {
        const char* what;
        std::string type;
        std::string bytes;
        std::vector<std::string> expected;  // after the Content-Disposition line
    };
    std::string big(100, 'x');
    // An embedded message is kept as text when it is valid UTF-8: blank lines and separators at
    // both ends are trimmed and LF becomes CR LF. Bytes that are not UTF-8 fall back to base64, as
    // 61 FF gives "Yf8=". An empty file still yields one empty body line.
    const Case cases[] = {
        {"rfc822 ASCII with LF", "MESSAGE/RFC822", "\n\nSubject: a\n\nbody\n\n",
         {"Content-Transfer-Encoding: 7bit", "", "Subject: a\r\n\r\nbody"}},
        {"rfc822 UTF-8 with CR LF", "message/rfc822", "\r\nSubject: \u00e4\r\n\r\nb\u2028",
         {"Content-Transfer-Encoding: 8bit", "", "Subject: \u00e4\r\n\r\nb"}},
        {"rfc822 not UTF-8", "message/rfc822", "a\xff", {"Content-Transfer-Encoding: base64", "", "Yf8="}},
        {"empty file", "application/octet-stream", "", {"Content-Transfer-Encoding: base64", "", ""}},
        {"base64 at 76 columns", "application/octet-stream", big,
         {"Content-Transfer-Encoding: base64", "", [] {
              // 100 bytes are 33 groups of three and one byte over: 33 times "eHh4" plus "eA==" is
              // 136 characters, wrapped as 76 and 60. The wrapped text is a single entry with the
              // CR LF inside it.
              std::string encoded;
              for (int i = 0; i < 33; ++i) encoded += "eHh4";
              encoded += "eA==";
              return encoded.substr(0, 76) + "\r\n" + encoded.substr(76);
          }()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = mimeAttachmentLines("B", {attach("f.eml", c.type, c.bytes)});
        // The type is recognised whatever its case but written out as given.
        std::vector<std::string> expected = {"--B", "Content-Type: " + c.type + "; name=\"f.eml\"",
                                             "Content-Disposition: attachment; filename=\"f.eml\""};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(MIMEMessageTest, WrapHTMLDocument) {
    struct Case {
        const char* html;
        std::string wrapped;
    };
    // HTML that already opens with a doctype or an html tag, in any case and after white space, is
    // only trimmed. Anything else gets the wrapper, including "<htm>", which merely resembles the
    // tag, and the empty string.
    const Case cases[] = {
        {"<p>x</p>", document("<p>x</p>")},
        {"  <!DocType html><p>x</p>\n", "<!DocType html><p>x</p>"},
        {"\n <HTML><body>x</body></HTML>", "<HTML><body>x</body></HTML>"},
        {"<htm>", document("<htm>")},
        {"", document("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(wrapHTMLDocument(c.html), c.wrapped);
    }
}

TEST_F(MIMEMessageTest, BoundaryFoundInABodyIsDrawnAgain) {
    OutgoingMessage m = basic();
    m.isRich = true;
    m.html = "<p>x</p>";
    // Quotes the closing line of the very boundary that id 1 would give. If it were used, a reader
    // would end the part at the quotation, so the builder has to draw id 2.
    m.plainText = "quoting an old message:\r\n--nalvo-alt-" + kID1 + "--\r\n";
    const std::string raw = buildMIMEMessage(m, {}, counter());
    EXPECT_NE(raw.find("boundary=\"nalvo-alt-" + kID2 + "\""), std::string::npos);
    EXPECT_EQ(decodeOwn(raw).plain, m.plainText);
    EXPECT_EQ(decodeGMime(raw).plain, m.plainText);
}

TEST_F(MIMEMessageTest, RandomBoundariesAreCanonicalUUIDs) {
    OutgoingMessage m = basic();
    m.isRich = true;
    m.html = "<p>x</p>";
    const std::string raw = buildMIMEMessage(m);
    const std::string marker = "boundary=\"nalvo-alt-";
    const std::size_t at = raw.find(marker);
    ASSERT_NE(at, std::string::npos);
    const std::string id = raw.substr(at + marker.size(), 36);
    ASSERT_TRUE(UUID::parse(id));
    // Parsing alone might accept other spellings, so the text is written again and compared to
    // prove the canonical form.
    EXPECT_EQ(UUID::parse(id)->text(), id);
}

TEST(MessageSizeTest, AttachmentsAndInlineImagesCountAlike) {
    const auto attachmentOf = [](std::int64_t size) {
        return model::ComposeAttachment{UUID::random(), "/tmp/a", "a", "x/y", size};
    };
    // The limit is inclusive: 26,214,400 bytes (25 times 1024 times 1024) pass and one more does
    // not.
    EXPECT_FALSE(exceedsGmailSizeLimit(estimatedMessageSize("", "", {attachmentOf(26'214'400)}, 0)));
    EXPECT_TRUE(exceedsGmailSizeLimit(estimatedMessageSize("", "", {attachmentOf(26'214'401)}, 0)));
    EXPECT_FALSE(exceedsGmailSizeLimit(estimatedMessageSize("", "", {}, 26'214'400)));
    // The umlaut counts as two UTF-8 bytes: 2 + 13,107,199 + 13,107,200 is one over the limit.
    // Counted as one character it would just fit.
    EXPECT_TRUE(exceedsGmailSizeLimit(estimatedMessageSize("\u00e4", "", {attachmentOf(13'107'199)}, 13'107'200)));
    // File sizes enter as they are, without the growth base64 brings. The HTML is 3 + 2 + 4 = 9
    // bytes, so the sum is 33.
    EXPECT_EQ(estimatedMessageSize("ab", "<p>\u00e4</p>", {attachmentOf(10), attachmentOf(5)}, 7), 2 + 9 + 15 + 7);
}
