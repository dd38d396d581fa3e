/*
 * Checks byte-wise text helpers that must not depend on the locale: hex digits, ASCII case and
 * percent decoding. The decoders come in three grades: strict gives nothing on a malformed escape,
 * lenient keeps the escape as text, and the text form also refuses bytes that are not UTF-8 or
 * contain NUL.
 */
#include "base/ASCIIText.h"

#include <gtest/gtest.h>

namespace nalvo {
namespace {

TEST(ASCIIText, HexDigitsAndLowerCase) {
    EXPECT_EQ(hexDigitValue('0'), 0);
    EXPECT_EQ(hexDigitValue('9'), 9);
    EXPECT_EQ(hexDigitValue('a'), 10);
    EXPECT_EQ(hexDigitValue('F'), 15);
    // '\xC3' is negative where char is signed, so a lookup table indexed with the plain char would
    // be read out of bounds. The cast prints the value as a number.
    for (const char c : {'g', 'G', '+', ' ', '\0', '\xC3'})
        EXPECT_EQ(hexDigitValue(c), -1) << static_cast<int>(c);

    EXPECT_EQ(asciiLower("Content-Type ÄÖ"), "content-type ÄÖ") << "only A-Z change";
    EXPECT_EQ(asciiUpper("partstat=accepted äö"), "PARTSTAT=ACCEPTED äö") << "only a-z change";
    EXPECT_TRUE(equalsIgnoringASCIICase("LocalHost", "localhost"));
    EXPECT_FALSE(equalsIgnoringASCIICase("localhost", "localhost."));
}

TEST(ASCIIText, PercentDecoding) {
    // With PlusSign::space, "a+b%2B" gives "a b+": a plus that comes out of an escape must not be
    // turned into a blank afterwards.
    const struct {
        const char* text;
        PlusSign plus;
        std::optional<std::string> strict;
        std::string lenient;
    } cases[] = {
        {"a%20b%2fc", PlusSign::literal, "a b/c", "a b/c"},
        {"a+b", PlusSign::literal, "a+b", "a+b"},
        {"a+b%2B", PlusSign::space, "a b+", "a b+"},
        {"%41", PlusSign::literal, "A", "A"},
        {"%4", PlusSign::literal, std::nullopt, "%4"},
        {"%", PlusSign::literal, std::nullopt, "%"},
        {"%zz1", PlusSign::literal, std::nullopt, "%zz1"},
        {"%00", PlusSign::literal, std::string(1, '\0'), std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percentDecode(c.text, c.plus), c.strict);
        EXPECT_EQ(percentDecodeLenient(c.text, c.plus), c.lenient);
    }
}

TEST(ASCIIText, PercentDecodedTextIsUTF8WithoutNUL) {
    // A plus stays a plus here. "%C3%A9" is valid as a pair, while "%C3" alone decodes but fails
    // the UTF-8 check.
    const struct {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"caf%C3%A9%40x", "café@x"},
        {"a+b", "a+b"},
        {"%", std::nullopt},
        {"%4g", std::nullopt},
        {"%FF", std::nullopt},    // no UTF-8: two such ids would read alike
        {"%C3", std::nullopt},    // cut in the middle of a character
        {"a%00b", std::nullopt},  // would cut the text short in C strings
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percentDecodeText(c.text), c.expected);
    }
}

}  // namespace
}  // namespace nalvo
