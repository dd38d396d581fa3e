#include "gmail/Base64URL.h"
#include "gmail/URLEncoding.h"

#include <gtest/gtest.h>

namespace nalvo::gmail {
namespace {

TEST(URLEncodingTest, EscapesEverythingButUnreservedCharacters) {
    EXPECT_EQ(encodePathSegment("INBOX"), "INBOX");
    EXPECT_EQ(encodePathSegment("My Label/Sub"), "My%20Label%2FSub");
    EXPECT_EQ(encodeQueryComponent("a+b@x.com is:unread"), "a%2Bb%40x.com%20is%3Aunread");
    EXPECT_EQ(encodeQueryComponent("-._~"), "-._~");
    EXPECT_EQ(encodeQueryComponent("é&="), "%C3%A9%26%3D");
    EXPECT_EQ(encodeForm({{"grant_type", "refresh_token"}, {"refresh_token", "1//x+y"}}),
              "grant_type=refresh_token&refresh_token=1%2F%2Fx%2By");
}

TEST(Base64URLTest, EncodesWithoutFillOrStandardAlphabet) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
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

TEST(Base64URLTest, DecodesStrictly) {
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
}  // namespace nalvo::gmail
