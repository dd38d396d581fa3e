#include "editor/AttributedText.h"

#include <gtest/gtest.h>

#include "EditorTestSupport.h"

namespace nalvo::editor {
namespace {

using test::u16;

TextAttributes bold() {
    TextAttributes a;
    a.font = Font::system(13, FontTraits::bold);
    return a;
}

TEST(AttributedText, RunsStayMergedThroughEdits) {
    AttributedText text = AttributedText::fromUTF8("hello world");
    text.addAttributes({0, 5}, bold());
    text.addAttributes({5, 1}, bold());
    EXPECT_EQ(text.runs().size(), 2u);
    EXPECT_EQ(text.debugDescription(), "[\"hello \" font=.SystemUIFont 13 bold][\"world\"]");

    // Replacing across the boundary keeps both sides' attributes outside the range.
    text.replace({4, 3}, AttributedText::fromUTF8("O W", bold()));
    EXPECT_EQ(text.utf8(), "hellO World");
    EXPECT_EQ(text.debugDescription(), "[\"hellO W\" font=.SystemUIFont 13 bold][\"orld\"]");

    // Removing the attribute again joins the runs into one.
    text.modifyAttributes({0, text.length()}, [](TextAttributes& a) { a.font.reset(); });
    EXPECT_EQ(text.runs().size(), 1u);
    EXPECT_EQ(text, AttributedText::fromUTF8("hellO World"));

    text.replace({0, text.length()}, AttributedText());
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(text.runs().empty());
}

TEST(AttributedText, OffsetsAreUTF16Units) {
    // An emoji outside the BMP takes two units, as the patterns and the text view count.
    AttributedText text = AttributedText::fromUTF8("a\U0001F600b");
    EXPECT_EQ(text.length(), 4);
    text.addAttributes({1, 2}, bold());
    EXPECT_EQ(text.utf8({1, 2}), "\U0001F600");
    EXPECT_EQ(text.substring({1, 3}).debugDescription(), "[\"\U0001F600\" font=.SystemUIFont 13 bold][\"b\"]");
    TextRange effective;
    text.attributesAt(2, &effective);
    EXPECT_EQ(effective, (TextRange{1, 2}));
}

TEST(AttributedText, ParagraphsSplitAsTheTextSystemDoes) {
    struct Case {
        const char* text;
        std::vector<std::pair<TextRange, TextRange>> expected;  // content, enclosing
    } cases[] = {
        {"", {}},
        {"one", {{{0, 3}, {0, 3}}}},
        {"one\n", {{{0, 3}, {0, 4}}}},
        {"a\n\nb", {{{0, 1}, {0, 2}}, {{2, 0}, {2, 1}}, {{3, 1}, {3, 1}}}},
        {"a\r\nb\rc\u2029d", {{{0, 1}, {0, 3}}, {{3, 1}, {3, 2}}, {{5, 1}, {5, 2}}, {{7, 1}, {7, 1}}}},
        // A line separator does not end a paragraph.
        {"a\u2028b", {{{0, 3}, {0, 3}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto paragraphs = AttributedText::fromUTF8(c.text).paragraphs();
        ASSERT_EQ(paragraphs.size(), c.expected.size());
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            EXPECT_EQ(paragraphs[i].content, c.expected[i].first);
            EXPECT_EQ(paragraphs[i].enclosing, c.expected[i].second);
        }
    }
    const auto text = AttributedText::fromUTF8("ab\ncd\nef");
    EXPECT_EQ(text.paragraphRange({4, 0}), (TextRange{3, 3}));
    EXPECT_EQ(text.paragraphRange({1, 3}), (TextRange{0, 6}));
    EXPECT_EQ(text.paragraphRange({8, 0}), (TextRange{8, 0}));
}

TEST(AttributedText, ListsHaveIdentityAndMarkers) {
    const auto first = TextList::make("{decimal}.");
    const auto twin = TextList::make("{decimal}.");
    ParagraphStyle a, b;
    a.textLists = {first};
    b.textLists = {twin};
    EXPECT_NE(a, b);  // same settings, another list
    b.textLists = {first};
    EXPECT_EQ(a, b);

    EXPECT_EQ(first->marker(3), "3.");
    EXPECT_EQ(TextList::make("{disc}")->marker(1), "\u2022");
    EXPECT_EQ(TextList::make("({lower-alpha})")->marker(28), "(ab)");
    EXPECT_EQ(TextList::make("{upper-roman}")->marker(14), "XIV");

    TextAttributes item;
    item.paragraphStyle = a;
    AttributedText text = AttributedText::fromUTF8("x\ny", item);
    item.paragraphStyle->textLists.push_back(TextList::make("{disc}", 3));
    text.setAttributes({2, 1}, item);
    EXPECT_EQ(text.debugDescription(),
              "[\"x\\n\" para(natural L1{{decimal}.})][\"y\" para(natural L1 L2{{disc} from 3})]");
}

TEST(AttributedText, EqualityComparesTextAndEveryAttribute) {
    const auto plain = AttributedText::fromUTF8("same");
    EXPECT_EQ(plain, AttributedText(u16("same")));
    TextAttributes red;
    red.foregroundColor = Color::srgb(1, 0, 0);
    EXPECT_NE(plain, AttributedText::fromUTF8("same", red));
    TextAttributes text;
    text.foregroundColor = Color::textColor();
    EXPECT_NE(AttributedText::fromUTF8("same", red), AttributedText::fromUTF8("same", text));
    TextAttributes quote;
    quote.markdownQuote = true;
    EXPECT_NE(plain, AttributedText::fromUTF8("same", quote));
    EXPECT_EQ(AttributedText::fromUTF8("q", quote).debugDescription(), "[\"q\" quote]");
}

}  // namespace
}  // namespace nalvo::editor
