/*
 * Checks how a message's part tree is turned into a plain body, an HTML body and a list of
 * attachments, and how the header parameters behind file names and dispositions are read. Trees
 * come from stored answers, from the small builders or from a generated mailbox. Two wrappers run
 * the body walk and the attachment walk separately over the same payload, so a test can show that
 * a part lands in one result and not in the other. The later tests call the parameter and naming
 * helpers directly.
 */
#include "gmail/MIMEPayloadDecoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MIMEPayloadFixtures.h"
#include "base/Base64.h"
#include "support/GmailMailboxModel.h"
#include "support/MailboxGenerator.h"

namespace nalvo::gmail {
namespace {

using model::AttachmentDisposition;
using model::ParsedAttachmentInfo;
using namespace nalvo::gmail::testing;

// No value means that no part supplied the body; an empty string means that a part did, with no
// text in it.
struct Bodies {
    std::optional<std::string> plain;
    std::optional<std::string> html;
};

// Both outputs start empty for each call, so nothing found in an earlier payload can carry over.
Bodies bodiesOf(const std::optional<GmailMessagePart>& payload) {
    Bodies bodies;
    collectMessageBodies(payload, bodies.plain, bodies.html);
    return bodies;
}

std::vector<ParsedAttachmentInfo> attachmentsOf(const std::optional<GmailMessagePart>& payload) {
    std::vector<ParsedAttachmentInfo> attachments;
    collectAttachments(payload, attachments);
    return attachments;
}

// Builds an expected attachment for whole-record comparison. Bytes are given only when the answer
// itself carried them; otherwise the id is what identifies the data.
ParsedAttachmentInfo described(std::string id, std::string mimeType, std::string filename, std::int64_t size,
                               std::optional<std::string> contentId, AttachmentDisposition disposition,
                               std::optional<std::vector<std::uint8_t>> bytes = std::nullopt) {
    return ParsedAttachmentInfo{std::move(id),        std::move(mimeType), std::move(filename), size,
                                std::move(contentId), disposition,         std::move(bytes)};
}

TEST(MIMEPayload, DecodesGmailMessageFixtures) {
    // The 16 bytes the inline logo must decode to, matching the size of 16 in its expected record.
    const std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
                                           0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52};
    struct FixtureCase {
        const char* file;
        std::optional<std::string> plain;
        std::optional<std::string> html;
        std::vector<ParsedAttachmentInfo> attachments;
        // How many attachments the user is shown, which can be fewer than were collected: both
        // images in related_inline_images.json are collected, but neither is listed, as each is
        // inline and has a Content-ID.
        std::size_t listedCount;
    };
    const FixtureCase cases[] = {
        {"alternative.json", "Hi Anna,\r\n\r\nthe numbers are attached.\r\n",
         "<div>Hi Anna,</div><div>the numbers are <b>attached</b>.</div>", {}, 0},
        {"mixed_with_pdf.json",
         "Report attached — see page 2.\n",
         "<p>Report attached &mdash; see page 2.</p>",
         {described("ANGjdJ8wQ3report", "application/pdf", "Q3 report.pdf", 48213, std::nullopt,
                    AttachmentDisposition::attachment)},
         1},
        {"related_inline_images.json",
         std::nullopt,
         "<p>Our logo: <img src=\"cid:Logo@Example.COM\"> and photo <img src=\"cid:photo1\"></p>",
         {described("", "image/png", "attachment.png", 16, "logo@example.com", AttachmentDisposition::inline_, png),
          described("ANGjdJphoto", "image/jpeg", "photo.jpg", 204800, "photo1", AttachmentDisposition::inline_)},
         0},
        {"nested_forward.json",
         "See the forwarded message below.\n",
         "<p>Original <i>text</i>.</p>",
         {described("ANGjdJcsv", "text/csv", "figures.csv", 900, std::nullopt, AttachmentDisposition::attachment)},
         1},
        // Bodies that are not UTF-8 are read in their declared charset.
        {"legacy_charsets.json", "Grüße aus Köln", "Preis: 5 € – fällig", {}, 0},
        // Bytes that fit no declared charset are still shown, as ISO-8859-1.
        {"undecodable_bodies.json", "caf\u00C3 \u00FF end", "\u0082\u00A0\u0081 \u00FD", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const GmailMessageDTO message = loadMessageFixture(c.file);
        const Bodies bodies = bodiesOf(message.payload);
        EXPECT_EQ(bodies.plain, c.plain);
        EXPECT_EQ(bodies.html, c.html);
        EXPECT_EQ(attachmentsOf(message.payload), c.attachments);
        EXPECT_EQ(listedAttachments(message.payload).size(), c.listedCount);
    }
}

// A part that fails to decode does not use up its type, so the search goes on to the next one.
// After a success, later parts of that type are ignored. The type compares case-sensitively here,
// so Text/Plain never supplies a body.
TEST(MIMEPayload, FirstDecodablePartOfEachTypeWins) {
    // The first plain part has data that is no base64url: the second fills the result.
    GmailMessagePart broken = leaf("text/plain", "");
    // The line break is outside the base64url alphabet, so decoding fails instead of skipping it.
    broken.body->data = "SGVs\nbG8";
    const auto payload = multipart("multipart/alternative",
                                   {broken, leaf("text/plain", "second"), leaf("text/plain", "third"),
                                    leaf("Text/Plain", "capitals are no body"), leaf("text/html", "")});
    const Bodies bodies = bodiesOf(payload);
    EXPECT_EQ(bodies.plain, "second");
    EXPECT_EQ(bodies.html, "") << "empty data counts as found";

    // Only the capitalised type: no plain body at all.
    EXPECT_EQ(bodiesOf(multipart("multipart/mixed", {leaf("Text/Plain", "x")})).plain, std::nullopt);
}

// Padding is optional, but white space is refused. The text is base64url, so the minus in the
// third input stands where plain base64 has a plus. Unlike an unreadable input, an empty one
// decodes to an empty string.
TEST(MIMEPayload, ReadsBodyData) {
    EXPECT_EQ(decodeGmailBodyData("SGVsbG8"), "Hello");
    EXPECT_EQ(decodeGmailBodyData("SGVsbG8="), "Hello");
    EXPECT_EQ(decodeGmailBodyData("4pyTIMOgIGxhIG1vZGU-Pw"), "✓ à la mode>?");
    EXPECT_EQ(decodeGmailBodyData(""), "");
    EXPECT_EQ(decodeGmailBodyData("SGVs\nbG8"), std::nullopt);
    EXPECT_EQ(decodeGmailBodyData("SGVs bG8"), std::nullopt);
    // Four characters make three bytes, and the fifth holds only 6 bits, too few for another byte.
    EXPECT_EQ(decodeGmailBodyData("SGVsb"), std::nullopt) << "length leaves a remainder of 1";
    EXPECT_EQ(decodeGmailBodyData(encodeBase64URL("caf\xE9"), "iso-8859-1"), "café");
    EXPECT_EQ(decodeGmailBodyData(encodeBase64URL("caf\xE9")), "café") << "no charset: ISO-8859-1";
}

// A declared charset other than UTF-8 and US-ASCII decides, even for bytes that
// happen to be valid UTF-8; otherwise UTF-8, then ISO-8859-1. Nothing is dropped.
TEST(MIMEPayload, TextIsReadInItsDeclaredCharset) {
    // Rows with NUL bytes give std::string an explicit length, because the constructor would
    // otherwise stop at the first NUL. In the byte order mark row, FE FF says big-endian and is
    // dropped, leaving 00 4F 00 4B, "OK". In the Latin-1 row, C3 A9 would be é in UTF-8, but the
    // declared charset wins and gives two characters.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string> charset;
        std::string text;
    } cases[] = {
        {"utf-16le that is also valid UTF-8", std::string("T\0e\0s\0t\0", 8), "utf-16le", "Test"},
        {"utf-16le beyond ASCII", std::string("G\0r\0\xFC\0\xDF\0e\0", 10), "UTF-16LE", "Grüße"},
        {"utf-16 with a byte order mark", std::string("\xFE\xFF\0O\0K", 6), "utf-16", "OK"},
        {"ISO-2022-JP escapes are valid ASCII", "\x1B$BF|K\\8l\x1B(B", "iso-2022-jp", "日本語"},
        {"ISO-2022-JP quoted", "\x1B$BF|K\\8l\x1B(B", "\"ISO-2022-JP\"", "日本語"},
        {"Latin-1 declared wins over valid UTF-8", "\xC3\xA9", "iso-8859-1", "Ã©"},
        {"windows-1252", "5 \x80", "windows-1252", "5 €"},
        {"UTF-8 declared", "caf\xC3\xA9", "utf-8", "café"},
        {"UTF-8 declared but Latin-1 bytes", "caf\xE9", "UTF-8", "café"},
        {"US-ASCII declared but UTF-8 bytes", "caf\xC3\xA9", "us-ascii", "café"},
        {"unknown charset, UTF-8 bytes", "caf\xC3\xA9", "x-unknown", "café"},
        {"unknown charset, Latin-1 bytes", "caf\xE9", "x-unknown", "café"},
        {"empty charset", "caf\xC3\xA9", "", "café"},
        {"bytes invalid in the declared charset", "\xFF", "iso-2022-jp", "ÿ"},
        {"no charset, UTF-8", "caf\xC3\xA9", std::nullopt, "café"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = encodeBase64URL(c.bytes);
        // The decoder is given the bare charset name here, so the quoted row has to lose its
        // quotes first. The walk below gets the header with the quotes still on.
        const std::optional<std::string> charset =
            c.charset ? std::optional<std::string>(unquoteParameterValue(*c.charset)) : std::nullopt;
        EXPECT_EQ(decodeGmailBodyData(data, charset), c.text);

        // The walk reads the charset from the part's Content-Type header.
        const std::string contentType = c.charset ? "text/plain; charset=" + *c.charset : "text/plain";
        // The same bytes take both routes, the direct call and the walk, and must give the same
        // text. contentType is a named string because headers() receives only a pointer into it.
        const auto payload =
            multipart("multipart/alternative", {leaf("text/plain", c.bytes, headers({{"Content-Type", contentType.c_str()}}))});
        EXPECT_EQ(bodiesOf(payload).plain, c.text);
    }
}

// The generated mailbox's ISO-2022-JP messages: every text part reads as Japanese,
// with no escape sequence left.
TEST(MIMEPayload, GeneratedISO2022JPMessagesReadAsJapanese) {
    // The fixed seed keeps the mailbox the same from run to run. Each chosen message goes from the
    // model through JSON text and the wire decoder, so the parts have the form a real answer would
    // have.
    test::GmailMailboxModel model;
    test::MailboxGeneratorOptions options;
    options.messageCount = 300;
    const auto mailbox = test::MailboxGenerator(42).populate(model, options);
    std::size_t textParts = 0;
    for (const auto& id : mailbox.messageIds) {
        // The raw message shows the charset directly, so messages are picked without relying on
        // the code under test.
        if (model.rawOf(id)->find("charset=iso-2022-jp") == std::string::npos)
            continue;
        const auto json = model.messageJSON(id, test::GmailMessageFormat::full);
        const auto message = decodeWireRecord<GmailMessageDTO>(json->dump());
        Bodies bodies = bodiesOf(message.payload);
        for (const auto* body : {&bodies.plain, &bodies.html}) {
            // A message may have only one of the two bodies, and a missing one is not counted.
            if (!*body)
                continue;
            ++textParts;
            SCOPED_TRACE(id);
            // ISO-2022-JP switches character sets with escape sequences. An ESC left in the text
            // means the bytes were taken for ASCII or UTF-8, in which they are valid too.
            EXPECT_EQ((*body)->find('\x1B'), std::string::npos);
            EXPECT_NE((*body)->find("\u3002"), std::string::npos) << **body;  // the ideographic full stop
        }
    }
    // Without this count the test would pass even if no message matched the charset.
    EXPECT_GT(textParts, 50u);
}

// An attachment id alone decides: such a part is an attachment whatever its type, and its children
// are not visited. The name comes from the disposition's filename, then from the type's name
// parameter, and last from the type itself, so text/plain without headers gives
// "attachment.plain".
TEST(MIMEPayload, AttachmentPartsAreNotDescendedIntoAndNamedFromTheirHeaders) {
    // A text part behind an attachment id is an attachment, not a body.
    GmailMessagePart notes = attachmentLeaf("text/plain", "ANG1", 120,
                                            headers({{"Content-Type", "text/plain; NAME=\"notes.txt\""}}));
    // The child is a valid HTML body, so the check below that html is empty would fail if the walk
    // went into this part.
    notes.parts = std::vector<GmailMessagePart>{leaf("text/html", "<p>hidden</p>")};
    const auto payload = multipart(
        "multipart/mixed",
        {notes, attachmentLeaf("text/plain", "ANG2", 5), attachmentLeaf(std::nullopt, "ANG3", 7),
         attachmentLeaf("image/png", "ANG4", 9,
                        headers({{"Content-Type", "image/png; name=b.png"},
                                 {"Content-Disposition", "attachment; filename=\"inline.png\""}})),
         attachmentLeaf("image/png", "ANG5", 9, headers({{"Content-Disposition", "attachment; filename="}}))});
    const Bodies bodies = bodiesOf(payload);
    EXPECT_EQ(bodies.plain, std::nullopt);
    EXPECT_EQ(bodies.html, std::nullopt);
    const auto attachments = attachmentsOf(payload);
    ASSERT_EQ(attachments.size(), 5u);
    EXPECT_EQ(attachments[0].filename, "notes.txt");
    EXPECT_EQ(attachments[0].disposition, AttachmentDisposition::attachment) << "no Content-Disposition";
    EXPECT_EQ(attachments[1].filename, "attachment.plain");
    // A missing type becomes the general binary type, which then also supplies the made-up name.
    EXPECT_EQ(attachments[2].mimeType, "application/octet-stream");
    EXPECT_EQ(attachments[2].filename, "attachment.octet-stream");
    EXPECT_EQ(attachments[3].filename, "inline.png") << "filename beats name; 'inline' in it does not matter";
    EXPECT_EQ(attachments[3].disposition, AttachmentDisposition::attachment);
    EXPECT_EQ(attachments[4].filename, "attachment.png") << "an empty filename parameter is skipped";
}

// Three leaves with bytes and no attachment id: the calendar has neither header, the second has a
// Content-ID, and the third has an empty disposition followed by a filled one. Only the second
// counts as an attachment.
TEST(MIMEPayload, PartsWithBytesNeedADispositionOrContentIDToBeAttachments) {
    // A calendar part with bytes but neither header is no attachment; its children are visited.
    GmailMessagePart calendar = leaf("text/calendar", "BEGIN:VCALENDAR");
    calendar.parts = std::vector<GmailMessagePart>{leaf("text/plain", "inside the calendar part")};
    GmailMessagePart withId = leaf("image/gif", "GIF89a", headers({{"Content-ID", "<a@b>"}}));
    GmailMessagePart emptyDisposition =
        leaf("image/gif", "GIF89a", headers({{"Content-Disposition", ""}, {"Content-Disposition", "attachment"}}));
    const auto payload = multipart("multipart/mixed", {calendar, withId, emptyDisposition});

    EXPECT_EQ(bodiesOf(payload).plain, "inside the calendar part");
    const auto attachments = attachmentsOf(payload);
    ASSERT_EQ(attachments.size(), 1u) << "only the first of two headers counts, even when empty";
    EXPECT_EQ(attachments[0].contentId, "a@b");
    EXPECT_EQ(attachments[0].disposition, AttachmentDisposition::attachment);
    // The size is that of the decoded bytes: "GIF89a" has 6.
    EXPECT_EQ(attachments[0].size, 6);
    EXPECT_EQ(attachments[0].gmailAttachmentId, "");
    // Without a disposition it is an attachment, so the user sees it listed.
    EXPECT_EQ(listedAttachments(payload).size(), 1u);
}

// The limit is inclusive: a leaf wrapped kMaxPartDepth times is still reached, and one more level
// hides it from both walks. Parts beyond the limit are left out without an error.
TEST(MIMEPayload, WalksStopAtTheDepthLimit) {
    // Wraps the leaf from the inside out, once per level, so the payload itself is at depth 0 and
    // the leaf at the given depth. Moving the part into its parent avoids copying the whole
    // subtree at each level.
    auto nestedTo = [](int depth, GmailMessagePart innermost) {
        GmailMessagePart part = std::move(innermost);
        for (int level = 0; level < depth; ++level) {
            GmailMessagePart parent = multipart("multipart/mixed", {});
            parent.parts->push_back(std::move(part));
            part = std::move(parent);
        }
        return std::optional<GmailMessagePart>(std::move(part));
    };
    const GmailMessagePart image = leaf("image/png", "png", headers({{"Content-Disposition", "attachment"}}));
    EXPECT_EQ(bodiesOf(nestedTo(kMaxPartDepth, leaf("text/plain", "deep"))).plain, "deep");
    EXPECT_EQ(attachmentsOf(nestedTo(kMaxPartDepth, image)).size(), 1u);
    EXPECT_EQ(bodiesOf(nestedTo(kMaxPartDepth + 1, leaf("text/plain", "too deep"))).plain, std::nullopt);
    EXPECT_EQ(attachmentsOf(nestedTo(kMaxPartDepth + 1, image)).size(), 0u);
    // A hostile depth ends the walk quietly instead of exhausting the stack.
    EXPECT_EQ(bodiesOf(nestedTo(2000, leaf("text/plain", "x"))).plain, std::nullopt);
}

TEST(MIMEPayload, ReadsHeaderParameters) {
    // The value is the whole header, with no value for an absent header; expected has none when
    // the parameter must not be found.
    struct ParameterCase {
        const char* name;
        const char* parameter;
        std::optional<std::string> value;
        std::optional<std::string> expected;
    };
    // The header is split at every semicolon before quotes are looked at: name="a;b" becomes the
    // pieces name="a and b", and the stray quote stays in the result. An empty value is passed
    // over in favour of a later one, but a lone quote counts as a value and ends up empty.
    const ParameterCase cases[] = {
        {"quoted", "filename", "attachment; filename=\"a b.pdf\"", "a b.pdf"},
        {"single quotes", "name", "text/csv; name='x.csv'", "x.csv"},
        {"key in any case", "filename", "attachment; FileName=a.pdf", "a.pdf"},
        {"spaces around", "filename", "attachment;   filename = a.pdf  ", "a.pdf"},
        {"RFC 2231 form is not read", "filename", "attachment; filename*=UTF-8''a.pdf", std::nullopt},
        {"main value is skipped", "attachment", "attachment", std::nullopt},
        {"absent header", "filename", std::nullopt, std::nullopt},
        {"leading equals signs dropped", "name", "x; ==name=v", "v"},
        {"value keeps further equals", "name", "x; name=a=b", "a=b"},
        {"first match wins", "name", "x; name=one; name=two", "one"},
        {"semicolon inside quotes still splits", "name", "x; name=\"a;b\"", "\"a"},
        {"empty value skipped", "name", "x; name=; name=two", "two"},
        {"lone quote becomes empty", "name", "x; name=\"", ""},
        {"empty pieces dropped", "charset", ";;text/plain;;charset=utf-8", "utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(headerParameter(c.parameter, c.value), c.expected);
    }
}

// Unlike the plain parameter lookup above, this one respects quotes, so "a;b.pdf" stays whole, and
// it understands the RFC 2231 forms.
TEST(MIMEPayload, ReadsFileNamesAsMailProgramsSendThem) {
    struct NameCase {
        const char* name;
        std::string value;
        std::optional<std::string> expected;
    };
    // In the extended form, charset and language stand before the two apostrophes and the rest is
    // percent-encoded: %C3%9C in UTF-8 and %DC in ISO-8859-1 are both Ü. Numbered pieces are
    // joined by number, not by position. Only pieces whose key ends in a star are percent-decoded,
    // so the plain last piece brings its own blank: "Übersicht des" plus " Jahres.pdf".
    const NameCase cases[] = {
        {"plain", "attachment; filename=\"report.pdf\"", "report.pdf"},
        {"RFC 2231, UTF-8", "attachment; filename*=UTF-8''%C3%9Cbersicht.pdf", "Übersicht.pdf"},
        {"RFC 2231 with a language", "attachment; filename*=utf-8'de'%C3%9Cbersicht.pdf", "Übersicht.pdf"},
        {"RFC 2231 in Latin-1", "attachment; filename*=ISO-8859-1''%DCbersicht.pdf", "Übersicht.pdf"},
        {"RFC 2231 wins over the plain form",
         "attachment; filename=\"Ubersicht.pdf\"; filename*=UTF-8''%C3%9Cbersicht.pdf", "Übersicht.pdf"},
        {"split into numbered pieces",
         "attachment; filename*0*=UTF-8''%C3%9Cber; filename*1*=sicht%20des; filename*2=\" Jahres.pdf\"",
         "Übersicht des Jahres.pdf"},
        {"pieces out of order", "attachment; filename*1=b.pdf; filename*0=a", "ab.pdf"},
        {"encoded word", "attachment; filename=\"=?UTF-8?B?w5xiZXJzaWNodC5wZGY=?=\"", "Übersicht.pdf"},
        {"semicolon inside quotes", "attachment; filename=\"a;b.pdf\"; size=3", "a;b.pdf"},
        {"empty value", "attachment; filename=", std::nullopt},
        {"absent", "attachment", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileNameParameter("filename", c.value), c.expected);
    }
    // Through a whole part: the type's name parameter in RFC 2231 form, never a made name.
    const auto attachments = attachmentsOf(
        attachmentLeaf("application/pdf", "ANG1", 10,
                       headers({{"Content-Type", "application/pdf; name*=UTF-8''%C3%9Cbersicht.pdf"},
                                {"Content-Disposition", "attachment"}})));
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].filename, "Übersicht.pdf");
}

TEST(MIMEPayload, SmallHelpers) {
    // Only a main value of inline, in any case, makes a part inline; a missing or empty header
    // means attachment. The word inside a file name does not count, and empty pieces before the
    // main value are skipped.
    EXPECT_TRUE(isAttachmentDisposition(std::nullopt));
    EXPECT_TRUE(isAttachmentDisposition("attachment; filename=inline.pdf"));
    EXPECT_FALSE(isAttachmentDisposition("INLINE"));
    EXPECT_FALSE(isAttachmentDisposition(";inline; filename=a"));
    EXPECT_TRUE(isAttachmentDisposition(""));

    EXPECT_EQ(defaultAttachmentName("image/png"), "attachment.png");
    // The extension is the last piece of the type that is not empty, with its case kept. When no
    // piece is left, as with "/", it is "bin".
    EXPECT_EQ(defaultAttachmentName("Application/X-Thing/"), "attachment.X-Thing");
    EXPECT_EQ(defaultAttachmentName("/"), "attachment.bin");
    EXPECT_EQ(defaultAttachmentName(""), "attachment.bin");
    EXPECT_EQ(defaultAttachmentName("message/rfc822"), "Forwarded message.eml");

    EXPECT_EQ(normalizeContentID("<Image001.PNG@01D9>"), "image001.png@01d9");
    EXPECT_EQ(normalizeContentID("  <abc>  "), "<abc>") << "blanks outside the brackets keep the brackets";
    // Repeated brackets go first, then the blanks inside them, and lower case reaches letters
    // beyond ASCII.
    EXPECT_EQ(normalizeContentID("<< ÄBC >>"), "äbc");

    EXPECT_EQ(unquoteParameterValue("  \"x\"  "), "x");
    EXPECT_EQ(unquoteParameterValue("\"a\\\"b\""), "a\\\"b") << "backslash escapes are kept";

    // Header names match in any case, the first match wins, and its value is trimmed.
    const auto list = headers({{"content-type", "  text/plain \n"}, {"Content-Type", "ignored"}});
    EXPECT_EQ(partHeaderValue("CONTENT-TYPE", list), "text/plain");
    EXPECT_EQ(partHeaderValue("Content-ID", list), std::nullopt);
}

}  // namespace
}  // namespace nalvo::gmail
