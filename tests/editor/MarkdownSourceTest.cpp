/*
 * Checks the translation between attributed text and Markdown source in both directions, and the
 * parser that splits a line into styled spans. Writing tests build text from the fixture's
 * attribute sets and compare the Markdown string; reading tests compare the debug description,
 * which shows fonts, colours, paragraph styles and flags run by run. Round-trip tests join both
 * halves. Fonts, text sizes and heading levels are judged against the base font, so reading,
 * writing and the report of unsupported formatting must be given the same one.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "editor/InlineMarkdown.h"
#include "editor/MarkdownFormatting.h"

namespace nalvo::editor {
namespace {

namespace MF = MarkdownFormatting;
using test::u16;

class Image : public TextAttachment {};

// Of the attribute helpers here, only listItem sets a paragraph style itself; a test that compares
// its own text with the result of read has to add one.
class MarkdownSource : public testing::Test {
protected:
    FontCatalog fonts = test::linuxFonts();
    Font base{"Helvetica", 13};

    TextAttributes plain() const { return test::withFont(base); }
    TextAttributes bold() const { return test::withFont(MF::addingTraits(FontTraits::bold, base)); }
    TextAttributes italic() const { return test::withFont(MF::addingTraits(FontTraits::italic, base)); }
    // The markdownHeading flag is what makes this a heading. Without it the larger size would be
    // reported as an unsupported text size.
    TextAttributes heading(double size) const {
        TextAttributes a = test::withFont(Font{"Helvetica", size, FontTraits::bold});
        a.markdownHeading = true;
        return a;
    }
    TextAttributes listItem(const TextListRef& list) const {
        TextAttributes a = plain();
        a.paragraphStyle = ParagraphStyle{};
        a.paragraphStyle->textLists = {list};
        return a;
    }
    AttributedText read(std::string_view markdown) const { return MF::attributedString(markdown, base, std::nullopt, fonts); }
};

TEST_F(MarkdownSource, UnsupportedFormattingNamesWhatMarkdownLoses) {
    AttributedText text;
    TextAttributes centred = plain();
    centred.paragraphStyle = ParagraphStyle{TextAlignment::center};
    text.append(u16("Centred\n"), centred);
    TextAttributes highlight = plain();
    highlight.backgroundColor = Color::srgb(1, 1, 0);
    text.append(u16("marked"), highlight);
    TextAttributes image;
    image.attachment = std::make_shared<Image>();
    text.append(u16("\uFFFC"), image);
    // Underline and a fixed colour count as losses on ordinary text, as the cases below show; on a
    // link they are not reported.
    TextAttributes underlinedLink = plain();
    underlinedLink.link = "https://x.org";
    underlinedLink.underlineStyle = 1;
    underlinedLink.foregroundColor = Color::srgb(0, 0, 1);
    text.append(u16(" link"), underlinedLink);
    // A background named from the catalog is not counted as a highlight, while the fixed yellow
    // above is.
    TextAttributes catalogHighlight = plain();
    catalogHighlight.backgroundColor = Color::catalog("findHighlightColor");
    text.append(u16(" found"), catalogHighlight);
    EXPECT_EQ(MF::unsupportedFormatting(text, base), (std::vector<std::string>{"alignment", "highlights", "images"}));

    struct Case {
        const char* name;
        TextAttributes attributes;
        std::vector<std::string> expected;
    };
    auto with = [&](auto change) {
        TextAttributes a = plain();
        change(a);
        return a;
    };
    // The size comparison leaves some room: 13.5 against a base of 13 passes, 14 does not. A
    // catalog text colour passes where fixed red is reported. One run can lose two things, as with
    // the system font at 20.
    const Case cases[] = {
        {"plain", plain(), {}},
        {"bold, italic, strike, link", with([](auto& a) { a.strikethroughStyle = 1; a.link = "https://x.org"; }), {}},
        {"red text", with([](auto& a) { a.foregroundColor = Color::srgb(1, 0, 0); }), {"text colours"}},
        {"catalog text colour", with([](auto& a) { a.foregroundColor = Color::textColor(); }), {}},
        {"quote colour", with([](auto& a) { a.foregroundColor = MF::quoteTextColor(); a.markdownQuote = true; }), {}},
        {"inline code", with([&](auto& a) { a.merge(MF::codeAttributes(base, fonts)); }), {}},
        {"underline 1", with([](auto& a) { a.underlineStyle = 1; }), {"underline"}},
        {"underline 0", with([](auto& a) { a.underlineStyle = 0; }), {}},
        {"Georgia", with([](auto& a) { a.font = Font{"Georgia", 13}; }), {"fonts"}},
        {"bigger", with([](auto& a) { a.font = Font{"Helvetica", 14}; }), {"text sizes"}},
        {"half a point bigger", with([](auto& a) { a.font = Font{"Helvetica", 13.5}; }), {}},
        {"system font at 20", with([](auto& a) { a.font = Font::system(20); }), {"fonts", "text sizes"}},
        {"heading", heading(21), {}},
        {"justified", with([](auto& a) { a.paragraphStyle = ParagraphStyle{TextAlignment::justified}; }), {"alignment"}},
        {"left", with([](auto& a) { a.paragraphStyle = ParagraphStyle{TextAlignment::left}; }), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MF::unsupportedFormatting(AttributedText::fromUTF8("x", c.attributes), base), c.expected);
    }
}

// The ratio is the heading's size over the base size of 13. 19.5 / 13 is exactly 1.5 and still
// level one, 18 / 13 is about 1.38 and level two, 16.25 / 13 is exactly 1.25 and still level two,
// 15 / 13 is about 1.15 and level three. A heading no larger than body text stays at level three.
TEST_F(MarkdownSource, HeadingLevelsComeFromTheSizeRatio) {
    struct Case {
        double size;
        const char* expected;
    } cases[] = {{21, "# Title"}, {19.5, "# Title"}, {18, "## Title"}, {16.25, "## Title"}, {15, "### Title"}, {13, "### Title"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(MF::markdown(AttributedText::fromUTF8("Title", heading(c.size)), base), c.expected);
    }
}

// Bold and italic markers sit innermost, strikethrough goes around them and the link is outermost,
// with the marked text as its label.
TEST_F(MarkdownSource, RunsAreWrappedInsideOut) {
    AttributedText text;
    TextAttributes all = bold();
    all.strikethroughStyle = 1;
    all.link = "https://x.org";
    text.append(u16("word"), all);
    text.append(u16(" and"), plain());
    TextAttributes both = test::withFont(MF::addingTraits(FontTraits::bold | FontTraits::italic, base));
    // Spaces at the ends of the run have to stay outside the markers, because a delimiter facing
    // white space would not open or close emphasis when read back.
    text.append(u16(" both "), both);
    text.append(u16("\tkept\t"), plain());
    text.append(u16("\tcode "), MF::codeAttributes(base, fonts));
    // This run comes in the middle of a line that began as ordinary text, so its heading flag puts
    // no hash prefix on the line.
    TextAttributes headingBold = heading(13);
    text.append(u16("end"), headingBold);  // bold inside a heading is not marked
    EXPECT_EQ(MF::markdown(text, base), "[~~**word**~~](https://x.org) and ***both*** \tkept\t`code` end");
}

TEST_F(MarkdownSource, BlocksAreWrittenLineByLine) {
    // The start value of 7 has no effect on the Markdown, where numbering begins at 1.
    const auto numbers = TextList::make("{decimal}.", 7);
    const auto inner = TextList::make("{disc}");
    const auto bullets = TextList::make("{disc}");
    const auto more = TextList::make("{decimal}");
    AttributedText text;
    text.append(u16("Title\n"), heading(21));
    text.append(u16("one\n"), listItem(numbers));
    TextAttributes nested = listItem(numbers);
    // textLists runs from the outermost list to the innermost. The writer goes by the first entry,
    // so this line becomes number 2 and not a bullet.
    nested.paragraphStyle->textLists.push_back(inner);
    text.append(u16("nested\n"), nested);
    text.append(u16("two\n"), listItem(numbers));
    text.append(u16("dot\n"), listItem(bullets));
    text.append(u16("again\n"), listItem(more));
    TextAttributes quote = plain();
    quote.markdownQuote = true;
    text.append(u16("quoted\n"), quote);
    const TextAttributes code = MF::codeBlockAttributes(base, fonts);
    text.append(u16("let a = 1\n  b\n"), code);
    text.append(u16("\n"), code);  // an empty line ends the block
    text.append(u16("c\n"), code);
    // Characters that look like syntax are written without backslashes, so reading this line back
    // would make it bold.
    text.append(u16("**literal**"), plain());
    EXPECT_EQ(MF::markdown(text, base),
              "# Title\n"
              "1. one\n"
              "2. nested\n"  // nested items are items of their outermost list
              "3. two\n"
              "- dot\n"
              "1. again\n"
              "> quoted\n"
              "```\nlet a = 1\n  b\n```\n"
              "\n"
              "```\nc\n```\n"
              "**literal**");

    // A paragraph that is all inline code becomes a fenced block, also at the end.
    EXPECT_EQ(MF::markdown(AttributedText::fromUTF8("x\r\ncode", MF::codeAttributes(base, fonts)), base), "```\nx\ncode\n```");
    EXPECT_EQ(MF::markdown(AttributedText(), base), "");
    // Two breaks make two paragraphs, "a" and an empty one, and a single break joins them in the
    // output.
    EXPECT_EQ(MF::markdown(AttributedText::fromUTF8("a\n\n"), base), "a\n");
}

// Numbered lines share L1 whether written with a period or a parenthesis, and dash, star and
// indented plus share L2 at one level. The empty line closes that list, so the later number opens
// L3. Four hashes stay as text, and the fence lines leave nothing behind.
TEST_F(MarkdownSource, ReadingBuildsParagraphsListsAndCode) {
    const auto text = read("# Head\r\n3. three\n4) four\n- dot\n* star\n  + deeper\n\n1. fresh\n> quote\n#### four\n```\n  code\n```\nend");
    EXPECT_EQ(text.debugDescription(),
              "[\"Head\\n\" font=Helvetica 21 bold, para(natural), heading]"
              "[\"three\\nfour\\n\" font=Helvetica 13, para(natural L1{{decimal}.})]"
              "[\"dot\\nstar\\ndeeper\\n\" font=Helvetica 13, para(natural L2{{disc}})]"
              "[\"\\n\" font=Helvetica 13, para(natural)]"
              "[\"fresh\\n\" font=Helvetica 13, para(natural L3{{decimal}.})]"
              "[\"quote\\n\" font=Helvetica 13, fg=0.4,0.4,0.42, para(natural indent 16/16), quote]"
              "[\"#### four\\n\" font=Helvetica 13, para(natural)]"
              "[\"  code\\n\" font=.SystemUIFontMonospaced 12, fg=0.16,0.16,0.18, para(natural), code, codeblock]"
              "[\"end\" font=Helvetica 13, para(natural)]");
}

TEST_F(MarkdownSource, ReadingKeepsListsAcrossCodeAndStartsThemAfresh) {
    const auto text = read("- a\n```\nx\n```\n- b\n1. n\n- c");
    const auto runs = text.runs();
    // Offsets count in the text without its markers: "a" is at 0, "x" at 2, "b" at 4, "n" at 6 and
    // "c" at 8.
    auto listAt = [&](std::int32_t index) { return text.attributesAt(index).paragraphStyle->textLists.at(0); };
    EXPECT_EQ(listAt(0), listAt(4));       // "a" and "b": the code lines keep the list
    // Both lists use disc markers, so the comparison has to tell list objects apart, not formats.
    EXPECT_NE(listAt(4), listAt(8));      // "c" after a numbered item: a new bullet list
    EXPECT_EQ(text.utf8(), "a\nx\nb\nn\nc");

    // A given paragraph style is the start of every paragraph; its lists are replaced.
    ParagraphStyle given{TextAlignment::natural, 4, 4, {TextList::make("{square}")}};
    // The quote's indent of 16 is added to the given 4, which makes 20. Only the bullet swaps the
    // square list for its own; the quote and the last paragraph keep it. L1 is printed without its
    // format the second time it appears.
    EXPECT_EQ(MF::attributedString("> q\n- i\np", base, given, fonts).debugDescription(),
              "[\"q\\n\" font=Helvetica 13, fg=0.4,0.4,0.42, para(natural indent 20/20 L1{{square}}), quote]"
              "[\"i\\n\" font=Helvetica 13, para(natural indent 4/4 L2{{disc}})]"
              "[\"p\" font=Helvetica 13, para(natural indent 4/4 L1)]");
}

TEST_F(MarkdownSource, UnclosedFenceMakesTheRestCode) {
    // The language name after the fence is not kept.
    const auto text = read("```swift\nlet a\n\n# not a heading");
    EXPECT_EQ(text.utf8(), "let a\n\n# not a heading");
    for (const auto& run : text.runs()) EXPECT_TRUE(run.attributes->markdownCodeBlock);
    // The 22 units are 6 for the first line with its break, 1 for the empty line and 15 for the
    // last. An empty line does not split the range here, though it ends a block in writing.
    EXPECT_EQ(MF::codeBlockRanges(text), (std::vector<TextRange>{{0, 22}}));
}

TEST_F(MarkdownSource, InlineSyntaxBecomesAttributes) {
    // Code spans keep their content literal and drop bold around them. One or two tildes strike
    // text, three do not. A star can open emphasis inside a word, an underscore cannot. Images and
    // links with refused targets leave just their text.
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"a **b** c", "[\"a \" F][\"b\" F bold][\" c\" F]"},
        {"*i* and _j_", "[\"i\" F italic][\" and \" F][\"j\" F italic]"},
        {"***both***", "[\"both\" F bold italic]"},
        {"~~gone~~ ~one~", "[\"gone\" F, strike=1][\" \" F][\"one\" F, strike=1]"},
        {"~~~three~~~", "[\"~~~three~~~\" F]"},
        {"`a *b*`", "[\"a *b*\" M, code]"},
        {"``a ` b``", "[\"a ` b\" M, code]"},
        {"**`code`**", "[\"code\" M, code]"},
        {"[site](https://x.org/a_(b))", "[\"site\" F, link=https://x.org/a_(b)]"},
        {"[**bold** link](<https://x.org/a b> \"title\")", "[\"bold\" F bold, link=https://x.org/a b][\" link\" F, link=https://x.org/a b]"},
        {"[bad](javascript:alert(1))", "[\"bad\" F]"},  // only web and mail targets become links
        {"[rel](page.html)", "[\"rel\" F]"},
        {"<https://x.org> <ann@example.org>",
         "[\"https://x.org\" F, link=https://x.org][\" \" F][\"ann@example.org\" F, link=mailto:ann@example.org]"},
        {"![alt text](cat.png)", "[\"alt text\" F]"},
        {"\\*not\\* &amp; &#65; &bogus;", "[\"*not* & A &bogus;\" F]"},
        {"snake_case_name and 2*3*4", "[\"snake_case_name and 2\" F][\"3\" F italic][\"4\" F]"},
        {"**unclosed and [open", "[\"**unclosed and [open\" F]"},
        {"  spaced  ", "[\"  spaced  \" F]"},  // white space is preserved
        {"# not a heading here", "[\"# not a heading here\" F]"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string got = MF::inlineAttributedString(u16(c.line), plain(), base, fonts).debugDescription();
        // Shortens the two common font descriptions so the table stays readable. M includes the
        // background colour, so inline code without it would keep the long form and fail. Neither
        // replacement contains its search string, so the loop ends.
        for (auto [from, to] : {std::pair<std::string, std::string>{"font=Helvetica 13", "F"},
                                {"font=.SystemUIFontMonospaced 12, fg=0.16,0.16,0.18, bg=0.94,0.94,0.95", "M"}}) {
            for (auto at = got.find(from); at != std::string::npos; at = got.find(from)) got.replace(at, from.size(), to);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(MarkdownSource, MarkdownRoundTrips) {
    // These sources are already in the form the writer produces, with numbers counted from 1 and
    // dashes for bullets. Other spellings are read but come back changed, as the checks after the
    // loop show.
    const char* sources[] = {
        "# Title\n## Sub\n### Small",
        "Plain *italic* **bold** ***both*** ~~gone~~ `code` [link](https://x.org)",
        "1. one\n2. two\n- dot\n- dot two\n1. again",
        "> a quote with **bold**\n\nafter",
        "```\nlet a = 1\n  indented\n```\ntext\n```\nsecond\n```",
        "[~~**all**~~](mailto:ann@example.org) trailing",
        "",
        "\n\nafter two empty lines",
    };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        const AttributedText rich = read(source);
        EXPECT_EQ(MF::markdown(rich, base), source);
        // Headings, quotes and code bring their own sizes, fonts and colours, and none of these
        // may be reported as lost.
        EXPECT_EQ(MF::unsupportedFormatting(rich, base), std::vector<std::string>{});
        EXPECT_EQ(read(MF::markdown(rich, base)).debugDescription(), rich.debugDescription());
    }
    // Written numbers are not kept, literal markers come back as formatting.
    EXPECT_EQ(MF::markdown(read("3. three\n4. four"), base), "1. three\n2. four");
    // The indentation goes because reading puts both items into one list at a single level.
    EXPECT_EQ(MF::markdown(read("- a\n  - b"), base), "- a\n- b");
    // A final line break opens no paragraph, so it is not written.
    EXPECT_EQ(MF::markdown(read("a\n"), base), "a");
    EXPECT_EQ(read(MF::markdown(AttributedText::fromUTF8("# hash *stars*", plain()), base)).debugDescription(),
              "[\"hash \" font=Helvetica 21 bold, para(natural), heading][\"stars\" font=Helvetica 21 bold italic, para(natural), heading]");
}

TEST_F(MarkdownSource, RichBodyRoundTripsThroughMarkdown) {
    // The format has to be the one the reader gives numbered lists, period included, or the
    // descriptions at the end would differ.
    const auto numbers = TextList::make("{decimal}.");
    AttributedText body;
    TextAttributes title = heading(21);
    // Reading gives paragraphs a natural style, so the runs here need a default one for the
    // descriptions to match.
    title.paragraphStyle = ParagraphStyle{};
    body.append(u16("Agenda\n"), title);
    TextAttributes paragraph = plain();
    paragraph.paragraphStyle = ParagraphStyle{};
    body.append(u16("We meet "), paragraph);
    TextAttributes b = bold();
    b.paragraphStyle = ParagraphStyle{};
    body.append(u16("today"), b);
    body.append(u16(".\n"), paragraph);
    body.append(u16("first\nsecond\n"), listItem(numbers));
    TextAttributes code = MF::codeBlockAttributes(base, fonts);
    code.paragraphStyle = ParagraphStyle{};
    body.append(u16("make test\n"), code);
    body.append(u16("done"), paragraph);

    const std::string source = MF::markdown(body, base);
    EXPECT_EQ(source, "# Agenda\nWe meet **today**.\n1. first\n2. second\n```\nmake test\n```\ndone");
    // The list comes back as a new list object with the same settings.
    EXPECT_EQ(read(source).debugDescription(), body.debugDescription());
}

// Spans are joined by one space, so a double space in an expected string is that separator and the
// span's own leading space. With three stars against two, a pair makes the text bold and the third
// star stays as text. Stars followed by a space open nothing.
TEST(InlineMarkdown, EmphasisFollowsTheDelimiterRules) {
    struct Case {
        const char* line;
        const char* expected;  // spans as text|flags
    } cases[] = {
        {"*a **b** c*", "a |i b|bi  c|i "},
        {"**a *b* c**", "a |b b|bi  c|b "},
        {"*a*b", "a|i b| "},
        {"a*b*c", "a| b|i c| "},
        {"_a_b", "_a_b| "},
        {"***a**", "*| a|b "},
        {"** a**", "** a**| "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string got;
        for (const auto& span : parseInlineMarkdown(test::u16(c.line))) {
            if (!got.empty()) got += " ";
            got += toUTF8(span.text) + "|" + (span.strong ? "b" : "") + (span.emphasis ? "i" : "");
        }
        EXPECT_EQ(got + " ", c.expected);
    }
}

}  // namespace
}  // namespace nalvo::editor

namespace nalvo::editor {
namespace {

TEST(InlineMarkdown, AnyLineParsesWithoutGrowing) {
    // Lines made of the syntax characters, under the sanitizers: nothing may crash,
    // loop or invent text.
    const char16_t alphabet[] = u"*_~`[]()<>!\\&#;:@ ax";
    // The fixed seed gives the same 4000 lines on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 4000; ++round) {
        icu::UnicodeString line;
        seed = seed * 1664525u + 1013904223u;
        // The top four bits give a length from 0 to 15.
        const int length = static_cast<int>(seed >> 28);
        for (int i = 0; i < length; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Subtracting one leaves out the terminating NUL, so the index covers the 20
            // characters. High bits are used because the low bits of such a generator repeat in
            // short cycles.
            line.append(alphabet[(seed >> 24) % (sizeof alphabet / sizeof alphabet[0] - 1)]);
        }
        std::int32_t total = 0;
        for (const auto& span : parseInlineMarkdown(line)) total += span.text.length();
        // Markers vanish and entities shrink, so the spans together may be shorter than the line
        // but not longer. The assertion stops at the first line that breaks this and prints it.
        ASSERT_LE(total, line.length()) << toUTF8(line);
    }
}

}  // namespace
}  // namespace nalvo::editor
