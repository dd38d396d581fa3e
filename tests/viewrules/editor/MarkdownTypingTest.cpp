/*
 * Feeds Markdown to a body one key at a time and checks that finished markers vanish from the text
 * and turn into attributes. A table of cases covers the individual shortcuts: each row gets a
 * fresh Body, then its text, its attributes and the on-screen mirror are compared. The remaining
 * tests cover when conversion must not happen and how typing, conversion, deletion and formatting
 * are grouped into undo steps. Conversion happens during typing, so the shortcut and source flags
 * have to be set before the first key.
 */
#include "BodyTestSupport.h"

#include "editor/MarkdownFormatting.h"

#include <functional>

namespace nalvo::editor::test {
namespace {

// Requires exactly one list, so a nested item fails. The style and the count are tested first
// because the last operand dereferences both.
bool hasList(const TextAttributes& a, std::string_view format) {
    return a.paragraphStyle && a.paragraphStyle->textLists.size() == 1 &&
           a.paragraphStyle->textLists.front()->markerFormat == format;
}

struct TypingCase {
    const char* name;
    const char* keys;
    bool shortcuts;
    const char* text;  // the body afterwards
    // Checks the attributes, since the remaining text cannot show whether a marker was converted
    // or just lost.
    std::function<bool(const Body&)> holds;
};

class MarkdownTypingTest : public ::testing::TestWithParam<TypingCase> {};

TEST_P(MarkdownTypingTest, TypedMarkdownBecomesRichText) {
    const TypingCase& c = GetParam();
    Body body;
    body.view->markdownShortcuts = c.shortcuts;
    body.type(c.keys);
    EXPECT_EQ(body.text(), c.text);
    // On failure the attributed text is printed, as the plain text alone would not explain a wrong
    // attribute.
    EXPECT_TRUE(c.holds(body)) << body.view->text().debugDescription();
    // The on-screen copy followed every edit.
    EXPECT_EQ(toUTF8(body.mirror), c.text);
}

// The starting point for the expected heading fonts, and the font that text after a heading must
// return to.
const Font base = Font::system(13);

// The row name becomes part of the test name, so it must be unique and free of spaces and
// punctuation. A Return can itself be used up: in "- a\n\nb" the second one ends the list and adds
// no line, leaving "a\nb", and the Return after a fence disappears with it. In "- - x" the first
// marker starts the list, so the second stays as text.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, MarkdownTypingTest,
    ::testing::Values(
        TypingCase{"BoldClosesOnTheSecondAsterisks", "a **b**x", true, "a bx",
                   [](const Body& b) { return b.at("b").font->isBold() && !b.at("x").font->isBold() && !b.at("a").font->isBold(); }},
        TypingCase{"ShortcutsOffLeaveTheMarkers", "**b**", false, "**b**",
                   [](const Body& b) { return !b.at("b").font->isBold(); }},
        TypingCase{"Backticks", "`x` y", true, "x y",
                   [](const Body& b) { return b.at("x").markdownCode && !b.at("y").markdownCode; }},
        TypingCase{"Strikethrough", "~~s~~", true, "s",
                   [](const Body& b) { return b.at("s").strikethroughStyle.value_or(0) != 0; }},
        TypingCase{"HeadingOne", "# Title", true, "Title",
                   [](const Body& b) {
                       // The marker is gone before the title is typed, so the heading look reaches
                       // "T" through the typing attributes.
                       return b.at("T").markdownHeading && b.at("T").font == MarkdownFormatting::headingFont(1, base);
                   }},
        TypingCase{"HeadingThree", "### t", true, "t",
                   [](const Body& b) { return b.at("t").font == MarkdownFormatting::headingFont(3, base); }},
        TypingCase{"FourNumberSignsStayText", "#### t", true, "#### t",
                   [](const Body& b) { return !b.at("t").markdownHeading; }},
        TypingCase{"HeadingEndsWithItsLine", "# T\nb", true, "T\nb",
                   [](const Body& b) { return !b.at("b").markdownHeading && b.at("b").font == base; }},
        TypingCase{"DashStartsABulletList", "- item", true, "item",
                   [](const Body& b) { return hasList(b.at("item"), TextList::discFormat); }},
        TypingCase{"PlusToo", "+ item", true, "item",
                   [](const Body& b) { return hasList(b.at("item"), TextList::discFormat); }},
        TypingCase{"MarkerInsideAListStaysText", "- - x", true, "- x",
                   [](const Body& b) { return hasList(b.at("x"), TextList::discFormat); }},
        TypingCase{"OneParenStartsANumberedList", "1) one", true, "one",
                   [](const Body& b) { return hasList(b.at("one"), decimalListMarkerFormat); }},
        TypingCase{"OtherNumbersStayText", "2. two", true, "2. two",
                   [](const Body& b) { return !b.at("two").paragraphStyle || b.at("two").paragraphStyle->textLists.empty(); }},
        TypingCase{"ReturnContinuesAList", "- a\nb", true, "a\nb",
                   [](const Body& b) { return hasList(b.at("b"), TextList::discFormat); }},
        TypingCase{"ReturnOnAnEmptyItemEndsTheList", "- a\n\nb", true, "a\nb",
                   [](const Body& b) { return hasList(b.at("a"), TextList::discFormat) && b.at("b").paragraphStyle->textLists.empty(); }},
        TypingCase{"Quote", "> q", true, "q",
                   [](const Body& b) {
                       // A quote is a flag, an indent of 16 and a text colour together; the row on
                       // leaving a quote checks that the flag and the indent are dropped again.
                       return b.at("q").markdownQuote && b.at("q").paragraphStyle->headIndent == 16 &&
                              b.at("q").foregroundColor == MarkdownFormatting::quoteTextColor();
                   }},
        TypingCase{"ReturnOnAnEmptyQuoteLineLeavesIt", "> q\n\np", true, "q\np",
                   [](const Body& b) { return !b.at("p").markdownQuote && b.at("p").paragraphStyle->headIndent == 0; }},
        TypingCase{"FenceAndReturnStartACodeBlock", "```\nx", true, "x",
                   [](const Body& b) { return b.at("x").markdownCodeBlock && b.view->codeBlockRanges().size() == 1; }},
        TypingCase{"FenceWithSpacesIsAPlainLine", "``` \nx", true, "``` \nx",
                   [](const Body& b) { return !b.at("x").markdownCode; }},
        TypingCase{"ReturnOnAnEmptyCodeLineLeavesTheBlock", "```\nx\n\ny", true, "x\ny",
                   [](const Body& b) { return b.at("x").markdownCodeBlock && !b.at("y").markdownCode; }},
        TypingCase{"NothingConvertsInsideCode", "```\n**b**", true, "**b**",
                   [](const Body& b) { return !b.at("b").font->isBold(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The conversion is a step of its own on top of the typing. The first undo returns "x **b**" as
// plain text without converting it again, the second removes the typing, and so two redos are
// needed to get back to the bold "b".
TEST(MarkdownTyping, UndoRightAfterAConversionBringsTheMarkersBack) {
    Body body;
    body.view->markdownShortcuts = true;
    body.type("x **b**");
    ASSERT_EQ(body.text(), "x b");
    body.view->undo();
    EXPECT_EQ(body.text(), "x **b**");
    EXPECT_FALSE(body.at("b").font->isBold());
    body.view->undo();
    EXPECT_EQ(body.text(), "");
    body.view->redo();
    body.view->redo();
    EXPECT_EQ(body.text(), "x b");
    EXPECT_TRUE(body.at("b").font->isBold());
}

TEST(MarkdownTyping, AMarkerAtTheEndOfTheTextStylesTheFirstCharacterTypedAfterIt) {
    Body body;
    body.view->markdownShortcuts = true;
    body.type("a\n");
    // The new last line holds no character that could carry the heading, so it waits in the typing
    // attributes for the "h".
    body.type("## ");
    EXPECT_EQ(body.text(), "a\n");
    EXPECT_TRUE(body.view->typingAttributes().markdownHeading);
    body.type("h");
    EXPECT_TRUE(body.at("h").markdownHeading);
    // Removing the marker and styling the paragraph is one step.
    body.view->undo();
    EXPECT_EQ(body.text(), "a\n");
}

// Conversion reacts to single typed characters. Text that arrives in one insertion, even a
// complete "**b**", is stored as it is.
TEST(MarkdownTyping, SeveralCharactersAtOnceConvertNothing) {
    Body body;
    body.view->markdownShortcuts = true;
    body.view->insertText(fromUTF8("**b**"));
    EXPECT_EQ(body.text(), "**b**");
    body.view->insertText(fromUTF8("# "));
    EXPECT_EQ(body.text(), "**b**# ");
}

// The source flag overrides the enabled shortcuts. With no list started, the second Return has
// nothing to end and both line breaks stay.
TEST(MarkdownTyping, NothingConvertsWhileShowingSource) {
    Body body;
    body.view->markdownShortcuts = true;
    body.view->isShowingMarkdownSource = true;
    body.type("- **b**\n\n");
    EXPECT_EQ(body.text(), "- **b**\n\n");
}

TEST(Undo, TypingIsOneStepUntilTheCaretMovesAndFormattingCommandsAreNotSteps) {
    Body body;
    body.type("hello");
    // The caret is already at 5 after typing, yet placing it there still closes the step, so "
    // world" becomes a second one.
    body.select(5);
    body.type(" world");
    body.select(0, 5);
    body.controller.toggleFontTrait(FontTraits::bold);
    ASSERT_TRUE(body.at("hello").font->isBold());
    // The bold command registered nothing: undo takes back the last typing.
    body.view->undo();
    EXPECT_EQ(body.text(), "hello");
    body.view->undo();
    EXPECT_EQ(body.text(), "");
    EXPECT_FALSE(body.view->canUndo());
    body.view->redo();
    // The undone " world" is still waiting to be redone at this point; the next edit discards it.
    EXPECT_EQ(body.text(), "hello");
    // A new edit drops what could be redone.
    body.type("!");
    EXPECT_FALSE(body.view->canRedo());
    EXPECT_EQ(toUTF8(body.mirror), body.text());
}

// The two deletions run backwards from the end, offset 1 and then 0, and join into one step, so a
// single undo returns both letters with their italics. Once the text is empty, the typing
// attributes keep the look of what was deleted.
TEST(Undo, BackspacesCoalesceAndTheDeletedLookIsTypedOn) {
    Body body;
    body.type("ab");
    body.select(0, 2);
    body.controller.toggleFontTrait(FontTraits::italic);
    body.select(2);
    body.view->deleteRange({1, 1});
    body.view->deleteRange({0, 1});
    EXPECT_EQ(body.text(), "");
    EXPECT_TRUE(body.view->typingAttributes().font->isItalic());
    body.view->undo();
    EXPECT_EQ(body.text(), "ab");
    EXPECT_TRUE(body.at("a").font->isItalic());
}

}  // namespace
}  // namespace nalvo::editor::test

namespace nalvo::editor::test {
namespace {

// As the on-screen view reports keys: typing over a selection is the selection's
// deletion, then the insertion.
TEST(Undo, ConversionsAreStepsAndAReplacedSelectionIsOneStepWithWhatReplacedIt) {
    Body body;
    body.view->markdownShortcuts = true;
    // Deletes and inserts as two separate view calls, which the undo history has to recognise as
    // one replacement.
    const auto key = [&](const std::string& text) {
        if (body.view->selection().length > 0) body.view->deleteRange(body.view->selection());
        body.view->insertText(fromUTF8(text));
    };
    // The seventh key closes the bold marker and triggers the conversion, which the first undo
    // then takes back alone.
    for (const char* c : {"x", " ", "*", "*", "b", "*", "*"}) key(c);
    ASSERT_EQ(body.text(), "x b");
    body.view->undo();
    EXPECT_EQ(body.text(), "x **b**");
    // Selects all seven characters of "x **b**". The "n" deletes them and is inserted, and "e" and
    // "w" join the same step. If the deletion were a step apart, the next undo would leave an
    // empty text.
    body.select(0, 7);
    for (const char* c : {"n", "e", "w"}) key(c);
    EXPECT_EQ(body.text(), "new");
    body.view->undo();
    EXPECT_EQ(body.text(), "x **b**");
    body.view->undo();
    EXPECT_EQ(body.text(), "");
}

}  // namespace
}  // namespace nalvo::editor::test
