#include "editor/TextRegex.h"

#include <gtest/gtest.h>

#include "EditorTestSupport.h"

namespace nalvo::editor {
namespace {

TEST(TextRegex, MatchesInUTF16UnitsWithOptionalGroups) {
    EXPECT_FALSE(TextRegex::compile("(unclosed").has_value());

    const auto regex = TextRegex::compile(R"((?<!\w)(a)|(b)$)");
    ASSERT_TRUE(regex);
    const auto text = test::u16("\U0001F600a xa b");
    const auto all = regex->allMatches(text);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].range(), (TextRange{2, 1}));  // after the two units of the emoji
    EXPECT_EQ(all[0].group(2), std::nullopt);       // the other alternative did not take part
    EXPECT_EQ(all[1].range(), (TextRange{7, 1}));
    EXPECT_EQ(all[1].group(1), std::nullopt);
    EXPECT_EQ(all[1].group(5), std::nullopt);
    EXPECT_FALSE(regex->matches(test::u16("xa")));
}

}  // namespace
}  // namespace nalvo::editor
