/*
 * Checks how a rich body becomes plain text, and how a body is judged to be rich at all. The
 * conversion works out list markers from each paragraph's lists, takes out marker prefixes already
 * in the text and drops attachments. The rich test answers whether a body carries formatting that
 * counts, measured against the font catalog it is given.
 */
#include "editor/PlainTextBody.h"

#include <gtest/gtest.h>

#include "EditorTestSupport.h"

namespace nalvo::editor {
namespace {

using test::u16;

class Image : public TextAttachment {};

// Lists go in outermost first, and their count is the nesting depth. Font and colour stay unset.
TextAttributes inLists(std::vector<TextListRef> lists) {
    TextAttributes a;
    a.paragraphStyle = ParagraphStyle{};
    a.paragraphStyle->textLists = std::move(lists);
    return a;
}

TEST(PlainTextBody, ListsAreWrittenWithMarkersAndNesting) {
    const auto numbers = TextList::make("{decimal}.");
    const auto bullets = TextList::make("{disc}");
    const auto fromFive = TextList::make("{decimal})", 5);
    AttributedText text;
    text.append(u16("Intro\n"), {});
    text.append(u16("one\n"), inLists({numbers}));
    // Nested bullets use up no numbers of the outer list, so "two" still gets 2. One level of
    // nesting adds four spaces.
    text.append(u16("inner\n"), inLists({numbers, bullets}));
    text.append(u16("inner two\n"), inLists({numbers, bullets}));
    text.append(u16("two\n"), inLists({numbers}));
    // The computed marker replaces the prefix and is not put in front of it, and the line keeps
    // its own CRLF ending.
    text.append(u16("\t3.\tthree\r\n"), inLists({numbers}));  // a literal prefix from the HTML reader
    text.append(u16("\n"), {});
    text.append(u16("five\n"), inLists({fromFive}));
    text.append(u16("six"), inLists({fromFive}));
    EXPECT_EQ(plainTextFromAttributedString(text),
              "Intro\n"
              "1. one\n"
              "    \u2022 inner\n"
              "    \u2022 inner two\n"
              "2. two\n"
              "3. three\r\n"
              "\n"
              "5) five\n"
              "6) six");
}

TEST(PlainTextBody, AttachmentsAndFormattingDisappear) {
    AttributedText text = AttributedText::fromUTF8("before");
    TextAttributes image;
    image.attachment = std::make_shared<Image>();
    text.append(u16("\uFFFC"), image);
    text.append(u16("after\uFFFC"), {});  // a stray replacement character goes too
    TextAttributes link;
    link.link = "https://example.org";
    link.font = Font{"Georgia", 20, FontTraits::bold};
    text.append(u16(" link"), link);
    EXPECT_EQ(plainTextFromAttributedString(text), "beforeafter link");
    EXPECT_EQ(plainTextFromAttributedString(AttributedText()), "");
}

TEST(PlainTextBody, MarkerPrefixLength) {
    // Ranges are offset and length in UTF-16 units, and the four lines start at 0, 2, 10 and 18.
    const auto text = u16("x\n\t\u2022\tItem\n\tno end\n\t12345678901234567\tlong");
    EXPECT_EQ(listMarkerPrefixLength(text, {0, 2}), 0);
    EXPECT_EQ(listMarkerPrefixLength(text, {2, 8}), 3);
    // The next tab is at 18, just past this range, and must not be taken as the end of a marker.
    EXPECT_EQ(listMarkerPrefixLength(text, {10, 8}), 0);
    EXPECT_EQ(listMarkerPrefixLength(text, {18, 23}), 0);  // 17 characters are too many
}

TEST(PlainTextBody, EachRuleOfTheRichTest) {
    const auto fonts = test::linuxFonts(13);
    struct Case {
        const char* name;
        TextAttributes attributes;
        bool rich;
    };
    // Starts from attributes that count as plain, so a rich result comes from the one change. The
    // list case assigns a whole new set, which leaves it without font and colour.
    auto with = [](auto change) {
        TextAttributes a;
        a.font = Font::system(13);
        a.foregroundColor = Color::textColor();
        change(a);
        return a;
    };
    // Fixed black is rich although it may look like the text colour, while another catalog colour
    // is not. As a background even a catalog colour counts. Indents, left alignment and the quote
    // flag do not make a body rich by themselves.
    const Case cases[] = {
        {"system font, system size, text colour", with([](auto&) {}), false},
        {"no attributes at all", TextAttributes{}, false},
        {"link", with([](auto& a) { a.link = "https://x.org"; }), true},
        {"attachment", with([](auto& a) { a.attachment = std::make_shared<Image>(); }), true},
        {"underline 1", with([](auto& a) { a.underlineStyle = 1; }), true},
        {"underline 0", with([](auto& a) { a.underlineStyle = 0; }), false},
        {"strikethrough 1", with([](auto& a) { a.strikethroughStyle = 1; }), true},
        {"strikethrough 0", with([](auto& a) { a.strikethroughStyle = 0; }), false},
        {"background", with([](auto& a) { a.backgroundColor = Color::textColor(); }), true},
        {"plain black text", with([](auto& a) { a.foregroundColor = Color::black(); }), true},
        {"another catalog colour", with([](auto& a) { a.foregroundColor = Color::catalog("secondaryLabelColor"); }), false},
        {"compose font Helvetica", with([](auto& a) { a.font = Font{"Helvetica", 13}; }), true},
        {"bold system font", with([](auto& a) { a.font = Font::system(13, FontTraits::bold); }), true},
        {"italic system font", with([](auto& a) { a.font = Font::system(13, FontTraits::italic); }), true},
        {"system font at 14", with([](auto& a) { a.font = Font::system(14); }), true},
        {"monospaced system font", with([](auto& a) { a.font = Font::monospacedSystem(13); }), false},
        {"numbered list", with([](auto& a) { a = inLists({TextList::make("{decimal}.")}); }), true},
        {"centred", with([](auto& a) { a.paragraphStyle = ParagraphStyle{TextAlignment::center}; }), true},
        {"justified", with([](auto& a) { a.paragraphStyle = ParagraphStyle{TextAlignment::justified}; }), true},
        {"left", with([](auto& a) { a.paragraphStyle = ParagraphStyle{TextAlignment::left}; }), false},
        {"natural with indents", with([](auto& a) { a.paragraphStyle = ParagraphStyle{TextAlignment::natural, 16, 16}; }), false},
        {"quote marker alone", with([](auto& a) { a.markdownQuote = true; }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain run comes first, so the check has to look past the start of the text to find the
        // formatting.
        AttributedText text = AttributedText::fromUTF8("plain ", with([](auto&) {}));
        text.append(u16("x"), c.attributes);
        EXPECT_EQ(hasRichFormatting(text, fonts), c.rich);
    }
    EXPECT_FALSE(hasRichFormatting(AttributedText(), fonts));
}

}  // namespace
}  // namespace nalvo::editor
