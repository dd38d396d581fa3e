/*
 * Runs editor commands against a Body and checks what they leave in the stored attributes, in the
 * controller's reported state and in the view's typing attributes. Most tests load or type text,
 * place a selection, call a command and compare. Commands act on whatever is selected at that
 * moment, so the selection has to be in place before the call. Where it matters whether text was
 * written back, the test takes the change counter just before the command and compares it
 * afterwards. The Markdown tests switch the whole text to source and back, with confirmation
 * supplied through a callback.
 */
#include "BodyTestSupport.h"

#include "editor/InlineImageStore.h"
#include "editor/MarkdownFormatting.h"

namespace nalvo::editor::test {
namespace {

const Font base = Font::system(13);

// The trait is inverted run by run; the selection is not first brought to one common value.
// "plain" (0 to 4) gains bold while "bold" (6 to 9) loses it, and both edits arrive as a single
// change.
TEST(CharacterCommands, BoldOnAMixedSelectionFlipsEachRun) {
    Body body;
    body.load("plain bold");
    // Done through the view and before the baseline count is taken, so this setup does not enter
    // the comparison at the end.
    body.view->changeAttributes({6, 4}, [](TextAttributes& a) { a.font = a.font->withTraits(FontTraits::bold); });
    body.select(0, 10);
    const int before = body.changes;
    body.controller.toggleFontTrait(FontTraits::bold);
    EXPECT_TRUE(body.at("plain").font->isBold());
    EXPECT_FALSE(body.at("bold").font->isBold());
    EXPECT_EQ(body.changes, before + 1);
}

// With an empty selection the trait goes into the typing attributes alone. The reported state
// follows at once, although the stored text and the change count stay as they were until the next
// character arrives.
TEST(CharacterCommands, BoldAtTheCaretChangesOnlyWhatIsTypedNext) {
    Body body;
    body.type("ab");
    const int before = body.changes;
    body.controller.toggleFontTrait(FontTraits::bold);
    EXPECT_TRUE(body.controller.state().isBold);
    EXPECT_EQ(body.changes, before);  // nothing written back
    body.type("c");
    EXPECT_TRUE(body.at("c").font->isBold());
    EXPECT_FALSE(body.at("a").font->isBold());
}

TEST(CharacterCommands, FamilySizeAndColours) {
    Body body;
    body.load("word");
    body.select(0, 4);
    // Bold goes on first so that the whole-font comparisons below also prove that changing the
    // family keeps the traits and the size.
    body.controller.toggleFontTrait(FontTraits::bold);
    body.controller.setFontFamily("Georgia");
    EXPECT_EQ(body.at("word").font, (Font{"Georgia", 13, FontTraits::bold}));
    EXPECT_EQ(body.controller.state().fontFamily, "Georgia");
    // A family that is not installed leaves the font alone.
    body.controller.setFontFamily("Nonexistent Sans");
    EXPECT_EQ(body.at("word").font->family, "Georgia");
    // nullopt selects the system font, here still at 13 points and bold, and the state then
    // reports no family name.
    body.controller.setFontFamily(std::nullopt);
    EXPECT_EQ(body.at("word").font, Font::system(13, FontTraits::bold));
    EXPECT_EQ(body.controller.state().fontFamily, std::nullopt);
    body.controller.setFontSize(18);
    EXPECT_EQ(body.at("word").font->pointSize, 18);
    EXPECT_EQ(body.controller.state().fontSize, 18);

    body.controller.setTextColor(Color::srgb(1, 0, 0));
    EXPECT_EQ(body.at("word").foregroundColor, Color::srgb(1, 0, 0));
    // Clearing the colour stores textColor() explicitly; the attribute is not left empty.
    body.controller.setTextColor(std::nullopt);
    EXPECT_EQ(body.at("word").foregroundColor, Color::textColor());
}

// Setting a highlight turns text without a colour of its own black, and removing it brings
// textColor() back. An explicitly coloured run, here the blue "b", keeps its colour through both
// steps, so the two letters must be handled as separate runs.
TEST(CharacterCommands, HighlightDarkensAdaptiveTextAndRemovingItRestoresIt) {
    Body body;
    body.load("ab");
    body.view->changeAttributes({1, 1}, [](TextAttributes& a) { a.foregroundColor = Color::srgb(0, 0, 1); });
    body.select(0, 2);
    const Color yellow = Color::srgb(1, 0.93, 0.3);
    body.controller.setHighlightColor(yellow);
    EXPECT_EQ(body.at("a").backgroundColor, yellow);
    EXPECT_EQ(body.at("a").foregroundColor, Color::black());
    EXPECT_EQ(body.at("b").foregroundColor, Color::srgb(0, 0, 1));
    body.controller.setHighlightColor(std::nullopt);
    EXPECT_EQ(body.at("a").backgroundColor, std::nullopt);
    EXPECT_EQ(body.at("a").foregroundColor, Color::textColor());
    EXPECT_EQ(body.at("b").foregroundColor, Color::srgb(0, 0, 1));
}

// Without a selection the command strikes one existing character, the one before the caret: caret
// 3 in "abcde" hits "c" at index 2. At caret 0 nothing precedes it, so the following "a" is taken.
// At the end of the text, caret 5, no stored character changes.
TEST(CharacterCommands, StrikethroughTargetsFollowTheCaret) {
    struct Case {
        std::int32_t caret;
        const char* struck;  // the character struck afterwards, "" for none
    };
    for (const Case& c : {Case{5, ""}, Case{3, "c"}, Case{0, "a"}}) {
        Body body;
        body.load("abcde");
        body.select(c.caret);
        body.controller.toggleStrikethrough();
        for (const char* letter : {"a", "b", "c", "d", "e"}) {
            // An empty struck string equals none of the letters, so that case expects all five to
            // be unstruck. A missing style and a style of 0 both count as not struck.
            EXPECT_EQ(body.at(letter).strikethroughStyle.value_or(0) != 0, std::string(letter) == c.struck)
                << "caret " << c.caret << " letter " << letter;
        }
    }
}

// Selected text and typing attributes are made to disagree: the word is underlined, the typing
// attributes are not. The toggle reads the latter, so it switches underline on and the word stays
// underlined. Had it read the selection, the underline would be gone.
TEST(CharacterCommands, UnderlineFollowsTheTypingAttributesNotTheSelection) {
    Body body;
    body.load("under");
    body.view->changeAttributes({0, 5}, [](TextAttributes& a) { a.underlineStyle = 1; });
    TextAttributes typing = body.view->typingAttributes();
    typing.underlineStyle.reset();
    // The selection is placed before the typing attributes are set, so that placing it cannot
    // overwrite the mismatch the test depends on.
    body.view->placeSelection({0, 5});
    body.view->setTypingAttributes(typing);
    body.controller.toggleUnderline();
    EXPECT_EQ(body.at("under").underlineStyle, 1);
    EXPECT_TRUE(body.controller.state().isUnderline);
}

TEST(CharacterCommands, RefreshWithoutATypingFontResetsTheFlagsButKeepsFamilyAndSize) {
    Body body;
    body.controller.setFontSize(20);
    body.controller.toggleFontTrait(FontTraits::bold);
    ASSERT_TRUE(body.controller.state().isBold);
    // These attributes carry no font at all. The refresh then has nothing to read a size from and
    // keeps the last known 20, while bold falls back to false.
    body.view->setTypingAttributes(TextAttributes{});
    body.controller.refreshFormattingState();
    EXPECT_FALSE(body.controller.state().isBold);
    EXPECT_EQ(body.controller.state().fontSize, 20);
}

TEST(ParagraphCommands, AlignmentKeepsOtherParagraphPropertiesAndIsOneUndoStep) {
    Body body;
    body.load("one\ntwo\nthree");
    // The range includes the line break, so the first paragraph is indented as a whole and the
    // others have no paragraph style.
    body.view->changeAttributes({0, 4}, [](TextAttributes& a) { a.paragraphStyle = ParagraphStyle{.headIndent = 16}; });
    // Covers offsets 1 to 8, from the middle of "one" to the first letter of "three" at 8.
    // Touching a paragraph is enough to align it.
    body.select(1, 8);
    body.controller.setAlignment(TextAlignment::center);
    for (const char* word : {"one", "two", "three"}) EXPECT_EQ(body.at(word).paragraphStyle->alignment, TextAlignment::center);
    EXPECT_EQ(body.at("one").paragraphStyle->headIndent, 16);
    EXPECT_EQ(body.controller.state().alignment, TextAlignment::center);
    body.view->undo();
    // A single undo restores each paragraph to its own earlier condition: "two" has no style
    // again, while "one" keeps a style object with natural alignment.
    EXPECT_EQ(body.at("two").paragraphStyle, std::nullopt);
    EXPECT_EQ(body.at("one").paragraphStyle->alignment, TextAlignment::natural);
}

// There is no paragraph to write to, so the alignment is held in the typing attributes for the
// text to come and no change is reported.
TEST(ParagraphCommands, AlignmentInAnEmptyTextChangesOnlyTheTypingStyle) {
    Body body;
    body.controller.setAlignment(TextAlignment::right);
    EXPECT_EQ(body.changes, 0);
    EXPECT_EQ(body.view->typingAttributes().paragraphStyle->alignment, TextAlignment::right);
    EXPECT_EQ(body.controller.state().alignment, TextAlignment::right);
}

// Pressing the button of the kind already present removes the list; pressing the other kind
// replaces it. The kind is what counts and not the exact marker format, so "{decimal})" is
// recognised as numbering and the number button takes it off.
TEST(ParagraphCommands, ListButtons) {
    const std::string disc(TextList::discFormat), decimal(decimalListMarkerFormat);
    struct Case {
        const char* name;
        std::optional<std::string> existing;
        std::string pressed;
        std::optional<std::string> after;  // none: no list
    };
    for (const Case& c : {Case{"bullets on plain text", std::nullopt, disc, disc},
                          Case{"bullets on bullets", disc, disc, std::nullopt},
                          Case{"numbers on another decimal form", "{decimal})", decimal, std::nullopt},
                          Case{"bullets on numbers", decimal, disc, disc}}) {
        Body body;
        body.load("one\ntwo");
        if (c.existing) {
            const auto list = TextList::make(*c.existing);
            body.view->changeAttributes({0, 7}, [&](TextAttributes& a) { a.paragraphStyle = ParagraphStyle{.textLists = {list}}; });
        }
        // Offsets 1 to 4 reach from "one" over the line break into "two", so both paragraphs are
        // affected though neither is fully selected.
        body.select(1, 4);
        body.controller.toggleList(c.pressed);
        for (const char* word : {"one", "two"}) {
            const auto& style = body.at(word).paragraphStyle;
            if (c.after) {
                // Has to be a fatal assertion, because the next line and the comparison after the
                // loop dereference the style and take the front of its list.
                ASSERT_TRUE(style && style->textLists.size() == 1) << c.name;
                EXPECT_EQ(style->textLists.front()->markerFormat, *c.after) << c.name;
            } else {
                EXPECT_TRUE(!style || style->textLists.empty()) << c.name;
            }
        }
        // Both paragraphs are items of the same list.
        if (c.after) {
            EXPECT_EQ(body.at("one").paragraphStyle->textLists.front(), body.at("two").paragraphStyle->textLists.front());
        }
    }
    // At a caret the caret's paragraph becomes an item, as under a selection.
    Body caret;
    caret.load("one\ntwo");
    // Offset 5 lies inside "two", which starts at 4, so "one" must come out without any paragraph
    // style.
    caret.select(5);
    caret.controller.toggleList(disc);
    EXPECT_EQ(caret.at("one").paragraphStyle, std::nullopt);
    ASSERT_TRUE(caret.at("two").paragraphStyle.has_value());
    EXPECT_EQ(caret.at("two").paragraphStyle->textLists.size(), 1u);
}

// The selection decides the mode. Part of one line gives inline code; a full line, an empty line
// or a selection across a line break gives a block. In "alpha\n\nbeta" offset 6 is the empty line,
// and {3, 4} in "alpha\nbeta" crosses the break at 5. A caret within a filled line changes only
// the typing attributes.
TEST(ParagraphCommands, CodeButtonPicksInlineOrBlockMode) {
    struct Case {
        const char* name;
        const char* text;
        TextRange selection;
        // Null where no existing word should carry code; only the typing attributes are checked
        // then.
        const char* codeWord;   // carries code afterwards
        bool block;
        bool typingCode;
    };
    for (const Case& c : {Case{"caret in a line: only typing", "alpha beta", {3, 0}, nullptr, false, true},
                          Case{"caret on an empty line: block", "alpha\n\nbeta", {6, 0}, nullptr, true, true},
                          Case{"a word: inline", "alpha beta", {6, 4}, "beta", false, true},
                          Case{"a whole line: block", "alpha\nbeta", {0, 5}, "alpha", true, true},
                          Case{"across lines: block", "alpha\nbeta", {3, 4}, "beta", true, true}}) {
        Body body;
        body.load(c.text);
        body.select(c.selection.location, c.selection.length);
        body.controller.toggleCodeBlock();
        if (c.codeWord) {
            EXPECT_TRUE(body.at(c.codeWord).markdownCode) << c.name;
            EXPECT_EQ(body.at(c.codeWord).markdownCodeBlock, c.block) << c.name;
            // Inline code stores a background colour on its text, block code does not.
            EXPECT_EQ(body.at(c.codeWord).backgroundColor.has_value(), !c.block) << c.name;
        }
        EXPECT_EQ(body.view->typingAttributes().markdownCode, c.typingCode) << c.name;
        EXPECT_EQ(body.view->typingAttributes().markdownCodeBlock, c.block) << c.name;
    }
}

TEST(ParagraphCommands, CodeOnCodeRemovesItWithItsColoursAndFont) {
    Body body;
    body.load("alpha\nbeta");
    body.select(0, 5);
    body.controller.toggleCodeBlock();
    ASSERT_EQ(body.view->codeBlockRanges().size(), 1u);
    // The selection is still the one made before the first press, so this call finds code under it
    // and removes it.
    body.controller.toggleCodeBlock();
    EXPECT_FALSE(body.at("alpha").markdownCode);
    // The colour attribute is removed entirely here, unlike setTextColor(nullopt), which writes
    // textColor().
    EXPECT_EQ(body.at("alpha").foregroundColor, std::nullopt);
    EXPECT_EQ(body.at("alpha").font, body.controller.defaultFont);
    EXPECT_TRUE(body.view->codeBlockRanges().empty());
    EXPECT_FALSE(body.view->hadCodeBlocks);
}

TEST(ContentCommands, InsertedTemplateSelectsItsFirstPlaceholder) {
    Body body;
    body.load("Hi ;th");
    AttributedText rendered = AttributedText::fromUTF8("Dear NAME, about TOPIC", defaultTextAttributes(*bodyFonts()));
    // Offsets count within the template itself, before it is inserted.
    rendered.addAttributes({5, 4}, TextAttributes{.templatePlaceholder = "NAME"});
    rendered.addAttributes({17, 5}, TextAttributes{.templatePlaceholder = "TOPIC"});
    // Replaces ";th" at 3, so the placeholders move by 3 in the body: NAME from 5 to 8 and TOPIC
    // from 17 to 20.
    body.controller.insertAttributedText(rendered, TextRange{3, 3});
    EXPECT_EQ(body.text(), "Hi Dear NAME, about TOPIC");
    EXPECT_EQ(body.view->selection(), (TextRange{8, 4}));
    // Tab walks the placeholders and wraps around.
    EXPECT_TRUE(body.view->insertTab());
    EXPECT_EQ(body.view->selection(), (TextRange{20, 5}));
    EXPECT_TRUE(body.view->insertTab());
    EXPECT_EQ(body.view->selection(), (TextRange{8, 4}));
    // Typing over a placeholder keeps neither the placeholder nor its highlight.
    body.type("Ann");
    EXPECT_EQ(body.at("Ann").templatePlaceholder, std::nullopt);
    EXPECT_EQ(body.at("Ann").backgroundColor, std::nullopt);
    // The first undo takes back the typed name together with the removal of NAME; the second takes
    // back the insertion and restores the text it replaced.
    body.view->undo();
    EXPECT_EQ(body.text(), "Hi Dear NAME, about TOPIC");
    body.view->undo();
    EXPECT_EQ(body.text(), "Hi ;th");
}

// The return value tells the caller whether the key was used up. Without a placeholder Tab reports
// false, and Backtab does so until onTabBackward is set, after which the callback runs and the key
// counts as handled.
TEST(ContentCommands, TabWithoutPlaceholdersIsLeftToTheTextAndBacktabToTheOwner) {
    Body body;
    body.load("x");
    EXPECT_FALSE(body.view->insertTab());
    EXPECT_FALSE(body.view->insertBacktab());
    bool back = false;
    body.view->onTabBackward = [&] { back = true; };
    EXPECT_TRUE(body.view->insertBacktab());
    EXPECT_TRUE(back);
}

TEST(MarkdownSource, SwitchesWithoutAskingForWhatMarkdownKeeps) {
    Body body;
    body.load("bold words");
    body.select(0, 4);
    body.controller.toggleFontTrait(FontTraits::bold);
    bool asked = false;
    body.controller.confirmMarkdownSwitch = [&](const std::string&, std::function<void(bool)> answer) {
        asked = true;
        // Agreeing here means an unwanted question would still let the switch go ahead, so it
        // shows up in the asked flag alone.
        answer(true);
    };
    body.controller.toggleMarkdownSource();
    EXPECT_FALSE(asked);
    EXPECT_EQ(body.text(), "**bold** words");
    EXPECT_TRUE(body.controller.state().isMarkdownSource);
    EXPECT_TRUE(body.view->isShowingMarkdownSource);
    // The old selection of four characters is not carried over to the source text; the caret goes
    // to the start.
    EXPECT_EQ(body.view->selection(), (TextRange{0, 0}));
    body.controller.toggleMarkdownSource();
    EXPECT_EQ(body.text(), "bold words");
    EXPECT_TRUE(body.at("bold").font->isBold());
    EXPECT_FALSE(body.view->isShowingMarkdownSource);
}

TEST(MarkdownSource, AsksBeforeDroppingFormattingAndCancelChangesNothing) {
    Body body;
    body.load("marked red");
    body.view->changeAttributes({0, 6}, [](TextAttributes& a) { a.backgroundColor = Color::srgb(1, 1, 0); });
    body.view->changeAttributes({7, 3}, [](TextAttributes& a) { a.underlineStyle = 1; });
    std::string detail;
    std::function<void(bool)> pending;
    body.controller.confirmMarkdownSwitch = [&](const std::string& d, std::function<void(bool)> answer) {
        detail = d;
        // The answer is stored and given after the toggle has returned, so the controller must
        // cope with a late reply.
        pending = std::move(answer);
    };
    body.controller.toggleMarkdownSource();
    EXPECT_EQ(detail,
              "Markdown cannot keep the highlights and underline in this message. They are removed when you switch, "
              "and stay removed when you switch back.");
    ASSERT_TRUE(pending);
    pending(false);
    EXPECT_EQ(body.text(), "marked red");
    EXPECT_FALSE(body.controller.state().isMarkdownSource);
    body.controller.toggleMarkdownSource();
    pending(true);
    EXPECT_EQ(body.text(), "marked red");
    EXPECT_TRUE(body.controller.state().isMarkdownSource);
    // Going back builds rich text from the Markdown, which has no record of the highlight or the
    // underline, so both stay gone.
    body.controller.exitMarkdownSource();
    EXPECT_EQ(body.at("marked").backgroundColor, std::nullopt);
    EXPECT_EQ(body.at("red").underlineStyle, std::nullopt);
}

// A view that is not editable refuses the replacement. Both flags must then keep their old value
// in either direction; otherwise the controller and view would treat rich text as source, or
// source as rich text.
TEST(MarkdownSource, FlagsChangeOnlyWhenTheTextWasReplaced) {
    Body body;
    body.load("*x*");
    body.view->editable = false;
    body.controller.toggleMarkdownSource();
    EXPECT_FALSE(body.controller.state().isMarkdownSource);
    EXPECT_FALSE(body.view->isShowingMarkdownSource);
    body.view->editable = true;
    body.controller.toggleMarkdownSource();
    ASSERT_TRUE(body.controller.state().isMarkdownSource);
    body.view->editable = false;
    body.controller.exitMarkdownSource();
    EXPECT_TRUE(body.controller.state().isMarkdownSource);
    EXPECT_TRUE(body.view->isShowingMarkdownSource);
}

// The last two items are joined by "and" with no comma before it, and an empty list gives an empty
// string. The confirmation message uses the same form, as in "highlights and underline".
TEST(MarkdownSource, JoinedForSentence) {
    EXPECT_EQ(joinedForSentence({}), "");
    EXPECT_EQ(joinedForSentence({"images"}), "images");
    EXPECT_EQ(joinedForSentence({"images", "fonts"}), "images and fonts");
    EXPECT_EQ(joinedForSentence({"images", "fonts", "alignment"}), "images, fonts and alignment");
}

// No view is attached to this controller, so each call must return early and leave the state as
// constructed, with only the font size set.
TEST(ContentCommands, CommandsWithoutABodyDoNothing) {
    RichTextEditorController controller(bodyFonts());
    controller.toggleFontTrait(FontTraits::bold);
    controller.toggleMarkdownSource();
    controller.insertAttributedText(AttributedText::fromUTF8("x"));
    EXPECT_EQ(controller.state(), FormattingState{.fontSize = 13});
}

}  // namespace
}  // namespace nalvo::editor::test
