/*
 * Checks the functions that turn typed Markdown into formatting. inlineMatch() takes the text
 * before the caret and reports kind, range and inner text; inlineReplacement() builds styled text
 * without the markers from such a kind and text. blockShortcut() recognizes paragraph markers,
 * while headingFont(), codeAttributes() and codeBlockAttributes() supply the looks.
 * codeBlockRanges() works in the other direction and finds code blocks from the attributes in a
 * text.
 */
#include "editor/MarkdownFormatting.h"

#include <gtest/gtest.h>

#include "EditorTestSupport.h"

namespace nalvo::editor {
namespace {

namespace MF = MarkdownFormatting;
using K = MF::Inline::Kind;
using test::u16;

// The caret is at the end of the prefix, so a match has to reach that end. A range is start and
// length with the markers included: in "say **bold**" it starts at 4 and has 8 units, while the
// reported text is the 4 letters between the markers.
TEST(MarkdownFormatting, InlinePatternsMatchOnlyAtTheCaretWithTheirBoundaries) {
    struct Case {
        const char* prefix;
        std::optional<K> kind;  // none: no shortcut
        // Rows without a match leave the range and the two strings at their defaults, since the
        // loop skips them before comparing.
        TextRange range{};
        const char* text = "";
        const char* url = "";
    } cases[] = {
        {"say **bold**", K::bold, {4, 8}, "bold"},
        {"**two words**", K::bold, {0, 13}, "two words"},
        {"** bold**", std::nullopt},          // space after the opening marker
        {"**bold **", std::nullopt},          // space before the closing marker
        {"a**bold**", std::nullopt},          // opening marker after a word character
        {"**one** and **two**", K::bold, {12, 7}, "two"},  // only the span ending at the caret
        {"**bold** ", std::nullopt},          // must end at the caret
        {"*it*", K::italic, {0, 4}, "it"},
        {"_it_", K::italic, {0, 4}, "it"},
        {"snake_case_name_", std::nullopt},   // underscore after a word character
        {"2*3*", std::nullopt},               // a product of digits
        {"* it*", std::nullopt},
        {"~~gone~~", K::strikethrough, {0, 8}, "gone"},
        {"x~~gone~~", std::nullopt},
        {"~~ gone~~", std::nullopt},
        {"use `ls -l`", K::code, {4, 7}, "ls -l"},
        {"``x`", std::nullopt},               // backtick before the opening one
        {"`a\nb`", std::nullopt},             // no shortcut spans a line break
        {"see [the site](https://example.org/a?b=1)", K::link, {4, 37}, "the site", "https://example.org/a?b=1"},
        {"[mail](mailto:ann@example.org)", K::link, {0, 30}, "mail", "mailto:ann@example.org"},
        {"[x](mailto:x)", K::link, {0, 13}, "x", "mailto:x"},
        {"[label](example.org)", std::nullopt},   // no scheme: not a link
        {"[label](javascript:alert)", std::nullopt},  // only web and mail targets
        {"[label](file:///etc/passwd)", std::nullopt},
        {"[a b](https://x.org/p q)", std::nullopt},  // white space ends the target
        {"plain text", std::nullopt},
        {"", std::nullopt},
        {"**bold** *it*", K::italic, {9, 4}, "it"},
        {"\U0001F600 **b**", K::bold, {3, 5}, "b"},  // ranges in UTF-16 units
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const auto match = MF::inlineMatch(u16(c.prefix));
        // Has to stop the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(match.has_value(), c.kind.has_value());
        if (!match) continue;
        EXPECT_EQ(match->kind.kind, *c.kind);
        // The emoji takes two UTF-16 units, so with the space after it **b** starts at 3; counting
        // characters would give 2.
        EXPECT_EQ(match->range, c.range);
        EXPECT_EQ(toUTF8(match->text), c.text);
        // Rows of other kinds leave the url empty, so this also checks that no target is set
        // without a link.
        EXPECT_EQ(match->kind.url, c.url);
    }
}

// The new text starts from the given attributes: bold joins the italic already there, and a link
// keeps font and color. Code is the exception, since it drops the italic and brings its own font,
// text color and background.
TEST(MarkdownFormatting, InlineReplacementsDropTheMarkers) {
    const auto fonts = test::linuxFonts();
    // Stands in when the attributes carry no font, as in the italic row. Strikethrough needs no
    // font, so it leaves it absent instead of taking this one.
    const Font helvetica = *fonts.font("Helvetica", 13);
    TextAttributes at;
    // 15 points differs from the base font's 13, so the code row shows which size was used: its 14
    // is one below 15.
    at.font = Font::system(15, FontTraits::italic);
    at.foregroundColor = Color::textColor();

    struct Case {
        MF::Inline kind;
        TextAttributes attributes;
        const char* expected;
    } cases[] = {
        {{K::bold}, at, "[\"word\" font=.SystemUIFont 15 bold italic, fg=textColor]"},
        {{K::italic}, {}, "[\"word\" font=Helvetica 13 italic]"},  // no font: the base font
        {{K::strikethrough}, {}, "[\"word\" strike=1]"},          // font left absent
        {{K::link, "https://x.org"}, at, "[\"word\" font=.SystemUIFont 15 italic, fg=textColor, link=https://x.org]"},
        {{K::code}, at,
         "[\"word\" font=.SystemUIFontMonospaced 14, fg=0.16,0.16,0.18, bg=0.94,0.94,0.95, code]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(MF::inlineReplacement(u16("word"), c.kind, c.attributes, helvetica, fonts).debugDescription(), c.expected);
    }
}

// The whole text must be the marker with its space: " - " has something before it and "- x"
// something after it, so neither counts. A numbered list starts from 1, which rules out "2. ", and
// four number signs are one more than a heading takes.
TEST(MarkdownFormatting, BlockShortcutsNeedTheExactMarker) {
    using B = MF::BlockShortcut;
    struct Case {
        const char* text;
        std::optional<B> expected;
    } cases[] = {
        {"- ", B{B::Kind::bulletList}},   {"* ", B{B::Kind::bulletList}},  {"+ ", B{B::Kind::bulletList}},
        {"1. ", B{B::Kind::numberedList}}, {"1) ", B{B::Kind::numberedList}}, {"> ", B{B::Kind::quote}},
        {"# ", B{B::Kind::heading, 1}},   {"## ", B{B::Kind::heading, 2}}, {"### ", B{B::Kind::heading, 3}},
        {"2. ", std::nullopt},            {" - ", std::nullopt},           {"#### ", std::nullopt},
        {"-", std::nullopt},              {"- x", std::nullopt},           {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MF::blockShortcut(u16(c.text)), c.expected);
    }
}

// A base of 13 becomes 21, 18 and 15 for levels 1 to 3, and level 7 gets the size of level 3. The
// sizes are rounded to whole points: 10 at level 3 scales by 1.15 to 11.5 and gives 12, and 14 at
// level 2 scales by 1.35 to 18.9 and gives 19.
TEST(MarkdownFormatting, HeadingFontsRoundHalvesAwayFromZero) {
    struct Case {
        double base;
        int level;
        double size;
    } cases[] = {{13, 1, 21}, {13, 2, 18}, {13, 3, 15}, {13, 7, 15}, {10, 1, 16}, {10, 3, 12},  // 11.5 -> 12
                 {14, 2, 19} /* 18.9 */, {12.5, 1, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " level " << c.level);
        const Font font = MF::headingFont(c.level, Font{"Georgia", c.base, FontTraits::italic});
        // Family and italic come through; bold is added to the traits and does not replace them.
        EXPECT_EQ(font, (Font{"Georgia", c.size, FontTraits::italic | FontTraits::bold}));
    }
}

TEST(MarkdownFormatting, CodeUsesMenloOrTheMonospacedSystemFont) {
    const Font base{"Helvetica", 13};
    const auto withMenlo = MF::codeAttributes(base, test::fontsWithMenlo());
    // One point below the base size, 13 to 12.
    EXPECT_EQ(withMenlo.font, (Font{"Menlo", 12, FontTraits::monoSpace}));
    EXPECT_EQ(withMenlo.backgroundColor, MF::codeBackgroundColor());
    EXPECT_EQ(withMenlo.foregroundColor, MF::codeTextColor());
    EXPECT_TRUE(withMenlo.markdownCode);
    EXPECT_FALSE(withMenlo.markdownCodeBlock);

    // Never below 10 points; without Menlo the system monospaced font.
    const auto small = MF::codeBlockAttributes(Font{"Helvetica", 9}, test::linuxFonts());
    // One below 9 would be 8, which the lower limit lifts to 10, here even above the base size.
    EXPECT_EQ(small.font, Font::monospacedSystem(10));
    // Unlike inline code, a block sets no background on its text. It carries both marks, so
    // markdownCode alone does not tell the two apart; markdownCodeBlock does.
    EXPECT_FALSE(small.backgroundColor.has_value());
    EXPECT_TRUE(small.markdownCode);
    EXPECT_TRUE(small.markdownCodeBlock);
}

// A paragraph belongs to a block when its first character has the mark, and neighboring ones merge
// into one range that leaves out the final line feed. "a\nb\nc\n" has 6 units and gives start 0,
// length 5.
TEST(MarkdownFormatting, CodeBlockRangesJoinConsecutiveParagraphs) {
    TextAttributes code;
    code.markdownCodeBlock = true;
    // Joins pieces of text, with or without the code mark. A piece need not be a whole paragraph,
    // which the case with the split word "tail" relies on.
    auto build = [&](std::initializer_list<std::pair<const char*, bool>> parts) {
        AttributedText text;
        for (const auto& [part, isCode] : parts) text.append(u16(part), isCode ? code : TextAttributes{});
        return text;
    };
    struct Case {
        const char* name;
        AttributedText text;
        std::vector<TextRange> expected;
    } cases[] = {
        {"three one-letter lines then text", build({{"a\nb\nc\n", true}, {"normal", false}}), {{0, 5}}},
        {"two blocks", build({{"a\n", true}, {"text\n", false}, {"b\nc", true}}), {{0, 1}, {7, 3}}},
        {"block at the end without a line feed", build({{"x\n", false}, {"code", true}}), {{2, 4}}},
        {"only the first character counts", build({{"t", false}, {"ail\n", true}, {"c", true}}), {{5, 1}}},
        {"empty", AttributedText(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In "two blocks" the plain paragraph fills units 2 to 6, so the code falls apart into
        // unit 0 and units 7 to 9. In the "tail" case the mark begins at the second letter, so
        // that line is passed over and the block is the lone c at 5.
        EXPECT_EQ(MF::codeBlockRanges(c.text), c.expected);
    }
}

}  // namespace
}  // namespace nalvo::editor
