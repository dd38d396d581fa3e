/*
 * Checks how the raw bytes of a mail become a header list, authentication results and a readable
 * view of the source. A record made from raw data keeps the bytes, a text form of them and the
 * headers up to the blank line; the authentication results are then read from those headers. Most
 * cases of the readable view call decodePart directly, with a depth that grows by one for each
 * multipart opened. Malformed transfer encodings are expected to stay visible as written rather
 * than to raise an error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "render/MessageSource.h"

using namespace nalvo::render;
using Header = MessageSource::Header;
using AuthResult = MessageSource::AuthResult;

namespace {

// Gives an empty string for a file that cannot be opened, so a test that expects nothing to be
// found must first check that there was something to read.
std::string readData(const std::string& name) {
    std::ifstream file(std::string(NALVO_TEST_DATA_DIR) + "/render/data/" + name, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

TEST(MessageSourceHeadersTest, Parsing) {
    // A folded line is trimmed and joined with one space. The name ends at the first colon, so the
    // colons in the time stay in the Date value.
    EXPECT_EQ(MessageSource::parseHeaders("Subject: Part one\n\tpart two  \nDate: Tue, 1 Jul 2025 09:15:30 +0200"),
              (std::vector<Header>{{"Subject", "Part one part two"}, {"Date", "Tue, 1 Jul 2025 09:15:30 +0200"}}));
    // A line without a colon is dropped. The blank continuation under A is trimmed to nothing but
    // still brings its joining space, which gives "1 ". The space in front of X-First does not
    // make that line a continuation, since no header comes before it.
    EXPECT_EQ(MessageSource::parseHeaders(" X-First : value \nno colon here\nA: 1\n \t \nB:"),
              (std::vector<Header>{{"X-First", "value"}, {"A", "1 "}, {"B", ""}}));
    EXPECT_EQ(MessageSource::parseHeaders(" continuation first\nX: y"), (std::vector<Header>{{"X", "y"}}));
    // Repeated headers stay separate, in their order and with their own spelling.
    EXPECT_EQ(MessageSource::parseHeaders("X: 1\nx: 2"), (std::vector<Header>{{"X", "1"}, {"x", "2"}}));
}

TEST(MessageSourceHeadersTest, RecordFromRawBytes) {
    // The byte E9 followed by a line end is not valid UTF-8, so it is read as a single-byte é. The
    // raw bytes are kept beside the text, and both keep their CRLF line ends, while the header
    // values contain none.
    const auto source = MessageSource::fromRawData("Subject: Caf\xe9\r\nFrom: a@b\r\n\r\nBody: not a header\r\n");
    EXPECT_EQ(source.rawData, "Subject: Caf\xe9\r\nFrom: a@b\r\n\r\nBody: not a header\r\n");
    EXPECT_EQ(source.rawText, "Subject: Caf\xc3\xa9\r\nFrom: a@b\r\n\r\nBody: not a header\r\n");
    EXPECT_EQ(source.headers, (std::vector<Header>{{"Subject", "Caf\xc3\xa9"}, {"From", "a@b"}}));
    // Lookup ignores letter case. A missing header gives no value from header, but an empty string
    // from headerValue.
    EXPECT_EQ(source.header("FROM"), "a@b");
    EXPECT_EQ(source.header("To"), std::nullopt);
    EXPECT_EQ(MessageSource::headerValue("to", source.headers), "");
}

TEST(MessageSourceAuthResultsTest, Table) {
    struct Case {
        const char* headers;
        std::vector<AuthResult> results;
    };
    // Results are taken from the topmost Authentication-Results header, and only if no Received
    // line stands above it. The first result for a method wins, so dkim=fail stands and the later
    // dkim=pass is passed over. Values are lower-cased and listed as SPF, DKIM, DMARC, whatever
    // order the header has. A method name must stand by itself: nospf and xdkim do not count.
    const Case cases[] = {
        {"Authentication-Results: mx.google.com;\n dkim=fail header.i=@x;\n dkim=pass; SPF=Pass smtp.mailfrom=x;"
         " dmarc=none\nReceived: by 10.0.0.1",
         {{"SPF", "pass"}, {"DKIM", "fail"}, {"DMARC", "none"}}},
        {"Authentication-Results: a; spf=neutral\nAuthentication-Results: b; dkim=pass\nReceived: x",
         {{"SPF", "neutral"}}},
        {"Authentication-Results: mx; auth=none\nReceived: x", {}},
        {"Received: x", {}},
        // Added by the sender below the receiving server's Received line: not trusted.
        {"Received: by mx.google.com\nAuthentication-Results: evil; spf=pass dkim=pass dmarc=pass", {}},
        {"Authentication-Results: mx; nospf=pass xdkim=fail; dkim=neutral", {{"DKIM", "neutral"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        MessageSource source;
        source.headers = MessageSource::parseHeaders(c.headers);
        EXPECT_EQ(source.authResults(), c.results);
    }
}

TEST(MessageSourceAuthResultsTest, RealMessageWithResultsBelowItsReceivedLines) {
    const auto source = MessageSource::fromRawData(readData("outlook-issue358.eml"));
    // Makes sure that the header is present, since a file that was not read would give an empty
    // list too.
    ASSERT_TRUE(source.header("authentication-results"));
    EXPECT_TRUE(source.authResults().empty());
}

TEST(MessageSourceParametersTest, Table) {
    // Inside quotes a semicolon belongs to the value; without quotes it ends the value. Letter
    // case and spaces around the equals sign do not matter, but the name must match as a whole, so
    // x-charset does not pass for charset.
    EXPECT_EQ(MessageSource::headerParameter("boundary", R"x(multipart/mixed; boundary="a b;c")x"), "a b;c");
    EXPECT_EQ(MessageSource::headerParameter("charset", "text/plain; CHARSET = utf-8; format=flowed"), "utf-8");
    EXPECT_EQ(MessageSource::headerParameter("charset", "text/plain; x-charset=latin1"), std::nullopt);
    EXPECT_EQ(MessageSource::headerParameter("charset", "text/plain"), std::nullopt);
}

TEST(MessageSourceQuotedPrintableTest, Table) {
    struct Case {
        const char* encoded;
        const char* decoded;
    };
    // An equals sign stays as it is unless two hex digits or a newline follow. That includes
    // "=\r\n", so soft line breaks are recognised only in text whose line ends are already LF.
    const Case cases[] = {
        {"a=3Db", "a=b"}, {"soft=\nbreak", "softbreak"}, {"=ZZ", "=ZZ"}, {"end=", "end="},
        {"x=4", "x=4"},   {"caf=C3=a9", "caf\xc3\xa9"},  {"", ""},         {"=\r\n", "=\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(MessageSource::decodeQuotedPrintable(c.encoded), c.decoded);
    }
}

TEST(MessageSourceCharsetTest, Table) {
    EXPECT_EQ(MessageSource::decodeText("caf\xe9", std::string("ISO-8859-1")), "caf\xc3\xa9");
    EXPECT_EQ(MessageSource::decodeText("caf\xe9", std::string("latin1")), "caf\xc3\xa9");
    EXPECT_EQ(MessageSource::decodeText("\x80", std::string("windows-1252")), "\xe2\x82\xac");
    // With an unknown charset, no charset, or a declared utf-8 that the bytes do not fit, valid
    // UTF-8 is taken as such and other input is read byte by byte, so E9 becomes é.
    EXPECT_EQ(MessageSource::decodeText("caf\xc3\xa9", std::string("no-such-charset")), "caf\xc3\xa9");
    EXPECT_EQ(MessageSource::decodeText("caf\xe9", std::string("no-such-charset")), "caf\xc3\xa9");
    EXPECT_EQ(MessageSource::decodeText("caf\xe9", std::string("utf-8")), "caf\xc3\xa9");
    EXPECT_EQ(MessageSource::decodeText("caf\xe9", std::nullopt), "caf\xc3\xa9");
    EXPECT_EQ(MessageSource::decodeText("x", std::string("")), "x");
}

TEST(MessageSourceDecodeTest, LeafParts) {
    struct Case {
        const char* entity;
        const char* rendering;
    };
    // Headers are printed as they stand, even a transfer encoding that no longer describes the
    // body shown. Text is decoded, converted from its charset and given LF line ends: Y2Fm and
    // 6Q== make "caf" and the byte E9, then é. Base64 with a stray character or without its
    // padding is left encoded. For the other encoded types a note replaces the body: 12 base64
    // characters make 9 B, whereas the quoted-printable part counts its 7 encoded characters.
    const Case cases[] = {
        {"Subject: plain\n\nJust text\n", "Subject: plain\n\nJust text\n"},
        {"Subject: headers only", "Subject: headers only\n\n"},
        {"Content-Type: text/html; charset=\"ISO-8859-1\"\nContent-Transfer-Encoding: base64\n\nY2Fm\n6Q==\n",
         "Content-Type: text/html; charset=\"ISO-8859-1\"\nContent-Transfer-Encoding: base64\n\ncaf\xc3\xa9"},
        {"Content-Type: text/plain\nContent-Transfer-Encoding: BASE64\n\nbGluZQ0KbmV4dA==",
         "Content-Type: text/plain\nContent-Transfer-Encoding: BASE64\n\nline\nnext"},
        {"Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nbGlu*ZQ==",
         "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nbGlu*ZQ=="},
        {"Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nbGluZQ",
         "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nbGluZQ"},
        {"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\nx=3D1 caf=C3=A9=\n!",
         "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\nx=1 caf\xc3\xa9!"},
        {"Content-Type: application/pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0x\nLjQK",
         "Content-Type: application/pdf\nContent-Transfer-Encoding: base64\n\n[application/pdf, 9 B, not shown]\n"},
        {"Content-Type: application/octet-stream\nContent-Transfer-Encoding: quoted-printable\n\nab=00cd",
         "Content-Type: application/octet-stream\nContent-Transfer-Encoding: quoted-printable\n\n"
         "[application/octet-stream, 7 B, not shown]\n"},
        {"Content-Type: image/png\nContent-Transfer-Encoding: 8bit\n\n\x89PNG",
         "Content-Type: image/png\nContent-Transfer-Encoding: 8bit\n\n\x89PNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entity);
        EXPECT_EQ(MessageSource::decodePart(c.entity, 0), c.rendering);
    }
}

TEST(MessageSourceDecodeTest, MultipartWithPreambleEpilogueAndUnterminatedParts) {
    const std::string message =
        "Content-Type: multipart/mixed; boundary=\"outer\"\n\n"
        "preamble line\n"
        "--outer\n"
        "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\nhello=3D\n"
        "  --outer  \n"
        "Content-Type: multipart/alternative; boundary=inner\n\n"
        "--inner\n"
        "Content-Type: text/plain\n\nunterminated inner part\n"
        "--outer--\n"
        "epilogue text\n";
    // A delimiter line is recognised with spaces around it and printed without them. The outer
    // delimiter also ends the inner multipart, which has no closing delimiter of its own. The
    // preamble is kept, the epilogue is dropped.
    EXPECT_EQ(MessageSource::decodePart(message, 0),
              "Content-Type: multipart/mixed; boundary=\"outer\"\n\n"
              "preamble line\n"
              "--outer\n"
              "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\nhello=\n"
              "--outer\n"
              "Content-Type: multipart/alternative; boundary=inner\n\n"
              "--inner\n"
              "Content-Type: text/plain\n\nunterminated inner part\n"
              "--outer--");
    // Without a closing delimiter the last part still appears.
    EXPECT_EQ(MessageSource::decodeMultipart("--b\nContent-Type: text/plain\n\nlast part", "b", 0),
              "--b\nContent-Type: text/plain\n\nlast part");
}

TEST(MessageSourceDecodeTest, NestingStopsAtTheDepthLimit) {
    // 21 nested multipart levels (0 to 20) around one base64 text part.
    std::string message;
    for (int level = 0; level <= 20; ++level) {
        // The part inside each multipart is the next multipart, so with a start at depth 0 the
        // depth equals the level.
        message += "Content-Type: multipart/mixed; boundary=b" + std::to_string(level) + "\n\n--b" +
                   std::to_string(level) + "\n";
    }
    message += "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\naGk=";
    const std::string rendering = MessageSource::decodePart(message, 0);
    // Levels 0 to 19 open; level 20 is shown as it stands, so its base64 part stays encoded.
    const std::string level20 = "Content-Type: multipart/mixed; boundary=b20\n\n--b20\n"
                                "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\naGk=";
    EXPECT_TRUE(rendering.ends_with(level20)) << rendering;
    // aGk= is base64 for "hi", so a decoded part would show up as these characters.
    EXPECT_EQ(rendering.find("\n\nhi"), std::string::npos);

    std::string shallow = "Content-Type: multipart/mixed; boundary=b19\n\n--b19\n"
                          "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\naGk=";
    // Started at depth 19, this multipart is still opened. Its text part is then at depth 20 and
    // is decoded all the same: the limit applies to opening multiparts, not to single parts.
    EXPECT_TRUE(MessageSource::decodePart(shallow, 19).ends_with("\n\nhi"));
}

TEST(MessageSourceDecodeTest, RealMessages) {
    const auto outlook = MessageSource::fromRawData(readData("outlook-issue358.eml"));
    const std::string decoded = outlook.decodedText();
    EXPECT_NE(decoded.find("<META content=\"text/html; charset=iso-8859-1\" http-equiv=Content-Type>"),
              std::string::npos);
    EXPECT_EQ(decoded.find("\r\n"), std::string::npos);

    const auto related = MessageSource::fromRawData(readData("thunderbird-related-011.eml"));
    const std::string relatedText = related.decodedText();
    // The image is replaced by a note whose size is left open here, while the closing delimiter of
    // the multipart is still printed.
    EXPECT_NE(relatedText.find("\n\n[image/png, "), std::string::npos);
    EXPECT_NE(relatedText.find(", not shown]\n"), std::string::npos);
    EXPECT_NE(relatedText.find("--------------NiQaqvKcGeCafTrVNpipUb0K--"), std::string::npos);
    EXPECT_EQ(relatedText.find("iVBORw0KGgo"), std::string::npos);
}

TEST(MessageSourceDecodeTest, MessageWithoutContentTypeIsItsNormalisedSource) {
    const auto source = MessageSource::fromRawData("Subject: x\r\n\r\nline one\r\nline two\r\n");
    // With no Content-Type there is nothing to decode, and the view differs from the source in its
    // line ends alone.
    EXPECT_EQ(source.decodedText(), "Subject: x\n\nline one\nline two\n");
}

}  // namespace
