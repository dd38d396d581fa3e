#include "model/StableMessageID.h"

#include <string>

#include <gtest/gtest.h>

namespace nalvo::model {
namespace {

UUID uuid(const char* text) { return *UUID::parse(text); }

TEST(StableMessageIDTest, ReproducesTheWorkedExample) {
    EXPECT_EQ(stableMessageID(UUID(), "18c2f0a1b2c3d4e5").text(), "03541955-1831-487E-AF66-3061317F3263");
}

// Ids computed once and pinned: every byte of "<account>-<gmail id>" counts
// (past 16, 32 and 500 bytes too), and the version and variant bits are set. An empty
// Gmail id folds the account text and the hyphen alone.
TEST(StableMessageIDTest, FoldsTheWholeTextIntoAVersion4UUID) {
    const UUID account = uuid("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    const struct {
        std::string gmailId;
        const char* expected;
    } cases[] = {
        {"", "31435232-280B-426B-9D08-0108026B0709"},
        {"18c2f0a1b2c3d4e5", "02276657-1D3A-4A08-AF6E-31693309356A"},
        {"a", "31435232-286A-426B-9D08-0108026B0709"},
        {"ünïcödé-ÿ", "1C80ED32-28C8-4E05-9EA7-62CBB40FC4A0"},
        {"x\xff\xfe", "31435232-2873-4D95-9D08-0108026B0709"},
        {std::string(500, 'z'), "4B392848-520B-426B-9D72-7B7278117D73"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gmailId.substr(0, 20));
        EXPECT_EQ(stableMessageID(account, c.gmailId).text(), c.expected);
    }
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
