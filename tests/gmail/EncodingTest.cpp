/*
 * Pins percent encoding for path segments, query components and form pairs: escapes are written
 * per UTF-8 byte in upper-case hex, so "é" gives %C3%A9, and a space becomes %20, not "+".
 */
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

}  // namespace
}  // namespace nalvo::gmail
