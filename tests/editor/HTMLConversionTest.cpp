/*
 * Tests the way from AttributedText to HTML, the way back, and both in one trip. The fixture
 * installs a known font catalog and points the image store at a temporary folder, so the tests
 * depend neither on installed fonts nor on stored images. Export first swaps inline images and
 * code blocks for token words, writes the remaining text as HTML and then turns the tokens into
 * img and pre elements; one test follows these stages one by one. Import is tested on whole
 * documents, and its passes for lists and dark text colours are also called directly.
 */
#include "editor/HTMLExport.h"
#include "editor/HTMLImport.h"
#include "editor/InlineImageStore.h"
#include "editor/MarkdownFormatting.h"

#include "EditorImages.h"
#include "EditorTestSupport.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

namespace nalvo::editor {
namespace {

using test::withFont;

// A fixed value makes the token words predictable: the first image becomes NALVOINLINEIMGT_0X and
// the first code block NALVOCODEBLOCKT_0.
const HTMLExport::Tokens fixedTokens{"T"};

TextAttributes font(double size = 13, std::uint32_t traits = 0) { return withFont(Font::system(size, traits)); }

class HTMLConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before each test, because calls without a catalog argument read the shared one.
        FontCatalog::setShared(std::make_shared<FontCatalog>(test::linuxFonts()));
        InlineImageStore::useFolder(dir_ / "NalvoInlineImages");
    }
    // Keeps the test catalog from carrying over into later tests.
    void TearDown() override { FontCatalog::setShared(nullptr); }

    // A stored 960 x 540 image, shown at 480 x 270.
    std::shared_ptr<InlineImageAttachment> storedImage(const std::string& cid) {
        // An ASSERT cannot be used in a function that returns a value, so a failed store is only
        // recorded here.
        EXPECT_TRUE(InlineImageStore::store(test::encodedImage(960, 540, "png"), "image/png", cid));
        return std::make_shared<InlineImageAttachment>(cid, InlineImageStore::loadImage(cid));
    }

    // An image is one U+FFFC unit with the attachment among its attributes. The attributes are
    // taken by value, so the caller's set is left as it was.
    static AttributedText imageRun(std::shared_ptr<InlineImageAttachment> image, TextAttributes attributes = font()) {
        attributes.attachment = std::move(image);
        return AttributedText(icu::UnicodeString(char16_t(0xFFFC)), attributes);
    }

    nalvo::test::TempDir dir_;
};

TEST_F(HTMLConversionTest, FontFamilyStacks) {
    // A family that is already part of a fallback list is moved to the front, not repeated:
    // 'Courier New' is followed by Menlo, Monaco, Consolas and monospace. A name with a space gets
    // quotes even when it arrives without them, as Andale Mono does.
    const std::pair<const char*, const char*> table[] = {
        {"'.AppleSystemUIFont'", "-apple-system, BlinkMacSystemFont, 'Helvetica Neue', Helvetica, Arial, sans-serif"},
        {"'Helvetica Neue'", "'Helvetica Neue', Helvetica, Arial, sans-serif"},
        {"Helvetica", "Helvetica, Arial, sans-serif"},
        {"Avenir", "Avenir, Helvetica, Arial, sans-serif"},
        {"Menlo", "Menlo, Monaco, Consolas, 'Courier New', monospace"},
        {"'.SystemUIFontMonospaced'", "Menlo, Monaco, Consolas, 'Courier New', monospace"},
        {"'Courier New'", "'Courier New', Menlo, Monaco, Consolas, monospace"},
        {"Andale Mono", "'Andale Mono', Menlo, Monaco, Consolas, 'Courier New', monospace"},
        {"'Times New Roman'", "'Times New Roman', Georgia, serif"},
        {"Palatino", "Palatino, Georgia, 'Times New Roman', serif"},
    };
    for (const auto& [family, stack] : table) {
        SCOPED_TRACE(family);
        EXPECT_EQ(HTMLExport::cssFontFamilyStack(family), stack);
    }
    // Only "font:" shorthands are widened.
    EXPECT_EQ(HTMLExport::fixingCSSFontFamilies(
                  "p {font: 13.5px Avenir; font-family: Avenir} span {font: bold 12px 'Times New Roman'}"),
              "p {font: 13.5px Avenir, Helvetica, Arial, sans-serif; font-family: Avenir} "
              "span {font: bold 12px 'Times New Roman', Georgia, serif}");
}

TEST_F(HTMLConversionTest, TokensStandInTheirParagraphsAndComeBackAsImgAndPre) {
    auto image = storedImage("pic@nalvo");
    AttributedText body = AttributedText::fromUTF8("Look ", font());
    body.append(imageRun(image));
    body.append(AttributedText::fromUTF8(" here\n", font()));
    const TextAttributes code = MarkdownFormatting::codeBlockAttributes(Font::system(14.5));
    body.append(AttributedText::fromUTF8("if (a < b && \"c\") {\n  x > 1;\n", code));
    body.append(AttributedText::fromUTF8("after", font()));

    std::vector<HTMLExport::InlineImageRecord> images;
    std::vector<HTMLExport::CodeBlockRecord> blocks;
    // Images are replaced first, and the code block step works on that result. The two record
    // lists hold what is needed to build the elements again later.
    auto withImages = HTMLExport::replacingInlineImagesWithPlaceholders(body, fixedTokens, images);
    auto withBlocks = HTMLExport::replacingCodeBlocksWithPlaceholders(withImages, fixedTokens, blocks);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].cid, "pic@nalvo");
    EXPECT_EQ(images[0].width, 480);
    EXPECT_EQ(images[0].height, 270);
    ASSERT_EQ(blocks.size(), 1u);
    // The last newline of the block is not part of its text. It stays in the body, where it ends
    // the paragraph holding the token, so "after" still begins a new one.
    EXPECT_EQ(toUTF8(blocks[0].text), "if (a < b && \"c\") {\n  x > 1;");
    // Code is set one point below the 14.5 passed in. The final HTML rounds the 13.5 to 14px.
    EXPECT_EQ(blocks[0].fontSize, 13.5);
    // The image token takes the place of one unit within its line, whereas both lines of code
    // shrink to a single token paragraph.
    EXPECT_EQ(withBlocks.utf8(), "Look NALVOINLINEIMGT_0X here\nNALVOCODEBLOCKT_0\nafter");

    auto written = HTMLExport::attributedStringToHTML(withBlocks);
    ASSERT_TRUE(written);
    EXPECT_NE(written->find(">Look NALVOINLINEIMGT_0X here</span></p>"), std::string::npos) << *written;
    // The block's token must be alone in its paragraph, since a pre element takes its place and
    // must not share it with other text.
    EXPECT_NE(written->find(R"(<p style="margin: 0; white-space: pre-wrap"><span style="font: 13px -apple-system, )"
                            R"(BlinkMacSystemFont, 'Helvetica Neue', Helvetica, Arial, sans-serif;">)"
                            "NALVOCODEBLOCKT_0</span></p>"),
              std::string::npos)
        << *written;

    auto html = HTMLExport::html(body, fixedTokens);
    ASSERT_TRUE(html);
    EXPECT_NE(html->find(R"(Look <img src="cid:pic@nalvo" width="480" height="270" )"
                         R"(style="max-width: 100%; height: auto;" alt=""> here</span></p>)"),
              std::string::npos)
        << *html;
    // In the code text <, > and & are escaped, while quotes stay as they are. The line break and
    // the leading spaces are written out directly and rely on pre-wrap.
    EXPECT_NE(html->find(R"(<pre style="margin: 6px 0; padding: 10px 12px; background-color: #f0f0f2; )"
                         R"(color: #29292e; border-radius: 6px; white-space: pre-wrap; font-size: 14px; )"
                         R"(line-height: 1.4; font-family: Menlo, Monaco, Consolas, 'Courier New', monospace">)"
                         "if (a &lt; b &amp;&amp; \"c\") {\n  x &gt; 1;</pre>"),
              std::string::npos)
        << *html;
    // No token may be left behind once the elements are in place.
    EXPECT_EQ(html->find("NALVO"), std::string::npos);

    // Typed text that looks like a token of another export stays text.
    auto typed = HTMLExport::html(AttributedText::fromUTF8("NALVOINLINEIMG0X NALVOCODEBLOCK0", font()));
    ASSERT_TRUE(typed);
    EXPECT_NE(typed->find("NALVOINLINEIMG0X NALVOCODEBLOCK0"), std::string::npos);
    // An attachment that is no inline image leaves no trace.
    TextAttributes other = font();
    other.attachment = std::make_shared<TextAttachment>();
    AttributedText withFile = AttributedText::fromUTF8("a", font());
    withFile.append(AttributedText(icu::UnicodeString(char16_t(0xFFFC)), other));
    auto fileHTML = HTMLExport::html(withFile);
    ASSERT_TRUE(fileHTML);
    EXPECT_NE(fileHTML->find(">a</span></p>"), std::string::npos) << *fileHTML;
}

// Model -> HTML -> model gives the model back (system colours are left out of HTML).
TEST_F(HTMLConversionTest, RoundTrips) {
    auto image = storedImage("round@nalvo");
    const auto bullets = TextList::make(std::string(TextList::discFormat));
    const auto numbers = TextList::make(std::string(decimalListMarkerFormat));
    // The second argument is the number of the first item, which has to survive the trip as well.
    const auto fromThree = TextList::make(std::string(decimalListMarkerFormat), 3);
    // Lists are given from the outermost inwards. Items belong to the same list only if they share
    // the same list object, so the cases below reuse bullets, numbers and fromThree.
    auto inList = [](std::vector<TextListRef> lists, TextAttributes a = font()) {
        a.paragraphStyle = ParagraphStyle{TextAlignment::natural, 0, 0, std::move(lists)};
        return a;
    };
    // Takes the attributes by value and returns the changed copy, so the base set can be reused.
    auto with = [](TextAttributes a, auto change) {
        change(a);
        return a;
    };
    auto build = [](std::initializer_list<std::pair<const char*, TextAttributes>> runs) {
        AttributedText text;
        for (const auto& [chunk, attributes] : runs) text.append(AttributedText::fromUTF8(chunk, attributes));
        return text;
    };
    const TextAttributes red = with(font(), [](auto& a) { a.foregroundColor = Color::srgb(1, 0, 0); });
    const TextAttributes marked = with(font(), [](auto& a) {
        a.backgroundColor = Color::srgb(1, 1, 0);
        a.underlineStyle = 1;
        a.strikethroughStyle = 1;
    });
    const TextAttributes link = with(font(), [](auto& a) { a.link = "https://example.com/a?b=1&c=2"; });
    const TextAttributes bold = font(13, FontTraits::bold);
    const TextAttributes boldItalic = font(16, FontTraits::bold | FontTraits::italic);
    const TextAttributes georgia = withFont(Font{"Georgia", 15, 0});
    const TextAttributes heading = with(withFont(MarkdownFormatting::headingFont(1, Font::system(13))),
                                        [](auto& a) { a.markdownHeading = true; });
    const TextAttributes code = MarkdownFormatting::codeAttributes(Font::system(13));
    const TextAttributes codeBlock = MarkdownFormatting::codeBlockAttributes(Font::system(13));
    const TextAttributes centered = with(font(), [](auto& a) { a.paragraphStyle = ParagraphStyle{TextAlignment::center}; });

    // Built apart from the table because build takes only text chunks, and the image run needs its
    // attachment.
    AttributedText withImage = build({{"Before ", font()}});
    withImage.append(imageRun(image));
    withImage.append(AttributedText::fromUTF8(" after", font()));

    // The lists case returns to the outer bullets after two nested items, so "two" must come back
    // in the same list as "one". The plain case ends with a newline and the others do not, so a
    // final newline must be neither lost nor added.
    const std::pair<const char*, AttributedText> cases[] = {
        {"plain paragraphs, blank lines, spaces and tabs",
         build({{"Hello  world\n\n\tIndented   text\nLast line\n", font()}})},
        {"colours and decorations", build({{"plain ", font()}, {"red", red}, {" and ", font()}, {"marked", marked}})},
        {"fonts", build({{"bold", bold}, {" big", boldItalic}, {" serif\n", georgia}, {"next", font()}})},
        {"links", build({{"see ", font()}, {"the site", link}, {" now", font()}})},
        {"headings and alignment", build({{"Title\n", heading}, {"middle\n", centered}, {"body", font()}})},
        {"lists",
         build({{"one\n", inList({bullets})},
                {"inner\n", inList({bullets, numbers})},
                {"inner two\n", inList({bullets, numbers})},
                {"two\n", inList({bullets})},
                {"between\n", font()},
                {"third\n", inList({fromThree})},
                {"fourth", inList({fromThree})}})},
        {"code", build({{"run ", font()}, {"make -j", code}, {" then\n", font()}, {"a  <b>\n\n  c\n", codeBlock},
                        {"end", font()}})},
        {"image", withImage},
    };
    for (const auto& [name, model] : cases) {
        SCOPED_TRACE(name);
        auto html = HTMLExport::html(model);
        ASSERT_TRUE(html);
        auto back = HTMLImport::attributedStringFromHTML(*html, test::linuxFonts());
        ASSERT_TRUE(back) << *html;
        AttributedText expected = model;
        HTMLExport::clearingDynamicTextColors(expected);
        // Compares descriptions instead of the texts, because reading creates new list objects and
        // lists are equal only by identity. The description names them L1, L2 and so on in both
        // texts.
        EXPECT_EQ(back->debugDescription(), expected.debugDescription()) << *html;
    }
}

TEST_F(HTMLConversionTest, ReadsAGmailDraft) {
    auto image = storedImage("ii_lz3k9@mail");
    // Mixes block and inline markup as a mail editor writes it: nested div elements, a list inside
    // a list item, old font and strike tags, a quote, an image by content id and a signature.
    const std::string draft =
        R"h(<div dir="ltr">Hi Anna,<div><br></div><div>Here is the <b>plan</b> for <i>Monday</i>:</div>)h"
        R"h(<div><ul><li>First item</li><li>Second with <a href="https://example.com/x">a link</a></li></ul>)h"
        R"h(<ol><li>one</li><li>two<ol><li style="margin-left:15px">nested</li></ol></li></ol></div>)h"
        R"h(<div><font color="#ff0000">Red text</font> and <span style="background-color:rgb(255,255,0)">lit</span></div>)h"
        R"h(<blockquote class="gmail_quote" style="margin:0px 0px 0px 0.8ex;border-left:1px solid rgb(204,204,204)">)h"
        R"h(Quoted</blockquote><pre>code  line</pre><h2>Heading</h2><div><u>u</u> <s>s</s> <strike>t</strike></div>)h"
        R"h(<div><img src="cid:ii_lz3k9@mail" alt="image.png" width="120"><br></div>)h"
        R"h(<div><a href="javascript:alert(1)">bad</a>&nbsp;&amp;</div><br clear="all">)h"
        R"h(<div><div dir="ltr" class="gmail_signature">-- <br>Me</div></div></div>)h";
    auto text = HTMLImport::attributedStringFromHTML(draft, test::linuxFonts());
    ASSERT_TRUE(text);
    // A div holding only a br gives one empty line, but the br after the image adds none, since
    // the end of the div already breaks the line there. The double space survives inside pre, the
    // space after "--" is dropped before the line break, and the non-breaking space stays U+00A0.
    EXPECT_EQ(text->utf8(),
              "Hi Anna,\n\nHere is the plan for Monday:\nFirst item\nSecond with a link\none\ntwo\nnested\n"
              "Red text and lit\nQuoted\ncode  line\nHeading\nu s t\n\uFFFC\nbad\u00A0&\n\n--\nMe");

    // Finds the first match, so a needle must not occur earlier in the text. "u" alone would hit
    // the one in "Quoted", hence "u " with its space.
    auto at = [&](std::string_view needle) {
        auto index = text->string().indexOf(fromUTF8(needle));
        EXPECT_GE(index, 0) << needle;
        return text->attributesAt(index);
    };
    EXPECT_TRUE(at("plan").font->isBold());
    EXPECT_TRUE(at("Monday").font->isItalic());
    EXPECT_EQ(at("a link").link, "https://example.com/x");
    EXPECT_FALSE(at("bad").link);  // script URLs are not links
    EXPECT_EQ(at("Red").foregroundColor, Color::srgb(1, 0, 0));
    EXPECT_EQ(at("lit").backgroundColor, Color::srgb(1, 1, 0));
    EXPECT_TRUE(at("Quoted").markdownQuote);
    EXPECT_TRUE(at("code").markdownCodeBlock);
    EXPECT_TRUE(at("Heading").markdownHeading);
    EXPECT_TRUE(at("Heading").font->isBold());
    EXPECT_EQ(at("u ").underlineStyle, 1);
    EXPECT_EQ(at("s t\n").strikethroughStyle, 1);
    // Two units on is the "t", which came from a strike element, while the "s" before it came from
    // an s element.
    EXPECT_EQ(text->attributesAt(text->string().indexOf(u"s t\n") + 2).strikethroughStyle, 1);

    const auto first = at("First").paragraphStyle;
    const auto second = at("Second").paragraphStyle;
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->textLists.size(), 1u);
    EXPECT_EQ(first->textLists[0], second->textLists[0]);  // one list object
    EXPECT_EQ(first->textLists[0]->markerFormat, "{disc}");
    const auto nested = at("nested").paragraphStyle;
    ASSERT_TRUE(nested);
    ASSERT_EQ(nested->textLists.size(), 2u);
    // The inner list sits inside the item "two", so its items carry the outer list object first
    // and their own list second.
    EXPECT_EQ(nested->textLists[0], at("two").paragraphStyle->textLists[0]);
    EXPECT_EQ(nested->textLists[1]->markerFormat, "{decimal}.");

    // Attributes hold the attachment as its base type, so the cast also checks that the reader
    // made an inline image.
    const auto* attachment = dynamic_cast<const InlineImageAttachment*>(at("\uFFFC").attachment.get());
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->cid(), "ii_lz3k9@mail");
    EXPECT_EQ(attachment->width(), 120);
    // The draft gives only the width. The height follows the stored image's shape: 120 x 540 / 960
    // is 67.5, rounded to 68.
    EXPECT_EQ(attachment->height(), 68);
}

// The reader never reaches the network: remote images, style sheets, frames and
// entities pointing at a live loopback server are left alone.
// The "cid:" scheme is read in any letter case: each spelling gives the stored image.
TEST_F(HTMLConversionTest, TheCidSchemeIsReadInAnyCase) {
    // Stored once for the loop. Only the scheme changes between rounds, and the id after it is
    // spelled the same each time.
    storedImage("any-case@nalvo");
    for (const std::string scheme : {"cid:", "CID:", "Cid:"}) {
        SCOPED_TRACE(scheme);
        auto text = HTMLImport::attributedStringFromHTML("<p>See <img src=\"" + scheme + "any-case@nalvo\"></p>",
                                                         test::linuxFonts());
        ASSERT_TRUE(text);
        // The image takes one unit right after "See ", and the space before it is kept.
        EXPECT_EQ(text->utf8(), "See \uFFFC");
        const auto index = text->string().indexOf(char16_t(0xFFFC));
        ASSERT_GE(index, 0);
        const auto image = std::dynamic_pointer_cast<const InlineImageAttachment>(text->attributesAt(index).attachment);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->cid(), "any-case@nalvo");
    }
}

TEST_F(HTMLConversionTest, ReadingNeverFetchesAnything) {
    // A listening server is used so that an attempted fetch would arrive and be counted, instead
    // of failing unseen.
    nalvo::test::TestServer server;
    const std::string base = server.baseURL();
    // Puts the server's address into many kinds of reference: document type, style sheet, import
    // rule, script, base, backgrounds, images, frame, object, video poster and SVG. The base
    // element matters too, as it would turn relative addresses into remote ones.
    const std::string html =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"" + base + "/dtd\">"
        "<html><head><link rel=\"stylesheet\" href=\"" + base + "/style.css\">"
        "<style>@import url(" + base + "/import.css); body { background: url(" + base + "/bg.png) }</style>"
        "<script src=\"" + base + "/script.js\"></script><base href=\"" + base + "/\"></head>"
        "<body background=\"" + base + "/body.png\"><p>Text <img src=\"" + base + "/remote.png\" width=\"10\">"
        "<img src=\"cid:missing@x\"><img srcset=\"" + base + "/set.png 2x\"></p>"
        "<iframe src=\"" + base + "/frame\"></iframe><object data=\"" + base + "/object\"></object>"
        "<video poster=\"" + base + "/poster.png\"></video><svg><image href=\"" + base + "/svg.png\"/></svg>"
        "<p style=\"background-image: url(" + base + "/inline.png)\">More</p></body></html>";
    auto text = HTMLImport::attributedStringFromHTML(html, test::linuxFonts());
    ASSERT_TRUE(text);
    // Neither the remote images nor the cid with no stored image leave a U+FFFC, and the space
    // before them goes too.
    EXPECT_EQ(text->utf8(), "Text\nMore");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HTMLConversionTest, ImportedListsContinueAcrossBlankLinesAndLoseMarkerText) {
    // Takes the list as an argument so that each paragraph can be given a list object of its own,
    // as when an import splits one list into several.
    auto listed = [](TextListRef list) {
        TextAttributes a = font();
        a.paragraphStyle = ParagraphStyle{TextAlignment::natural, 0, 0, {std::move(list)}};
        return a;
    };
    const auto first = TextList::make("{decimal}", 2);
    const auto second = TextList::make("{decimal}");
    const auto third = TextList::make("{decimal}");
    const auto bullets = TextList::make("{disc}");
    AttributedText text = AttributedText::fromUTF8("a\n", listed(first));
    // Adds two paragraphs outside any list, one empty and one of spaces and a tab. Both count as
    // blank, so the lists on either side are joined.
    text.append(AttributedText::fromUTF8("\n \t \n", font()));
    text.append(AttributedText::fromUTF8("b\n", listed(second)));
    text.append(AttributedText::fromUTF8("words\n", font()));
    text.append(AttributedText::fromUTF8("c\n", listed(third)));
    // The marker here is part of the text, between two tabs. It is removed because the paragraph
    // is in a list, while the tab before "keep" stays because that paragraph is not.
    text.append(AttributedText::fromUTF8("\t\u2022\td\n", listed(bullets)));
    text.append(AttributedText::fromUTF8("\tkeep", font()));

    auto result = HTMLImport::normalizingImportedLists(text);
    EXPECT_EQ(result.utf8(), "a\n\n \t \nb\nwords\nc\nd\n\tkeep");
    // at(0) throws if the paragraph lost its lists. The needles must match first in the right
    // paragraph: "d" alone would be found in "words", so the last check uses "d\n".
    auto listAt = [&](std::string_view needle) {
        return result.attributesAt(result.string().indexOf(fromUTF8(needle))).paragraphStyle->textLists.at(0);
    };
    EXPECT_EQ(listAt("a"), listAt("b"));
    // The plain "{decimal}" format gains its dot, and the starting number 2 of the first list
    // survives the change of format.
    EXPECT_EQ(listAt("a")->markerFormat, "{decimal}.");
    EXPECT_EQ(listAt("a")->startingItemNumber, 2);
    EXPECT_NE(listAt("c"), listAt("a"));  // a text paragraph ended the list
    EXPECT_EQ(listAt("c")->markerFormat, "{decimal}.");
    // The bullet list needs no new format, so it must still be the same object.
    EXPECT_EQ(listAt("d\n"), bullets);
}

TEST_F(HTMLConversionTest, DarkAppearanceAdaptsOnlyDarkNeutralText) {
    auto colored = [](std::optional<Color> color, bool link = false) {
        TextAttributes a = font();
        a.foregroundColor = color;
        if (link) a.link = "https://example.com";
        return a;
    };
    // Grey of 0.4 is adapted and grey of 0.8 is not. Text without a colour gets the system text
    // colour, and a link keeps its own colour even when it is black.
    const struct {
        const char* name;
        TextAttributes attributes;
        std::optional<Color> expected;
    } cases[] = {
        {"black", colored(Color::black()), Color::textColor()},
        {"dark grey", colored(Color::srgb(0.4, 0.4, 0.4)), Color::textColor()},
        {"none", colored(std::nullopt), Color::textColor()},
        {"red", colored(Color::srgb(1, 0, 0)), Color::srgb(1, 0, 0)},
        {"light grey", colored(Color::srgb(0.8, 0.8, 0.8)), Color::srgb(0.8, 0.8, 0.8)},
        {"link", colored(Color::black(), true), Color::black()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AttributedText text = AttributedText::fromUTF8("x", c.attributes);
        // Works on the text in place, so the result is read from the same object.
        HTMLImport::adaptingDarkTextColors(text);
        EXPECT_EQ(text.attributesAt(0).foregroundColor, c.expected);
    }
    const std::string html = R"(<p><span style="color: #000">dark</span></p>)";
    // The last argument switches the adaptation on. With it off, the black from the style is kept.
    EXPECT_EQ(HTMLImport::attributedStringFromHTML(html, test::linuxFonts(), true)->attributesAt(0).foregroundColor,
              Color::textColor());
    EXPECT_EQ(HTMLImport::attributedStringFromHTML(html, test::linuxFonts(), false)->attributesAt(0).foregroundColor,
              Color::black());
}

TEST_F(HTMLConversionTest, ParsesCSSColours) {
    // Three digits stand for doubled ones, so #0F0 is #00FF00. The alpha in rgba() is ignored,
    // names match in any case, and a wrong digit count, an unknown name or an unfinished rgb(
    // gives no colour.
    const std::pair<const char*, std::optional<Color>> table[] = {
        {"#ff0000", Color::srgb(1, 0, 0)}, {"#0F0", Color::srgb(0, 1, 0)},
        {"rgb(0, 0, 255)", Color::srgb(0, 0, 1)}, {"rgba(255,255,255,0.5)", Color::srgb(1, 1, 1)},
        {"Black", Color::srgb(0, 0, 0)}, {"#12", std::nullopt}, {"bogus", std::nullopt}, {"rgb(", std::nullopt},
    };
    for (const auto& [text, color] : table) {
        SCOPED_TRACE(text);
        EXPECT_EQ(HTMLImport::parseCSSColor(text), color);
    }
}

}  // namespace
}  // namespace nalvo::editor
