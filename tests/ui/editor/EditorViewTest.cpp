/*
 * Drives the editor in a real window and checks that the model, the GTK view and the exported body
 * agree after an edit. Two parameterized suites load and change whole bodies; the other tests send
 * keys, click toolbar buttons by name, paste, drop files and answer dialogs. Edits made on the
 * model or by emitting a widget's signal are checked at once, whereas key presses, dialogs and
 * picture decoding finish on the main loop and are waited for with waitUntil. The wait for the
 * expected text has to come before a look-up by index, since the indices belong to that text.
 */
#include "EditorFixture.h"

#include "base/ManualScheduler.h"
#include "editor/ComposeFonts.h"
#include "editor/MarkdownFormatting.h"
#include "model/ImageThumbnail.h"
#include "ui/editor/ComposeInsertMenuButton.h"
#include "ui/editor/EditorDialogs.h"

#include <gdkmm/contentprovider.h>
#include <gsk/gl/gskglrenderer.h>
#include <gtkmm/droptarget.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

namespace nalvo::ui::testing {
namespace {

using editor::AttributedText;
using editor::Color;
using editor::Font;
using editor::TextAttributes;
using test::ui::pressKeys;
using test::ui::typeText;
using test::ui::waitUntil;

TextAttributes plain() { return editor::defaultTextAttributes(); }

// Applies the change to a copy of the defaults, so a case names only what differs from plain text.
TextAttributes with(const std::function<void(TextAttributes&)>& change) {
    TextAttributes a = plain();
    change(a);
    return a;
}

// Joins the parts in order, each with its own attributes; a line break inside a part carries that
// part's attributes too.
AttributedText runs(std::initializer_list<std::pair<const char*, TextAttributes>> parts) {
    AttributedText text;
    for (const auto& [chars, attributes] : parts) text.append(editor::fromUTF8(chars), attributes);
    return text;
}

// One entry for each nesting level, the outermost first. Paragraphs that share the same list
// object are items of one list, which is what lets their numbers run on.
editor::ParagraphStyle listStyle(std::vector<editor::TextListRef> lists) { return editor::ParagraphStyle{.textLists = std::move(lists)}; }

// The body is made by a function rather than held as a value, because parameters are created
// before any fixture: the picture case has to store its image after SetUp has set the store's
// folder.
struct MirrorCase {
    const char* name;
    std::function<AttributedText()> model;
};

class ModelToView : public EditorFixture, public ::testing::WithParamInterface<MirrorCase> {};

// Each body is shown with the look its model asks for, stays mirrored after typing at
// its end, after undo and redo, and after a zoom.
TEST_P(ModelToView, TheViewMirrorsTheModelThroughEdits) {
    body().loadText(GetParam().model());
    expectViewMirrorsModel("loaded");
    body().setSelectedRange({body().text().length(), 0});
    // Inserts into the GTK buffer as a user's typing would, not into the model. The check that
    // follows shows that the letter reached the model, and the mirror check that it took the look
    // the model gave it.
    gtk_text_buffer_insert_interactive_at_cursor(buffer(), "x", 1, TRUE);
    EXPECT_EQ(body().text().string().char32At(body().text().length() - 1), U'x');
    expectViewMirrorsModel("typed");
    body().undo();
    expectViewMirrorsModel("undone");
    body().redo();
    expectViewMirrorsModel("redone");
    // Zoom changes the sizes and margins that are expected, not the model: 14 points become 17.5
    // and round to 18, and a list level goes from 24 to 30.
    editorWidget->setZoom(1.25);
    expectViewMirrorsModel("zoomed");
}

// The lambda at the end turns each case's name into the test's name, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ModelToView,
    ::testing::Values(
        MirrorCase{"Attributes",
                   [] {
                       const Font base = Font::system(14);
                       return runs({{"bold ", with([&](auto& a) { a.font = base.withTraits(editor::FontTraits::bold); })},
                                    {"italic ", with([&](auto& a) { a.font = base.withTraits(editor::FontTraits::italic); })},
                                    {"under ", with([](auto& a) { a.underlineStyle = 1; })},
                                    {"struck ", with([](auto& a) { a.strikethroughStyle = 1; })},
                                    {"red ", with([](auto& a) { a.foregroundColor = Color::srgb(0.85, 0.15, 0.15); })},
                                    {"marked ", with([](auto& a) { a.backgroundColor = Color::srgb(1, 0.93, 0.3); })},
                                    {"Georgia 20", with([](auto& a) { a.font = Font{"Georgia", 20}; })},
                                    {"\ncentred", with([](auto& a) {
                                         // The line break opens this run but still ends the first
                                         // paragraph. The first paragraph's start therefore stays
                                         // left aligned, and the centring is compared at the "c".
                                         a.paragraphStyle = editor::ParagraphStyle{.alignment = editor::TextAlignment::center};
                                     })}});
                   }},
        MirrorCase{"NestedAndNumberedLists",
                   [] {
                       // Two separate lists with the same format: an inner item carries both, so
                       // its margin is two levels deep, 4 + 48 at zoom 1.
                       const auto outer = editor::TextList::make(std::string(editor::TextList::discFormat));
                       const auto inner = editor::TextList::make(std::string(editor::TextList::discFormat));
                       // Starts at 3 and is shared by both lines of the last part, which makes
                       // them items 3 and 4 of one list.
                       const auto numbered = editor::TextList::make(std::string(editor::decimalListMarkerFormat), 3);
                       return runs({{"one\n", with([&](auto& a) { a.paragraphStyle = listStyle({outer}); })},
                                    {"inner\n", with([&](auto& a) { a.paragraphStyle = listStyle({outer, inner}); })},
                                    {"three\nfour", with([&](auto& a) { a.paragraphStyle = listStyle({numbered}); })}});
                   }},
        MirrorCase{"CodeBlockAndInlineCode",
                   [] {
                       const Font base = Font::system(13);
                       return runs({{"let x = 1\nlet y = 2\n", editor::MarkdownFormatting::codeBlockAttributes(base)},
                                    {"then ", plain()},
                                    {"call()", editor::MarkdownFormatting::codeAttributes(base)}});
                   }},
        MirrorCase{"LinkAndMention",
                   [] {
                       return runs({{"see ", plain()},
                                    {"the site", with([](auto& a) { a.link = "https://example.org"; })},
                                    {" and ", plain()},
                                    {"@Ann", with([](auto& a) {
                                         a.link = "mailto:ann@example.org";
                                         a.mention = "ann@example.org";
                                         // The mention's own colour comes before the link blue in
                                         // modelLook, so #1a73e8 is expected here, while the link
                                         // still gives the underline.
                                         a.foregroundColor = Color::srgb(0.1, 0.45, 0.91);
                                         a.font = Font::system(13, editor::FontTraits::bold);
                                     })}});
                   }},
        MirrorCase{"InlineImageAndEmoji",
                   [] {
                       const std::string cid = editor::InlineImageStore::newContentID();
                       const auto png = editor::test::encodedImage(40, 20, "png");
                       // Stored before the attachment below is built, since that loads the image
                       // by its content ID.
                       editor::InlineImageStore::store(png, "image/png", cid);
                       TextAttributes image;
                       image.attachment = std::make_shared<editor::InlineImageAttachment>(cid, editor::InlineImageStore::loadImage(cid));
                       // The emoji takes two UTF-16 units but one buffer character, so after it a
                       // model index is one ahead of its buffer offset: the "b" is at index 5 and
                       // offset 4. The picture's character follows it, which tests the offsets
                       // past a surrogate pair with an attachment as well.
                       return runs({{"a \xF0\x9F\x98\x80 b", plain()}, {"\xEF\xBF\xBC", image}, {"\nafter", plain()}});
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChangeCase {
    const char* name;
    std::function<void(editor::ComposeBodyText&)> change;
};

// Without this GoogleTest would print the bytes of the struct when a case fails.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangeToView : public EditorFixture, public ::testing::WithParamInterface<ChangeCase> {};

// Underline and a highlight that each span runs of other looks: a change to part of
// them, or text put inside them, leaves every character as the model says.
TEST_P(ChangeToView, AChangedPartOfTheBodyIsMirrored) {
    const Font base = Font::system(14);
    const auto underlined = [](TextAttributes a) {
        a.underlineStyle = 1;
        return a;
    };
    // Positions used by the cases: "alpha " is 0 to 5, "beta " 6 to 10, "gamma " 11 to 16, "delta"
    // 17 to 21 and " end" 22 to 25. The underline covers 0 to 21 and the highlight 17 to 25, so
    // they overlap on "delta".
    body().loadText(runs({{"alpha ", underlined(with([](auto& a) { a.foregroundColor = Color::srgb(0.85, 0.15, 0.15); }))},
                          {"beta ", underlined(with([&](auto& a) { a.font = base.withTraits(editor::FontTraits::bold); }))},
                          {"gamma ", underlined(plain())},
                          {"delta", underlined(with([](auto& a) { a.backgroundColor = Color::srgb(1, 0.93, 0.3); }))},
                          {" end", with([](auto& a) { a.backgroundColor = Color::srgb(1, 0.93, 0.3); })}}));
    expectViewMirrorsModel("loaded");
    GetParam().change(body());
    expectViewMirrorsModel("changed");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeToView,
    ::testing::Values(
        ChangeCase{"UnderlineOffInsideAStretch",
                   [](auto& b) { b.changeAttributes({8, 6}, [](TextAttributes& a) { a.underlineStyle = 0; }); }},
        ChangeCase{"BoldAcrossRuns",
                   [](auto& b) {
                       // Covers 3 to 17, from the "h" of "alpha" to the "d" of "delta". It touches
                       // four runs, and their underline, colour and highlight have to survive the
                       // change of font.
                       b.changeAttributes({3, 15}, [](TextAttributes& a) { a.font = Font::system(14, editor::FontTraits::bold); });
                   }},
        ChangeCase{"EverythingPlain",
                   [](auto& b) { b.changeAttributes({0, b.text().length()}, [](TextAttributes& a) { a = plain(); }); }},
        ChangeCase{"UnderlineOverTheLastRunJoinsItsNeighbour",
                   [](auto& b) { b.changeAttributes({17, 9}, [](TextAttributes& a) { a.underlineStyle = 1; }); }},
        ChangeCase{"PlainTextTypedInsideAStretch",
                   [](auto& b) { b.replaceCharacters({8, 0}, AttributedText(editor::fromUTF8("xyz"), plain())); }},
        ChangeCase{"PlainTextReplacingTheEndOfAStretch",
                   [](auto& b) { b.replaceCharacters({20, 6}, AttributedText(editor::fromUTF8("new"), plain())); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorFixture, ListMarkersAreNumberedFromTheListStart) {
    const auto numbered = editor::TextList::make(std::string(editor::decimalListMarkerFormat), 3);
    const auto bullets = editor::TextList::make(std::string(editor::TextList::discFormat));
    body().loadText(runs({{"three\nfour\n", with([&](auto& a) { a.paragraphStyle = listStyle({numbered}); })},
                          {"dot", with([&](auto& a) { a.paragraphStyle = listStyle({bullets}); })}}));
    // The paragraphs start at 0, 6 and 11. The numbered list begins at 3, so its second item shows
    // 4, and the bullet list after it takes its own marker. Index 2 lies inside a paragraph and
    // has none.
    EXPECT_EQ(view().listMarker(0), "3.");
    EXPECT_EQ(view().listMarker(6), "4.");
    EXPECT_EQ(view().listMarker(11), bullets->marker(1));
    EXPECT_EQ(view().listMarker(2), "");
}

// Real key presses: Markdown typing, Return continuing a list, the format keys and undo.
TEST_F(EditorFixture, TypingFormattingAndUndoWithTheKeyboard) {
    // The closing ** turns "there" bold and removes the markers, and "- " starts a list. Return
    // after "one" continues it, and Return on the empty item that follows "two" ends it, so two
    // typed breaks leave only one in the text.
    ASSERT_TRUE(typeText(*window, "Hi **there** and\n- one\ntwo\n\nend"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "Hi there and\none\ntwo\nend"; })) << body().text().utf8();
    // Looks the word up anew on each call, so it can be used inside waitUntil while the text is
    // changing. It finds the first occurrence, and the word has to be in the text by then.
    const auto at = [&](const char* word) { return body().text().attributesAt(body().text().string().indexOf(editor::fromUTF8(word))); };
    EXPECT_TRUE(at("there").font->isBold());
    EXPECT_FALSE(at(" and").font->isBold());
    EXPECT_EQ(at("one").paragraphStyle->textLists.size(), 1u);
    // Both items hold the same list, so Return continued the first one instead of starting
    // another.
    EXPECT_EQ(at("two").paragraphStyle->textLists.front(), at("one").paragraphStyle->textLists.front());
    EXPECT_TRUE(!at("end").paragraphStyle || at("end").paragraphStyle->textLists.empty());
    expectViewMirrorsModel("typed");
    // The plain export writes the bullets out, while the model's own text has none and keeps them
    // in the paragraph style.
    EXPECT_EQ(editorWidget->body().plain, "Hi there and\n\u2022 one\n\u2022 two\nend");
    EXPECT_TRUE(editorWidget->body().isRich);

    // Select "end" with the keyboard, make it bold and italic with the keys.
    ASSERT_TRUE(pressKeys(*window, "shift+Home"));
    ASSERT_TRUE(waitUntil([&] { return body().selection().length == 3; }));
    ASSERT_TRUE(pressKeys(*window, "ctrl+b"));
    ASSERT_TRUE(waitUntil([&] { return at("end").font->isBold(); }));
    ASSERT_TRUE(pressKeys(*window, "ctrl+i"));
    ASSERT_TRUE(waitUntil([&] { return at("end").font->isItalic(); }));
    ASSERT_TRUE(waitUntil([&] { return controller->state().isBold && controller->state().isItalic; }));
    expectViewMirrorsModel("formatted");

    // Undo takes back the last typing (the format keys are no steps of their own).
    ASSERT_TRUE(pressKeys(*window, "ctrl+z"));
    // "end" goes as a whole although it was made bold and italic after it was typed; the lines
    // above it stay.
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "Hi there and\none\ntwo\n"; })) << body().text().utf8();
    ASSERT_TRUE(pressKeys(*window, "ctrl+shift+z"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "Hi there and\none\ntwo\nend"; }));
    expectViewMirrorsModel("redone");
    // Redo brought the selection back with the text; End leaves it.
    EXPECT_EQ(body().selection().length, 3);
    ASSERT_TRUE(pressKeys(*window, "End"));
    // The three backticks and Return open a code block and leave the text, so "let x" follows
    // "end" directly. The Return after "let x" stays within the block, which is why there is still
    // one range.
    ASSERT_TRUE(typeText(*window, "\n```\nlet x\n"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8().ends_with("end\nlet x\n"); })) << body().text().utf8();
    EXPECT_EQ(body().codeBlockRanges().size(), 1u);
    EXPECT_TRUE(at("let x").markdownCodeBlock) << body().text().debugDescription();
}

TEST_F(EditorFixture, ToolbarButtonsRunTheCommandsAndShowTheState) {
    body().loadText(AttributedText::fromUTF8("alpha beta", plain()));
    body().setSelectedRange({0, 5});
    // Emitting the signal runs the button's handlers before the call returns, so the model can be
    // checked on the next line. A failed ASSERT ends only this lambda, not the test.
    const auto click = [&](const char* name) {
        auto* button = dynamic_cast<Gtk::Button*>(test::ui::findByName(*toolbar, name));
        ASSERT_NE(button, nullptr) << name;
        g_signal_emit_by_name(button->gobj(), "clicked");
    };
    click("format-bold");
    click("format-underline");
    click("format-align-center");
    EXPECT_TRUE(body().text().attributesAt(0).font->isBold());
    EXPECT_EQ(body().text().attributesAt(0).underlineStyle, 1);
    // Index 7 lies in "beta", outside the selection: alignment goes to the whole paragraph, while
    // bold and underline stay on the selected word.
    EXPECT_EQ(body().text().attributesAt(7).paragraphStyle->alignment, editor::TextAlignment::center);
    auto* bold = test::ui::findByName(*toolbar, "format-bold");
    auto* left = test::ui::findByName(*toolbar, "format-align-left");
    ASSERT_TRUE(waitUntil([&] { return bold->has_css_class("accent"); }));
    EXPECT_FALSE(left->has_css_class("accent"));
    EXPECT_TRUE(test::ui::findByName(*toolbar, "format-align-center")->has_css_class("accent"));
    click("format-text-color-Red");
    EXPECT_EQ(body().text().attributesAt(0).foregroundColor, editor::textColorChoices()[0].color);
    click("format-highlight-Yellow");
    click("format-numbers");
    expectViewMirrorsModel("toolbar");
    // The button does no more here than emit the signal; the listener runs during the click, so
    // the result can be read straight after it.
    std::string linkShown;
    toolbar->signalShowLinkSheet().connect([&] { linkShown = "yes"; });
    click("format-link");
    EXPECT_EQ(linkShown, "yes");
    screenshotLightAndDark(*toolbar, "editor-toolbar-bold-centred");

    // Markdown source disables the formatting group but not its own button.
    click("format-markdown");
    auto* dialog = test::ui::findWindow("markdown-switch-dialog");
    ASSERT_TRUE(waitUntil([&] { return (dialog = test::ui::findWindow("markdown-switch-dialog")) != nullptr; }));
    // Cancel has to leave both the mode and the text as they were; only the second round, answered
    // with "show", switches to the source.
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(dialog), "cancel");
    ASSERT_TRUE(waitUntil([] { return test::ui::findWindow("markdown-switch-dialog") == nullptr; }));
    EXPECT_FALSE(controller->state().isMarkdownSource);
    EXPECT_EQ(body().text().utf8(), "alpha beta");
    click("format-markdown");
    ASSERT_TRUE(waitUntil([&] { return (dialog = test::ui::findWindow("markdown-switch-dialog")) != nullptr; }));
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(dialog), "show");
    ASSERT_TRUE(waitUntil([] { return test::ui::findWindow("markdown-switch-dialog") == nullptr; }));
    ASSERT_TRUE(controller->state().isMarkdownSource);
    // Markdown source keeps the list number and the bold. The underline, the colours and the
    // centring set above do not appear in it.
    EXPECT_EQ(body().text().utf8(), "1. **alpha** beta");
    EXPECT_FALSE(bold->is_sensitive());
    // The same button now leads back, so it stays enabled, changes its tooltip and carries the
    // accent class.
    auto* markdown = test::ui::findByName(*toolbar, "format-markdown");
    EXPECT_TRUE(markdown->is_sensitive());
    EXPECT_EQ(markdown->get_tooltip_text(), "Show formatted text");
    EXPECT_TRUE(markdown->has_css_class("accent"));
    expectViewMirrorsModel("markdown source");
}

// Each style from the toolbar on a selected word: the view shows it (the buffer's tags
// say what the model holds), the export writes it, and typing on at the caret keeps it
// visible as well.
TEST_F(EditorFixture, EachToolbarStyleShowsInTheViewAndInTheExport) {
    // Each case pairs a button with a test on the look read from the view and a fragment that the
    // exported HTML must contain.
    struct Case {
        const char* button;
        std::function<bool(const Look&)> shown;
        const char* exported;
    } cases[] = {
        {"format-bold", [](const Look& l) { return l.bold; }, "bold "},
        {"format-italic", [](const Look& l) { return l.italic; }, "italic "},
        {"format-underline", [](const Look& l) { return l.underline; }, "text-decoration: underline"},
        {"format-strikethrough", [](const Look& l) { return l.strike; }, "text-decoration: line-through"},
        {"format-text-color-Red", [](const Look& l) { return l.foreground == "#d92626"; }, "color: #d92626"},
        {"format-highlight-Yellow", [](const Look& l) { return l.background == "#ffed4d"; }, "background-color: #ffed4d"},
        {"format-align-center", [](const Look& l) { return l.justification == GTK_JUSTIFY_CENTER; }, "text-align: center"},
        {"format-bullets", [](const Look& l) { return l.leftMargin > 4; }, "<ul"},
        {"format-numbers", [](const Look& l) { return l.leftMargin > 4; }, "<ol"},
        {"format-code", [](const Look& l) { return l.monospace; }, "<code>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Loading the text afresh clears the style of the round before, so each button is tried on
        // plain text.
        body().loadText(AttributedText::fromUTF8("alpha beta", plain()));
        body().setSelectedRange({0, 5});
        auto* button = dynamic_cast<Gtk::Button*>(test::ui::findByName(*toolbar, c.button));
        ASSERT_NE(button, nullptr);
        g_signal_emit_by_name(button->gobj(), "clicked");
        EXPECT_TRUE(c.shown(viewLook(0))) << ::testing::PrintToString(viewLook(0));
        // Index 6 is the "b" of "beta". It is not a paragraph start, so viewLook leaves its
        // alignment and margin at their defaults; that lets the same check serve the alignment and
        // list buttons, which act on the whole line.
        EXPECT_FALSE(c.shown(viewLook(6))) << "beta stays plain";
        expectViewMirrorsModel(c.button);
        EXPECT_NE(editorWidget->body().html.find(c.exported), std::string::npos) << editorWidget->body().html;
    }

    // Struck at the caret, typing on is struck, on screen as in the model.
    body().loadText(AttributedText::fromUTF8("alpha beta", plain()));
    // No selection this time: the caret stands right after "alpha", so the button has to set the
    // look of what is typed next.
    body().setSelectedRange({5, 0});
    view().grab_focus();
    g_signal_emit_by_name(test::ui::findByName(*toolbar, "format-strikethrough")->gobj(), "clicked");
    ASSERT_TRUE(typeText(*window, "xy"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "alphaxy beta"; })) << body().text().utf8();
    // In "alphaxy beta" index 4 is the last letter of "alpha" and 5 and 6 are the typed ones. The
    // line is expected to run on from the word into the new letters without a gap.
    for (std::int32_t i : {4, 5, 6}) {
        EXPECT_EQ(body().text().attributesAt(i).strikethroughStyle, 1) << i;
        EXPECT_TRUE(viewLook(i).strike) << i;
    }
    expectViewMirrorsModel("typed on struck");
}

// The line of struck text, rendered as GL renders it and as the window does: a row
// across the struck gap between two letters in the text's colour, at every body size
// (the font's own line is thinner than a pixel, and GL drops it where it falls
// between pixel rows).
TEST_F(EditorFixture, StruckTextShowsItsLineWithEveryRenderer) {
    GtkNative* native = gtk_widget_get_native(GTK_WIDGET(view().gobj()));
    GskRenderer* gl = gsk_gl_renderer_new();
    GError* error = nullptr;
    // A renderer has to be realized for a surface before it can draw. Where that fails, the error
    // and the renderer are released and the test is skipped rather than failed.
    if (!gsk_renderer_realize(gl, gtk_native_get_surface(native), &error)) {
        const std::string why = error ? error->message : "";
        g_clear_error(&error);
        g_object_unref(gl);
        GTEST_SKIP() << "no GL here: " << why;
    }
    // The window's renderer is borrowed from the window and is not released here; only the GL one
    // belongs to the test.
    const std::pair<const char*, GskRenderer*> renderers[] = {{"window", gtk_native_get_renderer(native)}, {"GL", gl}};
    const Gdk::RGBA text = view().get_style_context()->get_color();
    // Spaces draw nothing themselves, so a coloured row found between the two letters can only be
    // the line.
    const std::string gap(20, ' ');
    // Steps of 0.5 are exact in binary, so the loop does reach 20 and the comparison with 13
    // further down holds exactly. That makes 21 sizes.
    for (double size = 10; size <= 20; size += 0.5) {
        body().loadText(AttributedText::fromUTF8("x" + gap + "x", with([&](auto& a) { a.font = Font::system(size); })));
        body().setSelectedRange({0, body().text().length()});
        g_signal_emit_by_name(test::ui::findByName(*toolbar, "format-strikethrough")->gobj(), "clicked");
        // Collapses the selection so that its highlight is not drawn behind the pixels to be
        // measured.
        body().setSelectedRange({0, 0});
        // The new text has to be laid out and drawn before its positions and its snapshot are
        // read.
        ASSERT_TRUE(test::ui::waitForFrames(view(), 2));
        GtkTextIter first, last;
        // The text is "x" at 0, spaces at 1 to 20 and "x" at 21. Measuring from offset 2 to offset
        // 19 leaves one space free on each side, so no edge of a letter falls in the range.
        gtk_text_buffer_get_iter_at_offset(buffer(), &first, 2);
        gtk_text_buffer_get_iter_at_offset(buffer(), &last, int(gap.size()) - 1);
        GdkRectangle a, b;
        gtk_text_view_get_iter_location(view().gobj(), &first, &a);
        gtk_text_view_get_iter_location(view().gobj(), &last, &b);
        int left = 0, top = 0, right = 0, unused = 0;
        view().buffer_to_window_coords(Gtk::TextWindowType::WIDGET, a.x, a.y, left, top);
        view().buffer_to_window_coords(Gtk::TextWindowType::WIDGET, b.x + b.width, b.y, right, unused);
        const int width = view().get_width(), height = view().get_height();
        // The line must lie inside the view, because the coordinates are used below as indices
        // into the pixel array.
        ASSERT_TRUE(left < right && top >= 0 && top + a.height < height) << size;

        for (const auto& [name, renderer] : renderers) {
            SCOPED_TRACE(std::string(name) + " renderer, size " + std::to_string(size));
            GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(view().gobj()));
            GtkSnapshot* snapshot = gtk_snapshot_new();
            gdk_paintable_snapshot(paintable, snapshot, width, height);
            // Consumes the snapshot and returns a node that the test owns, or null if nothing was
            // drawn.
            GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
            g_object_unref(paintable);
            ASSERT_NE(node, nullptr);
            // The viewport starts at the view's corner and has its size, so one texture pixel
            // stands for one widget unit and widget coordinates can index the pixels directly.
            const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
            GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
            gsk_render_node_unref(node);
            if (size == 13 && renderer == gl) {
                std::filesystem::create_directories(test::ui::screenshotDirectory());
                gdk_texture_save_to_png(texture, (test::ui::screenshotDirectory() / "compose-body-struck-gl.png").c_str());
            }
            std::vector<guchar> pixels(std::size_t(width) * std::size_t(height) * 4);
            gdk_texture_download(texture, pixels.data(), std::size_t(width) * 4);
            g_object_unref(texture);
            // Premultiplied B, G, R, A bytes: the line is the text's colour over what is behind it.
            const auto channel = [&](int x, int y, int c) { return pixels[(std::size_t(y) * width + x) * 4 + c] / 255.0; };
            // Compares a pixel with the text's colour laid over the background, which is sampled
            // in the same column at the top of the text line, above the strike. With black text of
            // alpha 0.8 on white, a colour channel is expected at 1 * 0.2 + 0 = 0.2. The tolerance
            // of 0.1 is about 25 steps of 255.
            const auto struck = [&](int x, int y) {
                const double a = text.get_alpha();
                // Premultiplied and in the byte order of the pixels, so index c means the same
                // channel on both sides.
                const double line[] = {text.get_blue() * a, text.get_green() * a, text.get_red() * a, a};
                for (int c = 0; c < 4; ++c) {
                    if (std::abs(channel(x, y, c) - (channel(x, top, c) * (1 - a) + line[c])) > 0.1) return false;
                }
                return true;
            };
            int rows = 0;
            for (int y = top; y < top + a.height; ++y) {
                bool across = true;
                // One pixel is left out at each end, where the line may cover a pixel only in
                // part. A row counts only if every pixel looked at in it matches, so a broken line
                // gives no row.
                for (int x = left + 1; x < right - 1 && across; ++x) across = struck(x, y);
                rows += across;
            }
            EXPECT_GE(rows, 1) << "no line of the text's colour across the struck gap";
            EXPECT_LE(rows, 3) << "a line, not a block";
        }
    }
    // GSK requires a realized renderer to be unrealized before its last reference goes.
    gsk_renderer_unrealize(gl);
    g_object_unref(gl);
}

// The line under underlined text and under a link, rendered as GL renders it and as
// the window does, zoomed and not: a row across the underlined gap between two letters
// in the text's (the link's) colour. The font's own line is thinner than a pixel at
// most zoomed sizes, and GL drops it where it falls between pixel rows.
TEST_F(EditorFixture, UnderlinedTextAndLinksShowTheirLineZoomedWithEveryRenderer) {
    GtkNative* native = gtk_widget_get_native(GTK_WIDGET(view().gobj()));
    GskRenderer* gl = gsk_gl_renderer_new();
    GError* error = nullptr;
    if (!gsk_renderer_realize(gl, gtk_native_get_surface(native), &error)) {
        const std::string why = error ? error->message : "";
        g_clear_error(&error);
        g_object_unref(gl);
        GTEST_SKIP() << "no GL here: " << why;
    }
    const std::pair<const char*, GskRenderer*> renderers[] = {{"window", gtk_native_get_renderer(native)}, {"GL", gl}};
    const Gdk::RGBA text = view().get_style_context()->get_color();
    // The link colour of modelLook, #1c70d9, as fractions: 0.11 * 255 = 28.05 gives 1c, 0.44 gives
    // 70 and 0.85 gives d9.
    const GdkRGBA link{0.11f, 0.44f, 0.85f, 1};
    const std::string gap(20, ' ');
    // style is applied on top of the 13 point font, and color is what the drawn line must show:
    // the view's text colour for the underline, the fixed blue for the link.
    struct Case {
        const char* name;
        std::function<void(TextAttributes&)> style;
        GdkRGBA color;
    };
    const Case cases[] = {{"underline", [](TextAttributes& a) { a.underlineStyle = 1; }, *text.gobj()},
                          {"link", [](TextAttributes& a) { a.link = "https://example.org"; }, link}};
    for (const auto& c : cases) {
        // At 13 points these zooms give 13, 14.3, 16.25, 19.5 and 11.7, so the line falls at
        // different fractions of a pixel row.
        for (double zoom : {1.0, 1.1, 1.25, 1.5, 0.9}) {
            editorWidget->setZoom(zoom);
            body().loadText(AttributedText::fromUTF8("x" + gap + "x", with([&](auto& a) {
                                                         a.font = Font::system(13);
                                                         c.style(a);
                                                     })));
            body().setSelectedRange({0, 0});
            ASSERT_TRUE(test::ui::waitForFrames(view(), 2));
            GtkTextIter first, last;
            // The same span as in the strikethrough test: offsets 2 to 19 of the twenty spaces,
            // clear of both letters.
            gtk_text_buffer_get_iter_at_offset(buffer(), &first, 2);
            gtk_text_buffer_get_iter_at_offset(buffer(), &last, int(gap.size()) - 1);
            GdkRectangle a, b;
            gtk_text_view_get_iter_location(view().gobj(), &first, &a);
            gtk_text_view_get_iter_location(view().gobj(), &last, &b);
            int left = 0, top = 0, right = 0, unused = 0;
            view().buffer_to_window_coords(Gtk::TextWindowType::WIDGET, a.x, a.y, left, top);
            view().buffer_to_window_coords(Gtk::TextWindowType::WIDGET, b.x + b.width, b.y, right, unused);
            const int width = view().get_width(), height = view().get_height();
            ASSERT_TRUE(left < right && top >= 0 && top + a.height < height) << zoom;
            for (const auto& [name, renderer] : renderers) {
                SCOPED_TRACE(std::string(c.name) + ", " + name + " renderer, zoom " + std::to_string(zoom));
                GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(view().gobj()));
                GtkSnapshot* snapshot = gtk_snapshot_new();
                gdk_paintable_snapshot(paintable, snapshot, width, height);
                GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
                g_object_unref(paintable);
                ASSERT_NE(node, nullptr);
                const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
                GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
                gsk_render_node_unref(node);
                // Both sides come from the same literal, so comparing the doubles is exact. The
                // case's name is part of the file name, which keeps the two pictures apart.
                if (zoom == 1.1 && renderer == gl) {
                    std::filesystem::create_directories(test::ui::screenshotDirectory());
                    gdk_texture_save_to_png(texture, (test::ui::screenshotDirectory() /
                                                      (std::string("compose-body-zoomed-") + c.name + "-gl.png")).c_str());
                }
                std::vector<guchar> pixels(std::size_t(width) * std::size_t(height) * 4);
                gdk_texture_download(texture, pixels.data(), std::size_t(width) * 4);
                g_object_unref(texture);
                // Premultiplied B, G, R, A bytes: the line is its colour over what is behind it.
                const auto channel = [&](int x, int y, int k) { return pixels[(std::size_t(y) * width + x) * 4 + k] / 255.0; };
                // For the link alpha is 1, so the background term is zero and the pixel must show
                // the link colour itself. For the underline the text's alpha may let the
                // background through, which is sampled at the top row as before.
                const auto lined = [&](int x, int y) {
                    const double alpha = c.color.alpha;
                    const double line[] = {c.color.blue * alpha, c.color.green * alpha, c.color.red * alpha, alpha};
                    for (int k = 0; k < 4; ++k) {
                        if (std::abs(channel(x, y, k) - (channel(x, top, k) * (1 - alpha) + line[k])) > 0.1) return false;
                    }
                    return true;
                };
                int rows = 0;
                for (int y = top; y < top + a.height; ++y) {
                    bool across = true;
                    for (int x = left + 1; x < right - 1 && across; ++x) across = lined(x, y);
                    // Adds 1 for a row that matched all the way across, so rows ends up as the
                    // thickness of the line in pixels.
                    rows += across;
                }
                EXPECT_GE(rows, 1) << "no line across the gap";
                EXPECT_LE(rows, 3) << "a line, not a block";
            }
        }
    }
    gsk_renderer_unrealize(gl);
    g_object_unref(gl);
}

// A link at the end of a paragraph ends there: Return and typing go on without it.
TEST_F(EditorFixture, ALinkEndsAtTheParagraphBreak) {
    // "see " takes 0 to 3 and the link 4 to 11, so the caret is set right behind the link's last
    // letter.
    body().loadText(runs({{"see ", plain()}, {"the site", with([](auto& a) { a.link = "https://example.org"; })}}));
    body().setSelectedRange({body().text().length(), 0});
    ASSERT_TRUE(typeText(*window, "\nnext"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "see the site\nnext"; })) << body().text().utf8();
    const auto& text = body().text();
    EXPECT_EQ(text.attributesAt(4).link, "https://example.org");
    // Index 12 is the line break itself: it must not carry the link either, or the link would
    // reach into the next paragraph.
    for (std::int32_t i = 12; i < text.length(); ++i) EXPECT_EQ(text.attributesAt(i).link, std::nullopt) << i;
    // The look for the next letter has to be free of the link too, not only the letters typed so
    // far.
    EXPECT_FALSE(body().typingAttributes().link.has_value());
    expectViewMirrorsModel("after the link");
    const std::string html = editorWidget->body().html;
    // One link, closed before the next paragraph.
    EXPECT_EQ(html.find("<a ", html.find("<a ") + 1), std::string::npos) << html;
    EXPECT_LT(html.find("</a>"), html.find("next")) << html;
}

// The list buttons act on the caret's paragraph as they do on a selection; on an
// empty last paragraph the list starts with what is typed.
TEST_F(EditorFixture, ListButtonsActOnTheCaretsParagraph) {
    // Counts the list levels at an index; a paragraph without a style has none.
    const auto lists = [&](std::int32_t index) {
        const auto& style = body().text().attributesAt(index).paragraphStyle;
        return style ? style->textLists.size() : 0u;
    };
    const auto click = [&](const char* name) {
        g_signal_emit_by_name(test::ui::findByName(*toolbar, name)->gobj(), "clicked");
    };
    struct Case {
        const char* name;
        const char* text;
        std::int32_t caret;
        const char* button;
        const char* marker;  // of the caret's paragraph
    } cases[] = {
        {"caret inside a paragraph", "one\ntwo\nthree", 5, "format-bullets", "\u2022"},
        {"caret at the start of a paragraph", "one\ntwo\nthree", 4, "format-numbers", "1."},
        {"caret at the end of the text", "one\ntwo\nthree", 13, "format-bullets", "\u2022"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        body().loadText(AttributedText::fromUTF8(c.text, plain()));
        body().setSelectedRange({c.caret, 0});
        click(c.button);
        // In "one\ntwo\nthree" the paragraphs start at 0, 4 and 8. Carets 4 and 5 belong to "two",
        // and 13, the end of the text, to "three".
        const std::int32_t start = c.caret == 13 ? 8 : 4;
        EXPECT_EQ(lists(start), 1u);
        EXPECT_EQ(lists(0), 0u) << "other paragraphs stay";
        EXPECT_EQ(view().listMarker(start), c.marker);
        expectViewMirrorsModel(c.name);
        // Again: the list goes.
        click(c.button);
        // The button is a toggle: pressed twice on the same paragraph, it leaves no list.
        EXPECT_EQ(lists(start), 0u);
    }
    // An empty body: what is typed next is a list item.
    body().loadText(AttributedText());
    // An empty body has no character to hold a paragraph style, so the choice has to be kept for
    // the first letter typed.
    click("format-numbers");
    ASSERT_TRUE(typeText(*window, "first\nsecond"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "first\nsecond"; })) << body().text().utf8();
    EXPECT_EQ(lists(0), 1u);
    // "first" and its break take 0 to 5, so 6 starts "second": Return carried the list on, and its
    // marker counts up to 2.
    EXPECT_EQ(lists(6), 1u);
    EXPECT_EQ(view().listMarker(6), "2.");
    EXPECT_NE(editorWidget->body().html.find("<ol"), std::string::npos);
}

// The body's context menu undoes and redoes with the body's own history.
TEST_F(EditorFixture, TheContextMenuUndoesWithTheBodysHistory) {
    auto& menu = view().contextMenu();
    // Finds the row by its label at the time of the call, so it is asked again after the menu has
    // been reopened.
    const auto row = [&](const std::string& text) { return test::ui::findMenuRow(GTK_WIDGET(menu.gobj()), text); };
    ASSERT_TRUE(typeText(*window, "abc"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "abc"; }));
    // Shift+F10 opens it at the caret.
    ASSERT_TRUE(pressKeys(*window, "shift+F10"));
    ASSERT_TRUE(waitUntil([&] { return menu.get_mapped(); }));
    GtkWidget* undo = row("Undo");
    GtkWidget* redo = row("Redo");
    ASSERT_TRUE(undo && redo);
    // Typing has made a step to undo, but nothing has been undone yet, so only Undo can be chosen.
    EXPECT_TRUE(gtk_widget_is_sensitive(undo));
    EXPECT_FALSE(gtk_widget_is_sensitive(redo));
    g_signal_emit_by_name(undo, "clicked");
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8().empty(); })) << body().text().utf8();
    ASSERT_TRUE(waitUntil([&] { return !menu.get_visible(); }));
    expectViewMirrorsModel("undone");
    // A right click opens it where it was clicked; Redo brings the typing back.
    ASSERT_TRUE(test::ui::waitForFrames(*window));
    // Button 3 is the right one; this is the second way in, after the keyboard.
    ASSERT_TRUE(test::ui::clickWithPointer(view(), 40, 20, 3));
    ASSERT_TRUE(waitUntil([&] { return menu.get_mapped(); }));
    // The undo above went through the body's history, so the menu opened afterwards has to offer
    // Redo.
    EXPECT_TRUE(gtk_widget_is_sensitive(row("Redo")));
    g_signal_emit_by_name(row("Redo"), "clicked");
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "abc"; })) << body().text().utf8();
    expectViewMirrorsModel("redone");
}

TEST_F(EditorFixture, SizeMenuListsTheCurrentSizeInItsPlace) {
    controller->setFontSize(15);
    auto* size = dynamic_cast<Gtk::MenuButton*>(test::ui::findByName(*toolbar, "format-size"));
    ASSERT_NE(size, nullptr);
    auto menu = size->get_menu_model();
    ASSERT_EQ(menu->get_n_items(), 14);
    gchar* label = nullptr;
    // Index 6 of 14, not the last place, shows that 15 was sorted in among the other sizes and not
    // added at the end.
    ASSERT_TRUE(g_menu_model_get_item_attribute(menu->gobj(), 6, G_MENU_ATTRIBUTE_LABEL, "s", &label));
    EXPECT_STREQ(label, "15");
    // The menu model hands out a copy of the string, which the caller frees.
    g_free(label);
    // The font menu's choice goes to the selection and its label; a family that the
    // menu does not list (as a pasted one) still shows by name.
    body().loadText(AttributedText::fromUTF8("word", plain()));
    body().setSelectedRange({0, 4});
    const std::string family = "DejaVu Serif";  // installed with GTK here
    ASSERT_TRUE(editor::FontCatalog::shared()->isInstalled(family));
    // Activates the action on the toolbar with the family name as its parameter, so no popover has
    // to be opened. The selection and the label are checked right after.
    gtk_widget_activate_action(GTK_WIDGET(toolbar->gobj()), "fmt.font", "s", family.c_str());
    EXPECT_EQ(body().text().attributesAt(0).font->family, family);
    auto* fontLabel = dynamic_cast<Gtk::Label*>(dynamic_cast<Gtk::MenuButton*>(test::ui::findByName(*toolbar, "format-font"))->get_child());
    ASSERT_NE(fontLabel, nullptr);
    EXPECT_EQ(fontLabel->get_text().raw(), family);
    gtk_widget_activate_action(GTK_WIDGET(toolbar->gobj()), "fmt.font", "s", "");
    EXPECT_TRUE(body().text().attributesAt(0).font->isSystem());
    EXPECT_EQ(fontLabel->get_text(), "System");
}

// Paste through the clipboard: HTML from another program is cleaned, a picture
// becomes an inline image, plain text takes the typing look; each one undo step.
TEST_F(EditorFixture, PasteHTMLAnImageAndPlainText) {
    auto clipboard = view().get_clipboard();
    // The script and the remote picture must leave no trace, so the text is expected to be just
    // "Hello bold", while the bold tag is kept.
    const std::string html =
        "<html><body><p style=\"font-family: Tinos; font-size: 30px\">Hello <b>bold</b><script>alert(1)</script>"
        "<img src=\"https://tracker.example/pixel.gif\"></p></body></html>";
    clipboard->set_content(Gdk::ContentProvider::create("text/html", Glib::Bytes::create(html.data(), html.size())));
    // With this set, the pasted family and the 30px size give way to the editor's default font,
    // but the bold stays.
    editorWidget->setPasteAdoptsDefaultFont(true);
    ASSERT_TRUE(pressKeys(*window, "ctrl+v"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "Hello bold"; })) << body().text().utf8();
    // "Hello " takes 0 to 5, so 6 is the first letter of the bold word.
    const auto& bold = body().text().attributesAt(6);
    EXPECT_TRUE(bold.font->isBold());
    EXPECT_EQ(bold.font->pointSize, editorWidget->controller().defaultFont.pointSize);
    expectViewMirrorsModel("pasted html");

    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 30, 20);
    gdk_pixbuf_fill(pixbuf, 0x2266aaff);
    GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    // The provider takes its own reference to the texture and the clipboard its own to the
    // provider, so the test can release both once they are set.
    GdkContentProvider* provider = gdk_content_provider_new_typed(GDK_TYPE_TEXTURE, texture);
    gdk_clipboard_set_content(clipboard->gobj(), provider);
    g_object_unref(provider);
    g_object_unref(texture);
    ASSERT_TRUE(pressKeys(*window, "ctrl+v"));
    // The picture is prepared on a worker, so it is recognized by its U+FFFC arriving in the model
    // some time after the key press.
    ASSERT_TRUE(waitUntil([&] { return body().text().string().indexOf(char16_t(0xFFFC)) >= 0; }));
    const auto* image = dynamic_cast<const editor::InlineImageAttachment*>(
        body().text().attributesAt(body().text().string().indexOf(char16_t(0xFFFC))).attachment.get());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 30);
    // A texture on the clipboard has no file format of its own; the store is expected to keep this
    // one as a JPEG.
    EXPECT_EQ(editor::InlineImageStore::fileURL(image->cid())->extension(), ".jpeg");
    expectViewMirrorsModel("pasted image");

    clipboard->set_text("plain words");
    ASSERT_TRUE(pressKeys(*window, "ctrl+v"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8().ends_with("plain words"); })) << body().text().utf8();
    expectViewMirrorsModel("pasted text");
    ASSERT_TRUE(pressKeys(*window, "ctrl+z"));
    ASSERT_TRUE(waitUntil([&] { return !body().text().utf8().ends_with("plain words"); }));
    // A single undo takes back the pasted words alone; the picture from the paste before is still
    // there.
    EXPECT_GE(body().text().string().indexOf(char16_t(0xFFFC)), 0);
}

// Another thread holds the whole decode budget (a slow picture from mail) until
// released; a test that fails first releases it as the holder goes.
struct BudgetHolder {
    // Returns true once the other thread has the budget, so a test that starts its paste
    // afterwards is sure to find it taken.
    bool start() {
        thread = std::jthread([this](std::stop_token stop) {
            // Lives as long as the thread's function runs, so the whole budget comes back when the
            // thread ends.
            model::DecodeReservation whole(model::kDecodeBudgetPixels, {});
            held = true;
            std::mutex mutex;
            std::condition_variable_any released;
            std::unique_lock lock(mutex);
            // The predicate is never true, so a stray wake-up does not end the wait; only a stop
            // request does.
            released.wait(lock, stop, [] { return false; });
            // Cleared while the reservation still exists. As long as held reads true, the budget
            // is therefore certainly taken, and the tests rely on that.
            held = false;
        });
        return waitUntil([&] { return held.load(); });
    }
    // Once join returns, the thread's function has ended and its reservation is gone, so the
    // budget is free when this returns.
    void release() {
        thread.request_stop();
        thread.join();
    }
    std::atomic<bool> held = false;
    // Declared after held so that it goes first: the destructor of a jthread requests a stop and
    // joins while the thread can still write to held.
    std::jthread thread;
};

// A picture pasted while another decode holds the whole decode budget (a slow
// picture from mail): the window goes on answering keys, and the picture comes in
// once the budget is free.
TEST_F(EditorFixture, PastedPictureWaitsForTheDecodeBudgetOffTheMainThread) {
    BudgetHolder holder;
    ASSERT_TRUE(holder.start());

    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 30, 20);
    gdk_pixbuf_fill(pixbuf, 0x2266aaff);
    GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    GdkContentProvider* provider = gdk_content_provider_new_typed(GDK_TYPE_TEXTURE, texture);
    gdk_clipboard_set_content(view().get_clipboard()->gobj(), provider);
    g_object_unref(provider);
    g_object_unref(texture);
    ASSERT_TRUE(pressKeys(*window, "ctrl+v"));
    // The picture's decode waits on a worker, not on the main thread.
    ASSERT_TRUE(waitUntil([&] { return model::decodeBudgetUse().waiting > 0 || !holder.held; }));
    ASSERT_TRUE(typeText(*window, "typed"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8().find("typed") != std::string::npos || !holder.held; }));
    EXPECT_TRUE(holder.held) << "the keys were answered only once the budget was free";
    // The letters are in but the picture is not, so typing did not have to wait for the decode.
    EXPECT_EQ(body().text().string().indexOf(char16_t(0xFFFC)), -1);
    test::ui::saveScreenshot(*window, "compose-body-paste-waiting-for-budget");

    holder.release();
    ASSERT_TRUE(waitUntil([&] { return body().text().string().indexOf(char16_t(0xFFFC)) >= 0; }));
    const auto* image = dynamic_cast<const editor::InlineImageAttachment*>(
        body().text().attributesAt(body().text().string().indexOf(char16_t(0xFFFC))).attachment.get());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 30);
    // The letters typed meanwhile come first: the picture goes in behind them, not in front.
    EXPECT_EQ(body().text().utf8().rfind("typed", 0), 0u) << body().text().utf8();
    expectViewMirrorsModel("picture pasted once the budget was free");
    test::ui::waitForFrames(*window, 2);
    test::ui::saveScreenshot(*window, "compose-body-paste-after-budget");
}

// The first pixel of the paintable shown for the character at `index`, as
// premultiplied B, G, R, A; none when there is no paintable there.
std::optional<std::array<guchar, 4>> shownPixel(ComposeBodyView& view, std::int32_t index) {
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(view.gobj()), &iter, view.charOffset(index));
    GdkPaintable* paintable = gtk_text_iter_get_paintable(&iter);
    // Anything other than a texture counts as no pixel, so a caller that polls simply goes on
    // waiting.
    if (!paintable || !GDK_IS_TEXTURE(paintable)) return std::nullopt;
    GdkTexture* texture = GDK_TEXTURE(paintable);
    const int width = gdk_texture_get_width(texture);
    // A texture is downloaded as a whole, at four bytes per pixel, although only the first pixel
    // is returned.
    std::vector<guchar> pixels(std::size_t(width) * 4 * gdk_texture_get_height(texture));
    gdk_texture_download(texture, pixels.data(), std::size_t(width) * 4);
    return std::array<guchar, 4>{pixels[0], pixels[1], pixels[2], pixels[3]};
}

// A body loaded with a stored picture nothing has decoded yet (a draft opened again)
// while another decode holds the whole decode budget: the body shows the picture's
// place at once and the window goes on answering keys; the picture comes in once the
// budget is free, decoded on a worker.
TEST_F(EditorFixture, PictureOfALoadedBodyIsDecodedOffTheMainThread) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 60, 40);
    gdk_pixbuf_fill(pixbuf, 0xcc3311ff);
    gchar* png = nullptr;
    gsize size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr));
    g_object_unref(pixbuf);
    const std::string cid = editor::InlineImageStore::newContentID();
    // The result is kept and asserted after g_free, so the PNG buffer is released even when
    // storing fails.
    const bool stored = editor::InlineImageStore::store(
        std::span(reinterpret_cast<const std::uint8_t*>(png), size), "image/png", cid);
    g_free(png);
    ASSERT_TRUE(stored);

    BudgetHolder holder;
    ASSERT_TRUE(holder.start());

    // The body is read from its HTML on the main thread.
    editorWidget->setBody({"", "<p>Before</p><p><img src=\"cid:" + cid + "\"></p>", true});
    // Had loading waited for the decode, it could have returned only after the holder let go.
    EXPECT_TRUE(holder.held) << "loading the body waited for the budget";
    const std::int32_t at = body().text().string().indexOf(char16_t(0xFFFC));
    ASSERT_GE(at, 0);
    const auto* image =
        dynamic_cast<const editor::InlineImageAttachment*>(body().text().attributesAt(at).attachment.get());
    ASSERT_TRUE(image);
    // The size is known although the pixels are not decoded yet, so the placeholder can take the
    // room the picture will need.
    EXPECT_EQ(image->width(), 60);
    EXPECT_EQ(image->height(), 40);
    // Its place is shown, faint, while the picture waits.
    const auto waiting = shownPixel(view(), at);
    ASSERT_TRUE(waiting);
    // The picture itself is opaque, so an alpha below 255 can only come from the placeholder. The
    // wait after the release uses the same difference.
    EXPECT_LT((*waiting)[3], 255);
    // Moves behind the picture before typing, so that its index in at stays right for the later
    // checks.
    ASSERT_TRUE(pressKeys(*window, "ctrl+End"));
    ASSERT_TRUE(typeText(*window, "typed"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8().find("typed") != std::string::npos || !holder.held; }));
    EXPECT_TRUE(holder.held) << "the keys were answered only once the budget was free";
    test::ui::saveScreenshot(*window, "compose-body-loaded-picture-waiting");

    holder.release();
    ASSERT_TRUE(waitUntil([&] {
        const auto pixel = shownPixel(view(), at);
        return pixel && (*pixel)[3] == 255;
    }));
    const auto shown = shownPixel(view(), at);
    // The bytes run B, G, R, A, and PNG keeps colours exactly, so the fill 0xcc3311 can be
    // compared without a tolerance.
    EXPECT_EQ((*shown)[2], 0xcc);  // red
    EXPECT_EQ((*shown)[1], 0x33);
    // Swapping the placeholder for the picture must not bring back the text as it was loaded.
    EXPECT_NE(body().text().utf8().find("typed"), std::string::npos);
    expectViewMirrorsModel("picture of a loaded body shown once decoded");
    test::ui::waitForFrames(*window, 2);
    test::ui::saveScreenshot(*window, "compose-body-loaded-picture-shown");
}

// A drop of files: the image goes in at the drop point, the PDF to the owner.
TEST_F(EditorFixture, DroppedFiles) {
    body().loadText(AttributedText::fromUTF8("first line\nsecond", plain()));
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        const auto path = temp.path() / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    };
    const auto image = write("drop.png", editor::test::encodedImage(12, 8, "png"));
    const auto pdf = write("doc.pdf", {'%', 'P', 'D', 'F'});
    std::vector<std::filesystem::path> attached;
    std::vector<bool> drags;
    // The owner's callback receives the files that do not go into the body; here that must be the
    // PDF alone.
    body().onDropFiles = [&](const std::vector<std::filesystem::path>& files) { attached = files; };
    body().onFileDrag = [&](bool over) { drags.push_back(over); };
    GtkDropTarget* target = nullptr;
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(view().gobj()));
    // The view has several event controllers, so the right one is found by the type it accepts, a
    // file list. Each item comes with a reference that is dropped again; target stays valid
    // because the widget keeps its controllers.
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_DROP_TARGET(c)) {
            gsize count = 0;
            const GType* types = gtk_drop_target_get_gtypes(GTK_DROP_TARGET(c), &count);
            for (gsize t = 0; t < count; ++t) {
                if (types[t] == GDK_TYPE_FILE_LIST) target = GTK_DROP_TARGET(c);
            }
        }
        g_object_unref(c);
    }
    g_object_unref(controllers);
    ASSERT_NE(target, nullptr);
    GSList* files = nullptr;
    files = g_slist_append(files, g_file_new_for_path(image.c_str()));
    files = g_slist_append(files, g_file_new_for_path(pdf.c_str()));
    // The new list takes its own references, so the GSList and the files in it can be freed
    // straight after.
    GdkFileList* list = gdk_file_list_new_from_list(files);
    g_slist_free_full(files, g_object_unref);
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GDK_TYPE_FILE_LIST);
    // Hands the file list over to the value, and g_value_unset below then frees it.
    g_value_take_boxed(&value, list);
    // Point at the start of the second line.
    GtkTextIter second;
    gtk_text_buffer_get_iter_at_offset(buffer(), &second, 11);
    GdkRectangle where;
    gtk_text_view_get_iter_location(view().gobj(), &second, &where);
    int x = 0, y = 0;
    // One unit to the right and at half height, so the point lies inside the "s" of "second" at
    // offset 11 and not on the border to the line above.
    view().buffer_to_window_coords(Gtk::TextWindowType::WIDGET, where.x + 1, where.y + where.height / 2, x, y);
    GdkDragAction action = GdkDragAction(0);
    // Emitting the signals by hand takes the place of a real drag. Entering reports true to
    // onFileDrag and the drop reports false, which is the pair expected at the end.
    g_signal_emit_by_name(target, "enter", double(x), double(y), &action);
    gboolean taken = FALSE;
    ManualScheduler scheduler;
    // From here the body posts its work to this local scheduler, and the wait below runs it by
    // calling runPending on every turn.
    body().scheduler = &scheduler;
    g_signal_emit_by_name(target, "drop", &value, double(x), double(y), &taken);
    g_value_unset(&value);
    EXPECT_TRUE(taken);
    // The picture is read off the main thread, then put in.
    ASSERT_TRUE(test::ui::waitUntil([&] {
        scheduler.runPending();
        // The picture gets a line of its own at the drop point: "second" moves down behind a new
        // break.
        return body().text().string() == icu::UnicodeString(u"first line\n\uFFFC\nsecond");
    }));
    EXPECT_EQ(attached, std::vector<std::filesystem::path>{pdf});
    EXPECT_EQ(drags, (std::vector<bool>{true, false}));
    expectViewMirrorsModel("dropped");
}

TEST_F(EditorFixture, TheBodyFollowsEveryChangeAndKeepsTheLastGoodHTMLWhenTheExportFails) {
    int changes = 0, failures = 0;
    editorWidget->signalBodyChanged().connect([&] { ++changes; });
    editorWidget->signalExportFailed().connect([&] { ++failures; });
    gtk_text_buffer_insert_interactive_at_cursor(buffer(), "a", 1, TRUE);
    EXPECT_EQ(changes, 1);
    // Text without any formatting leaves the HTML empty and the rich flag off.
    EXPECT_EQ(editorWidget->body(), (editor::BodyFields{"a", "", false}));
    body().setSelectedRange({0, 1});
    controller->toggleUnderline();
    // One underlined letter is enough to make the body rich, and its HTML is kept to compare with
    // after the failure.
    ASSERT_TRUE(editorWidget->body().isRich);
    const std::string good = editorWidget->body().html;
    EXPECT_NE(good.find("underline"), std::string::npos);
    // An exporter that returns nothing stands for a failed export.
    editorWidget->writer().exporter = [](const AttributedText&) { return std::optional<std::string>(); };
    body().setSelectedRange({1, 0});
    gtk_text_buffer_insert_interactive_at_cursor(buffer(), "b", 1, TRUE);
    // The plain text follows the edit while the HTML stays at the last one that worked, and the
    // failure is reported once.
    EXPECT_EQ(editorWidget->body().plain, "ab");
    EXPECT_EQ(editorWidget->body().html, good);
    EXPECT_EQ(failures, 1);
    // The owner handing back what was written does not reload the text.
    const auto before = body().selection();
    editorWidget->setBody(editorWidget->body());
    // A reload would set the caret anew, so an unchanged selection shows that equal fields are
    // recognized and skipped.
    EXPECT_EQ(body().selection(), before);
    // Another HTML does.
    editorWidget->setBody({"x", "<p><i>other</i></p>", true});
    EXPECT_EQ(body().text().utf8(), "other");
    EXPECT_TRUE(body().text().attributesAt(0).font->isItalic());
    // Emptying the text empties every field.
    body().setSelectedRange({0, 5});
    gtk_text_buffer_delete_selection(buffer(), TRUE, TRUE);
    EXPECT_EQ(editorWidget->body(), editor::BodyFields{});
}

TEST_F(EditorFixture, MentionCompletionAtTheCaret) {
    std::vector<std::string> mentioned;
    body().mentionCandidates = [](const std::string& query) {
        std::vector<editor::RecipientAddress> people;
        // Ann is offered for an empty query, "a", "an" and "ann". Bob is offered for every query
        // and always comes last, so "an" has Ann in first place.
        if (std::string("ann").starts_with(query)) people.push_back({"Ann Lee", "ann@example.org"});
        people.push_back({std::nullopt, "bob@example.org"});
        return people;
    };
    // Receives a function that collects the addresses when called. They come as a set, so each
    // appears once and in sorted order.
    editorWidget->onMentionsChanged = [&](const std::function<std::set<std::string>()>& gather) {
        const auto set = gather();
        mentioned.assign(set.begin(), set.end());
    };
    ASSERT_TRUE(typeText(*window, "hi @an"));
    // Waits for the list as well as for the text, because Return would break the line if no
    // completion were showing.
    ASSERT_TRUE(waitUntil([&] { return view().completionShown() && body().text().utf8() == "hi @an"; }));
    ASSERT_TRUE(pressKeys(*window, "Return"));
    // Return takes the first candidate: the typed "@an" is replaced by the full name, and a space
    // follows so that typing can go on.
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "hi @Ann Lee "; })) << body().text().utf8();
    EXPECT_FALSE(view().completionShown());
    EXPECT_EQ(mentioned, std::vector<std::string>{"ann@example.org"});
    expectViewMirrorsModel("mention");
    ASSERT_TRUE(typeText(*window, "@bo"));
    ASSERT_TRUE(waitUntil([&] { return view().completionShown(); }));
    // Escape closes the list and leaves what was typed as ordinary text.
    ASSERT_TRUE(pressKeys(*window, "Escape"));
    ASSERT_TRUE(waitUntil([&] { return !view().completionShown(); }));
    EXPECT_EQ(body().text().utf8(), "hi @Ann Lee @bo");
}

TEST_F(EditorFixture, AFormattedBodyLightAndDark) {
    // The picture has to be in the store under this ID before the body is set, since the HTML
    // below refers to it only by cid.
    const std::string cid = editor::InlineImageStore::newContentID();
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 120, 60);
    gdk_pixbuf_fill(pixbuf, 0x3b82c4ff);
    gchar* png = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    editor::InlineImageStore::store(std::span(reinterpret_cast<const std::uint8_t*>(png), size), "image/png", cid);
    g_free(png);
    const std::string html = "<p>Dear team,</p><p>Here is the <b>plan</b> for <i>next week</i>, see "
                             "<a href=\"https://example.org/plan\">the plan page</a>:</p>"
                             "<ul><li>finish the editor</li><li>write the tests<ul><li>under Xvfb</li></ul></li></ul>"
                             "<ol start=\"3\"><li>third</li><li>fourth</li></ol>"
                             "<pre><code>cmake --build build -j2\nctest -R editor</code></pre>"
                             "<p><img src=\"cid:" + cid + "\"></p><p><span style=\"background-color: #ffee4d\">Highlighted</span> end.</p>";
    editorWidget->setBody({"", html, true});
    // The code block and the picture are checked by name first, so that the mirror check cannot
    // pass on a body that lost them.
    ASSERT_FALSE(body().codeBlockRanges().empty()) << body().text().debugDescription();
    ASSERT_GE(body().text().string().indexOf(char16_t(0xFFFC)), 0);
    expectViewMirrorsModel("formatted body");
    screenshotLightAndDark(*window, "editor-formatted-body");
    // The dark switch reloaded the body from its HTML once; it still mirrors.
    expectViewMirrorsModel("after the appearance switches");
}

}  // namespace
}  // namespace nalvo::ui::testing

namespace nalvo::ui::testing {
namespace {

TEST_F(EditorFixture, ShrinkQuestionOnlyForLargeBatches) {
    std::vector<editor::ComposeImages::Size> answers;
    // 5,242,880 is 5 * 1024 * 1024. At exactly this size the answer comes during the call and no
    // dialog opens; one byte more asks the question.
    askToShrink(*editorWidget, 5'242'880, [&](editor::ComposeImages::Size size) { answers.push_back(size); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], editor::ComposeImages::Size::actualSize);
    EXPECT_EQ(test::ui::findWindow("shrink-images-dialog"), nullptr);
    for (const auto& [response, size] : {std::pair{"small", editor::ComposeImages::Size::small},
                                         std::pair{"medium", editor::ComposeImages::Size::medium},
                                         std::pair{"actual", editor::ComposeImages::Size::actualSize}}) {
        askToShrink(*editorWidget, 5'242'881, [&](editor::ComposeImages::Size chosen) { answers.push_back(chosen); });
        GtkWindow* dialog = nullptr;
        ASSERT_TRUE(test::ui::waitUntil([&] { return (dialog = test::ui::findWindow("shrink-images-dialog")) != nullptr; }));
        EXPECT_STREQ(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(dialog)), "Make the images smaller?");
        // Wrapping one side in std::string compares the text and not the two pointers.
        EXPECT_EQ(adw_message_dialog_get_default_response(ADW_MESSAGE_DIALOG(dialog)), std::string("medium"));
        adw_message_dialog_response(ADW_MESSAGE_DIALOG(dialog), response);
        // The answer arrives while the response is being emitted, so it can be read without
        // waiting.
        ASSERT_EQ(answers.back(), size);
        // The old dialog has to be gone before the next round, or the search by name could find it
        // instead of the new one.
        ASSERT_TRUE(test::ui::waitUntil([] { return test::ui::findWindow("shrink-images-dialog") == nullptr; }));
    }
}

}  // namespace
}  // namespace nalvo::ui::testing

namespace nalvo::ui::testing {
namespace {

TEST_F(EditorFixture, InsertButtonOffersItsTwoItemsAndOnlyCallsBack) {
    auto* button = Gtk::make_managed<ComposeInsertMenuButton>();
    toolbar->append(*button);
    std::vector<std::string> calls;
    // The action exists and reports success even while no callback is set; nothing is called.
    EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(button->gobj()), "insert.photos", nullptr));  // no callback yet
    button->onAttachFile = [&] { calls.push_back("attach"); };
    button->onPhotos = [&] { calls.push_back("photos"); };
    gtk_widget_activate_action(GTK_WIDGET(button->gobj()), "insert.attach-file", nullptr);
    gtk_widget_activate_action(GTK_WIDGET(button->gobj()), "insert.photos", nullptr);
    // Each action reaches its own callback once, in the order of activation.
    EXPECT_EQ(calls, (std::vector<std::string>{"attach", "photos"}));
    auto menu = button->get_menu_model();
    ASSERT_EQ(menu->get_n_items(), 2);
    for (int i = 0; i < 2; ++i) {
        // Each query returns a new copy of the label, so it is freed within the same turn.
        gchar* label = nullptr;
        ASSERT_TRUE(g_menu_model_get_item_attribute(menu->gobj(), i, G_MENU_ATTRIBUTE_LABEL, "s", &label));
        EXPECT_STREQ(label, i == 0 ? "Attach File\u2026" : "Photos\u2026");
        g_free(label);
    }
    EXPECT_EQ(button->get_tooltip_text(), "Insert a file or photos.");
}

}  // namespace
}  // namespace nalvo::ui::testing

namespace nalvo::ui::testing {
namespace {

TEST_F(EditorFixture, AnInsertedTemplateKeepsItsPlaceholderSelectedAndFocusEditorGoesToTheStart) {
    body().loadText(AttributedText::fromUTF8("Hi ", plain()));
    body().setSelectedRange({3, 0});
    AttributedText rendered = AttributedText::fromUTF8("NAME, thanks", plain());
    // Marks "NAME", the first four characters of the template, as a placeholder and gives it a
    // background.
    rendered.addAttributes({0, 4}, TextAttributes{.backgroundColor = Color::srgb(1, 0.9, 0.55), .templatePlaceholder = "NAME"});
    controller->insertAttributedText(rendered);
    test::ui::observeFor(std::chrono::milliseconds(100));  // nothing later moves the selection
    // "Hi " is three characters long, so the placeholder lands at 3 to 6 and is selected there,
    // ready to be typed over.
    EXPECT_EQ(body().selection(), (editor::TextRange{3, 4}));
    ASSERT_TRUE(typeText(*window, "Ann"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "Hi Ann, thanks"; })) << body().text().utf8();
    // The typed name must not take over the placeholder's background.
    EXPECT_EQ(body().text().attributesAt(3).backgroundColor, std::nullopt);
    expectViewMirrorsModel("placeholder typed over");
    controller->focusEditor();
    ASSERT_TRUE(waitUntil([&] { return body().selection() == editor::TextRange{0, 0}; }));
    EXPECT_TRUE(view().has_focus());
}

}  // namespace
}  // namespace nalvo::ui::testing

namespace nalvo::ui::testing {
namespace {

TEST_F(EditorFixture, UndoRightAfterATypedConversionBringsBackTheMarkersAndTypingOverASelectionIsOneStep) {
    ASSERT_TRUE(typeText(*window, "x **b**"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "x b"; })) << body().text().utf8();
    // The conversion is an undo step of its own: the first undo brings the markers back and leaves
    // the typed letters alone.
    ASSERT_TRUE(pressKeys(*window, "ctrl+z"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "x **b**"; })) << body().text().utf8();
    ASSERT_TRUE(pressKeys(*window, "ctrl+a"));
    // "x **b**" has seven characters, so a length of 7 means that all of it is selected before the
    // typing starts.
    ASSERT_TRUE(waitUntil([&] { return body().selection().length == 7; }));
    ASSERT_TRUE(typeText(*window, "new"));
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "new"; })) << body().text().utf8();
    ASSERT_TRUE(pressKeys(*window, "ctrl+z"));
    // Removing the selection and typing "new" count as one step, so a single undo goes straight
    // back to the old text without stopping at an empty body.
    ASSERT_TRUE(waitUntil([&] { return body().text().utf8() == "x **b**"; })) << body().text().utf8();
    expectViewMirrorsModel("undone");
}

}  // namespace
}  // namespace nalvo::ui::testing

namespace nalvo::ui::testing {
namespace {

// In a window the body takes the focus at once, so the window's next frame already
// shows the caret; a body not yet in a window takes it once it is placed in one.
TEST_F(EditorFixture, FocusEditorIsImmediateInAWindowAndWaitsForOneOtherwise) {
    body().loadText(AttributedText::fromUTF8("Hello", plain()));
    // The caret starts at the end so that its move to 0 can be seen, and the focus is taken away
    // because SetUp has already given it to the body.
    body().setSelectedRange({5, 0});
    window->unset_focus();
    controller->focusEditor();
    // Checked without waiting: the focus has to be there when focusEditor returns.
    EXPECT_EQ(window->get_focus(), &view());
    EXPECT_EQ(body().selection(), (editor::TextRange{0, 0}));

    auto laterController = std::make_shared<editor::RichTextEditorController>();
    auto* later = Gtk::make_managed<RichTextEditor>(laterController);
    // Asked for while the editor has no window, so the request has to be remembered until the
    // window below is presented.
    laterController->focusEditor();
    Gtk::Window other;
    other.set_child(*later);
    other.present();
    EXPECT_TRUE(waitUntil([&] { return other.get_focus() == &later->view(); }));
}

}  // namespace
}  // namespace nalvo::ui::testing

namespace nalvo::ui::testing {
namespace {

// The font menu is made when first opened: "System", then the installed families.
TEST_F(EditorFixture, TheFontMenuOpensWithSystemThenTheInstalledFamilies) {
    auto* font = dynamic_cast<Gtk::MenuButton*>(test::ui::findByName(*toolbar, "format-font"));
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->is_sensitive());
    // Opened before the model is read, because the menu does not exist until then.
    font->popup();
    auto menu = font->get_menu_model();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(waitUntil([&] { return font->get_popover() && font->get_popover()->get_visible(); }));
    gchar* label = nullptr;
    ASSERT_TRUE(g_menu_model_get_item_attribute(menu->gobj(), 0, G_MENU_ATTRIBUTE_LABEL, "s", &label));
    EXPECT_STREQ(label, "System");
    g_free(label);
    // The families form a section linked from item 1, behind the single "System" entry at 0, so
    // their number can be compared with the catalogue's on its own.
    auto families = menu->get_item_link(1, Gio::MenuModel::Link::SECTION);
    ASSERT_TRUE(families);
    EXPECT_EQ(families->get_n_items(), static_cast<int>(editor::composeFontFamilies().size()));
    font->popdown();
    font->popup();  // opened again: the same menu
    // Compares the model objects themselves, so a menu built again with equal entries would fail
    // here.
    EXPECT_EQ(font->get_menu_model(), menu);
    font->popdown();
}

}  // namespace
}  // namespace nalvo::ui::testing
