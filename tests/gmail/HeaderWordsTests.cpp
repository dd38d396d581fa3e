/*
 * Checks how mail header text is decoded and encoded, how header dates are parsed and how raw
 * bytes are read in a named charset, all with literal inputs and no fixture files. The longer
 * tests walk a table of rows, and each row's name goes into the failure trace. The encoding test
 * also feeds its output back to the decoder, so the two directions are held to each other. Decoded
 * text is expected as UTF-8, whatever charset the input declared.
 */
#include "gmail/HeaderWords.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nalvo::gmail {
namespace {

// One row for the tests that map a string to a string; the name serves the trace alone.
struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
};

// An encoded word has the form =?charset?letter?data?=, where B means base64 and Q means hex
// escapes with an underscore for a blank. White space between two words goes only when both
// decode: a and b give "ab", while a second word with broken base64 keeps the blank and gives "a
// SGVsbG8". Data that cannot be decoded comes out bare, but something that is no proper word stays
// as written.
TEST(HeaderWords, DecodesEncodedWords) {
    const TextCase cases[] = {
        {"base64 word", "=?UTF-8?B?SGVsbG8=?=", "Hello"},
        {"letter and charset in lower case", "=?utf-8?b?SGVsbG8=?=", "Hello"},
        {"Q word in ISO-8859-1", "=?ISO-8859-1?Q?Caf=E9_au_lait?=", "Café au lait"},
        {"text around a word stays", "Re: =?UTF-8?Q?caf=C3=A9?= now", "Re: café now"},
        {"blank between adjacent words is dropped", "=?UTF-8?Q?a?= =?UTF-8?Q?b?=", "ab"},
        {"folded white space between words is dropped", "=?UTF-8?Q?a?=\r\n \t=?UTF-8?Q?b?=", "ab"},
        {"a long subject split into words reads as one",
         "(testing =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= =?UTF-8?Q?Ja?= =?UTF-8?Q?panese?= emails)",
         "(testing 日本Japanese emails)"},
        {"text between words stays", "=?UTF-8?Q?a?= x =?UTF-8?Q?b?=", "a x b"},
        {"blank before an undecodable word stays", "=?UTF-8?Q?a?= =?UTF-8?B?SGVsbG8?=", "a SGVsbG8"},
        {"words without a gap", "=?UTF-8?Q?a?==?UTF-8?Q?b?=", "ab"},
        {"plain text untouched", "Quarterly report", "Quarterly report"},
        {"windows-1252 through the registry", "=?windows-1252?Q?5_=80?=", "5 €"},
        {"ISO-2022-JP", "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=", "日本語"},
        {"charset alias in odd case", "=?Iso-8859-15?Q?=A4?=", "€"},
        {"unregistered charset reads ISO-8859-1", "=?x-none?Q?caf=E9?=", "café"},
        {"UTF_8 reads UTF-8", "=?UTF_8?Q?caf=C3=A9?=", "café"},
        {"base64 without its fill gives the bare text", "=?UTF-8?B?SGVsbG8?=", "SGVsbG8"},
        {"base64 with a space gives the bare text", "=?UTF-8?B?SGVs bG8=?=", "SGVs bG8="},
        {"bytes invalid in UTF-8 give the bare text", "=?UTF-8?Q?caf=E9?=", "caf=E9"},
        {"Q with invalid hex keeps the equals sign", "=?UTF-8?Q?a=ZZb?=", "a=ZZb"},
        {"Q with a short escape keeps it", "=?UTF-8?Q?a=4?=", "a=4"},
        {"Q hex with a plus sign", "=?UTF-8?Q?x=+A?=", "x\n"},
        {"empty word alone returns the input", "=?UTF-8?B?\?=", "=?UTF-8?B?\?="},
        {"empty word among text", "x=?UTF-8?B?\?=y", "xy"},
        {"no letter B or Q is no word", "=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
        {"unclosed word", "=?UTF-8?Q?abc", "=?UTF-8?Q?abc"},
        {"leading =? inside a charset", "=?=?UTF-8?Q?ok?=", "=?ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeEncodedWords(c.input), c.expected);
    }
}

// The letter ö is C3 B6 in UTF-8, and read as Latin-1 those bytes show as Ã¶. Text may change only
// when all its characters fit Latin-1 and their bytes form valid UTF-8: a real ö is the lone byte
// F6, which does not, and € has no Latin-1 byte.
TEST(HeaderWords, RepairsUTF8ReadAsLatin1) {
    const TextCase cases[] = {
        {"double-decoded umlaut", "SchÃ¶n", "Schön"},
        {"genuine Latin-1 letter stays", "Schön", "Schön"},
        {"ASCII stays", "Hello", "Hello"},
        {"character outside Latin-1 stays", "Schön €", "Schön €"},
        {"two-character pairs in a name", "JÃ¼rgen MÃ¼ller", "Jürgen Müller"},
        {"Latin-1 bytes that are not UTF-8 stay", "Ã(", "Ã("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repairMisdecodedUTF8(c.input), c.expected);
    }
    // The pair every Gmail header goes through.
    EXPECT_EQ(decodeHeaderText("=?ISO-8859-1?Q?Sch=C3=B6n?="), "Schön");
}

TEST(HeaderWords, ParsesTheThreeDatePatterns) {
    // An empty unixSeconds means the input must not parse.
    struct DateCase {
        const char* name;
        std::string input;
        std::optional<std::int64_t> unixSeconds;
    };
    // The zone is subtracted: 10:52:37 +0200 and 03:52:37 -0500 are both 08:52:37 UTC. Leaving out
    // the seconds counts them as 0, hence a value 37 lower.
    const DateCase cases[] = {
        {"with day name and seconds", "Tue, 01 Jul 2003 10:52:37 +0200", 1057049557},
        {"without seconds", "Tue, 01 Jul 2003 10:52 +0200", 1057049520},
        {"without day name", "01 Jul 2003 10:52:37 +0200", 1057049557},
        {"negative zone", "Tue, 01 Jul 2003 03:52:37 -0500", 1057049557},
        {"zone comment does not parse", "Tue, 01 Jul 2003 10:52:37 +0200 (CEST)", std::nullopt},
        {"no zone", "Tue, 01 Jul 2003 10:52:37", std::nullopt},
        {"ISO form", "2003-07-01T10:52:37+02:00", std::nullopt},
        {"leading blank", " Tue, 01 Jul 2003 10:52:37 +0200", std::nullopt},
        {"leading tab", "\tTue, 01 Jul 2003 10:52:37 +0200", std::nullopt},
        {"leading line break", "\r\n 01 Jul 2003 10:52:37 +0200", std::nullopt},
        {"trailing blank", "Tue, 01 Jul 2003 10:52:37 +0200 ", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseRFC2822Date(c.input);
        if (c.unixSeconds) {
            // ASSERT ends the test here, so the next line never reads an empty optional.
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->unixMicroseconds(), *c.unixSeconds * 1'000'000);
        } else {
            EXPECT_FALSE(parsed.has_value());
        }
    }
}

TEST(HeaderWords, EncodesOutgoingHeaders) {
    EXPECT_EQ(encodeHeaderWord("Hello"), "Hello");
    EXPECT_EQ(encodeHeaderWord("Grüße"), "=?UTF-8?B?R3LDvMOfZQ==?=");
    // One word however long: it reads back whole.
    const std::string longSubject(300, 'x');
    // The é forces encoding, since plain ASCII passes through unchanged. The text is 302 bytes,
    // which makes 404 base64 characters.
    const std::string encoded = encodeHeaderWord(longSubject + "é");
    // This is the seam that would appear between two adjacent words.
    EXPECT_EQ(encoded.find("?= =?"), std::string::npos);
    EXPECT_EQ(decodeEncodedWords(encoded), longSubject + "é");

    const TextCase cases[] = {
        {"non-ASCII display name", "  Jürgen <juergen@example.de> \n", "=?UTF-8?B?SsO8cmdlbg==?= <juergen@example.de>"},
        {"name with a comma is quoted", "Support, Team <help@example.com>", "\"Support, Team\" <help@example.com>"},
        {"bare address", " anna@example.com ", "anna@example.com"},
        {"plain name", "Anna <anna@example.com>", "Anna <anna@example.com>"},
        {"spaces only", "   ", ""},
        {"empty address keeps the text", "Anna <>", "Anna <>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeAddressHeader(c.input), c.expected);
    }
    // The empty entry stays in place, so each result lines up with the address at the same index.
    EXPECT_EQ(encodeAddressListHeader({"Jürgen <j@example.de>", "", "b@example.com"}),
              (std::vector<std::string>{"=?UTF-8?B?SsO8cmdlbg==?= <j@example.de>", "", "b@example.com"}));
}

// The two failures differ: bytes invalid in a known charset give no value, while an unknown
// charset name falls back to ISO-8859-1.
TEST(HeaderWords, DecodesBytesInDeclaredCharsets) {
    EXPECT_EQ(decodeCharsetBytes("caf\xE9", "ISO-8859-1"), "café");
    EXPECT_EQ(decodeCharsetBytes("\x80", "windows-1252"), "€");
    EXPECT_EQ(decodeCharsetBytes("caf\xC3\xA9", "utf-8"), "café");
    EXPECT_EQ(decodeCharsetBytes("caf\xE9", "utf-8"), std::nullopt);
    EXPECT_EQ(decodeCharsetBytes("caf\xE9", "no-such-charset"), "café");
    // A NUL inside the name must not cut it to a known one.
    EXPECT_EQ(decodeCharsetBytes("caf\xC3\xA9", std::string_view("utf-8\0x", 7)), "cafÃ©");
}

}  // namespace
}  // namespace nalvo::gmail
