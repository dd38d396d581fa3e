/*
 * Checks that UUID text parses only in the hyphenated 8-4-4-4-12 form, in either letter case, and
 * is written back in upper case, and that random values are distinct and carry the version 4
 * marks.
 */
#include "base/UUID.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace nalvo {
namespace {

TEST(UUID, TextIsCanonicalUpperCaseAndRoundTrips) {
    const auto id = UUID::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    EXPECT_EQ(UUID::parse(id->text()), id);
    EXPECT_EQ(UUID().text(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(UUID().isNil());
}

TEST(UUID, ParseRejectsAnythingButTheCanonicalForm) {
    const char* bad[] = {
        "",
        "0A1B2C3D4E5F607182 93A4B5C6D7E8F9",
        "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F",     // short
        "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F90",   // long
        "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",  // braces
        "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8G9",    // not hex
        "0A1B2C3D-4E5F-60718-293-A4B5C6D7E8F9",    // hyphen moved
        "0A1B2C3D 4E5F 6071 8293 A4B5C6D7E8F9",
        "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F\xC3\xA9",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(UUID::parse(text));
    }
}

TEST(UUID, RandomIsVersion4AndDistinct) {
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 1000; ++i) {
        const UUID id = UUID::random();
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        // The top two bits of byte 8 are the variant and must be binary 10; the lower six may be
        // anything.
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
        // Index 14 opens the third group: 8 digits, a hyphen, 4 digits and a hyphen come before
        // it.
        EXPECT_EQ(id.text()[14], '4');
        EXPECT_TRUE(seen.insert(id).second);
    }
}

}  // namespace
}  // namespace nalvo
