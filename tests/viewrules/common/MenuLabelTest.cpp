/*
 * Checks that menuLabel doubles each underscore, which a menu would otherwise read as a mnemonic
 * mark, and keeps other text, accented letters included, unchanged.
 */
#include "viewrules/common/MenuLabel.h"

#include <gtest/gtest.h>

namespace nalvo::ui {
namespace {

TEST(MenuLabel, DoublesEveryUnderscoreSoNoneBecomesAMnemonic) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"Archive", "Archive"},
        {"my_label", "my__label"},
        {"__init__", "____init____"},
        {"_Ünïcode_", "__Ünïcode__"},
    };
    for (const auto& c : cases) EXPECT_EQ(menuLabel(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace nalvo::ui
