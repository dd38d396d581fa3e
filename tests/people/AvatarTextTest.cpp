/*
 * Pins down the text side of avatars: initials taken from a name or, failing that, from the
 * address, and the colour and Gravatar key derived from the address. Both tests compare exact
 * results, so a change to the normalising or the colour choice shows up here.
 */
#include "people/AvatarText.h"

#include <gtest/gtest.h>

namespace nalvo::people {
namespace {

TEST(AvatarText, Initials) {
    // Initials come from the first two words of the name, so a third word is ignored. A blank name
    // counts as none, and then one letter is taken from the first non-empty piece between the "@"
    // signs: "@@bob@x" gives "B".
    const struct {
        const char* email;
        std::optional<std::string> name;
        const char* initials;
    } cases[] = {
        {"ann@example.com", "jane lee park", "JL"},
        {"ann@example.com", "  mary \t\n  shelley  ", "MS"},
        {"ann@example.com", "plato", "P"},
        {"ann@example.com", "", "A"},
        {"ann@example.com", "   ", "A"},
        {"zed@example.com", std::nullopt, "Z"},
        {"@@bob@x", std::nullopt, "B"},
        {"", std::nullopt, "?"},
        {"@", std::nullopt, "@"},  // no piece: the whole address
        {"x@y", "émile zola", "ÉZ"},
        {"x@y", "ßa", "SS"},                    // upper-casing may give two letters
        {"x@y", "👩‍👩‍👧 family", "👩‍👩‍👧F"},  // one character is one grapheme cluster
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email + std::string(" / ") + c.name.value_or("(none)"));
        EXPECT_EQ(avatarInitials(c.email, c.name), c.initials);
    }
}

TEST(AvatarText, ColourAndGravatarKeyFollowTheNormalisedAddress) {
    EXPECT_EQ(avatarColorName("abc"), "orange");
    EXPECT_EQ(avatarColorName(""), "green");
    // Spaces and line ends are trimmed and letters lowered before the colour is picked, so
    // differently typed forms of one address look the same.
    EXPECT_EQ(avatarColorName("  ABC\n"), "orange");
    EXPECT_EQ(gravatarHash("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(gravatarHash(" Abc \r\n"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(gravatarHash(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(normalizedAvatarAddress("\t Ann@Example.COM \n"), "ann@example.com");
}

}  // namespace
}  // namespace nalvo::people
