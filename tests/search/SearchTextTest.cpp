/*
 * Checks the text helpers for search: folding evens out case and accent composition, and a prefix
 * may begin the whole text or a word in it.
 */
#include "search/SearchText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nalvo::search {
namespace {

TEST(SearchText, FoldingAndWords) {
    struct Case {
        std::string text;
        std::string folded;
    };
    for (const Case& c : std::vector<Case>{{"ABC def", "abc def"},
                                           {"E\xCC\x81MILE", "\xC3\xA9mile"},  // decomposed É composes
                                           {"\xC3\x89mile", "\xC3\xA9mile"},
                                           {"STRASSE \xC3\x9F", "strasse \xC3\x9F"},  // lower-casing, not folding
                                           {"", ""}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(foldedForMatching(c.text), c.folded);
    }
    // Only the space separates words, so the tab stays inside "smith\tjr", and doubled or outer
    // spaces give no empty words.
    EXPECT_EQ(wordsBetweenSpaces("  ann  smith\tjr "), (std::vector<std::string_view>{"ann", "smith\tjr"}));
    EXPECT_TRUE(textOrWordBeginsWith("ann smith", "smi"));
    EXPECT_TRUE(textOrWordBeginsWith("ann smith", "ann s"));
    EXPECT_FALSE(textOrWordBeginsWith("ann-smith", "smi"));
    EXPECT_FALSE(textOrWordBeginsWith("", "a"));
}

}  // namespace
}  // namespace nalvo::search
