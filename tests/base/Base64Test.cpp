/*
 * Checks both Base64 alphabets in both directions. Encoding is compared with fixed text and
 * decoded back to the same bytes; decoding alone is then fed malformed text, which must give
 * nullopt instead of a partial result. The standard form requires its fill characters, while the
 * URL form writes none but accepts them when reading.
 */
#include "base/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nalvo {
namespace {

TEST(Base64, StandardTextIsFilledAndDecodesBackByteForByte) {
    // Two bytes need three characters and one fill, four bytes need six characters and two fills.
    // Sixty bytes give 80 characters, more than the 76 of a MIME line, and still no line break may
    // appear.
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"one over", "ab", "YWI="},
        {"two over", "abcd", "YWJjZA=="},
        {"standard alphabet", "\xfb\xff", "+/8="},
        {"NUL bytes kept", std::string("a\0b", 3), "YQBi"},
        {"longer than a MIME line stays on one", std::string(60, 'x'),
         "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeBase64(c.bytes), c.expected);
        EXPECT_EQ(decodeBase64(c.expected), c.bytes);
    }
}

TEST(Base64, StandardTextDecodesStrictly) {
    // The NUL case has an explicit length of 4; as a C string it would end after "YW" and test
    // something else.
    const struct {
        const char* name;
        std::string text;
    } invalid[] = {
        {"no fill", "YWI"},
        {"url alphabet", "-_8="},
        {"line break", "YWJj\nZA=="},
        {"space", "YWJj ZA=="},
        {"fill in the middle", "YW=jZA=="},
        {"three fills", "Y==="},
        {"only fill", "===="},
        {"character outside the alphabet", "YW*j"},
        {"NUL", std::string("YW\0j", 4)},
    };
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeBase64(c.text), std::nullopt);
    }
    // Empty text is a success with no bytes, which callers must tell apart from nullopt.
    EXPECT_EQ(decodeBase64(""), std::string());
}

TEST(Base64, URLTextHasNoFillAndNoStandardAlphabet) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    // The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, exactly the two places
    // where the alphabets differ, so they give "-_-_".
    const Case cases[] = {
        {"empty", "", ""},
        {"multiple of three", "abc", "YWJj"},
        {"one over", "abcd", "YWJjZA"},
        {"two over", "abcde", "YWJjZGU"},
        {"needs - and _", "\xfb\xff\xbf", "-_-_"},
        {"UTF-8 bytes", "Grüße", "R3LDvMOfZQ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string encoded = encodeBase64URL(c.bytes);
        EXPECT_EQ(encoded, c.expected);
        EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos);
        EXPECT_EQ(decodeBase64URL(encoded), c.bytes);
    }
}

TEST(Base64, URLTextDecodesStrictly) {
    // The length modulo 4 decides the missing fill. "aGVsb" leaves one character, and its six bits
    // cannot make up a byte. The line break and the space cases are 8 characters long, so they
    // have to fail on the character and not on the length.
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"remainder 2 gets two fills", "aGk", "hi"},
        {"remainder 3 gets one fill", "aGVsbG8", "hello"},
        {"already filled", "aGk=", "hi"},
        {"remainder 1 fails", "aGVsb", std::nullopt},
        {"line break fails", "aGVs\nbG8", std::nullopt},
        {"space fails", "aGVs bG8", std::nullopt},
        {"fill in the middle fails", "aG=k", std::nullopt},
        {"three fills fail", "a===", std::nullopt},
        {"url alphabet", "-_-_", std::string("\xfb\xff\xbf")},
        {"empty", "", std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeBase64URL(c.text), c.expected);
    }
}

}  // namespace
}  // namespace nalvo
