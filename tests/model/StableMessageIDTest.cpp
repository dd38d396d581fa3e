#include "model/StableMessageID.h"

#include <string>

#include <gtest/gtest.h>

namespace nalvo::model {
namespace {

UUID uuid(const char* text) { return *UUID::parse(text); }

TEST(StableMessageIDTest, ReproducesTheWorkedExample) {
    EXPECT_EQ(stableMessageID(UUID(), "18c2f0a1b2c3d4e5").text(), "03541955-1831-487E-AF66-3061317F3263");
}

TEST(StableMessageIDTest, FoldsTheWholeTextIntoAVersion4UUID) {
    const UUID account = uuid("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const std::string ids[] = {"", "18c2f0a1b2c3d4e5", "a", "ünïcödé-ÿ", "x\xff\xfe", std::string(500, 'z')};
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        const std::string text = stableMessageID(account, id).text();
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        EXPECT_EQ(stableMessageID(account, id), stableMessageID(account, id));
    }
}

TEST(StableMessageIDTest, EmptyGmailIdFoldsTheUUIDTextAndHyphen) {
    // 37 bytes: byte i of the text lands in b[i % 16].
    const UUID account = uuid("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    const std::string text = account.text() + "-";
    UUID::Bytes expected{};
    for (std::size_t i = 0; i < text.size(); ++i) expected[i % 16] ^= static_cast<std::uint8_t>(text[i]);
    expected[6] = static_cast<std::uint8_t>((expected[6] & 0x0F) | 0x40);
    expected[8] = static_cast<std::uint8_t>((expected[8] & 0x3F) | 0x80);
    EXPECT_EQ(stableMessageID(account, ""), UUID(expected));
}

TEST(StableMessageIDTest, DependsOnAccountAndMessage) {
    const UUID a = uuid("00000000-0000-0000-0000-000000000001");
    const UUID b = uuid("00000000-0000-0000-0000-000000000002");
    EXPECT_NE(stableMessageID(a, "m1"), stableMessageID(b, "m1"));
    EXPECT_NE(stableMessageID(a, "m1"), stableMessageID(a, "m2"));
    // Non-ASCII identifiers fold by their UTF-8 bytes: "é" is C3 A9.
    EXPECT_NE(stableMessageID(a, "\xc3\xa9"), stableMessageID(a, "\xe9"));
}

}  // namespace
}  // namespace nalvo::model
