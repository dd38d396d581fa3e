/*
 * Puts a live editor window under each test and reads every character's look twice, once from the
 * GTK buffer and once from the model. SetUp builds controller, toolbar, editor and window, and the
 * tests then reach the model and the view through the one editor widget. viewLook gathers a look
 * from the tags and paintable at a position, modelLook derives it from the text attributes, and
 * expectViewMirrorsModel compares the two over the whole text. Model indices count UTF-16 units
 * while buffer offsets count characters, so an index passes through charOffset before it reaches
 * the buffer.
 */
#pragma once

#include "../../editor/EditorImages.h"
#include "base/GLibScheduler.h"
#include "editor/InlineImageStore.h"
#include "editor/MarkdownFormatting.h"
#include "support/TempDir.h"
#include "ui/common/CommonWidgetsFixture.h"
#include "ui/editor/ComposeFormattingToolbar.h"
#include "ui/editor/EditorFonts.h"
#include "ui/editor/RichTextEditor.h"

#include <gtkmm/box.h>

#include <memory>
#include <string>
#include <vector>

namespace nalvo::ui::testing {

// How one character looks on screen, read from the buffer's tags; or how the model
// says it should look. Equal looks mean the view mirrors the model there.
struct Look {
    bool bold = false, italic = false, underline = false, strike = false, monospace = false, image = false;
    std::string foreground, background;
    // Rounded size after zoom; 0 where no font is set, and for pictures.
    int sizePixels = 0;
    int justification = GTK_JUSTIFY_LEFT;
    int leftMargin = -1;  // only at paragraph starts
    // Compares each field, so a field added here has to be filled by both viewLook and modelLook
    // or the two will differ.
    bool operator==(const Look&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints the looks in
// words.
inline void PrintTo(const Look& l, std::ostream* os) {
    *os << (l.bold ? "bold " : "") << (l.italic ? "italic " : "") << (l.underline ? "underline " : "")
        << (l.strike ? "strike " : "") << (l.monospace ? "mono " : "") << (l.image ? "image " : "") << "fg=" << l.foreground
        << " bg=" << l.background << " size=" << l.sizePixels << " just=" << l.justification << " margin=" << l.leftMargin;
}

inline GdkRGBA rgba(const editor::Color& c) { return GdkRGBA{float(c.red), float(c.green), float(c.blue), 1}; }

// Rounds each channel to a byte, so small float differences between view and model do not count:
// 0.85 * 255 = 216.75 gives d9 and 0.15 * 255 = 38.25 gives 26. Alpha is left out of the result.
inline std::string hex(const GdkRGBA& c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", int(std::lround(c.red * 255)), int(std::lround(c.green * 255)),
                  int(std::lround(c.blue * 255)));
    return text;
}

// A window with the toolbar over the editor, as the compose form stacks them.
class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        startGtk();
        setDark(false);
        setAnimations(false);
        // Pictures that a test stores go under its own temporary directory.
        editor::InlineImageStore::useFolder(temp.path() / "NalvoInlineImages");
        controller = std::make_shared<editor::RichTextEditorController>();
        // Managed widgets belong to their parent, so the window owns the whole tree and the
        // fixture keeps plain pointers into it.
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        toolbar = Gtk::make_managed<ComposeFormattingToolbar>(controller);
        editorWidget = Gtk::make_managed<RichTextEditor>(controller);
        editorWidget->setMarkdownShortcuts(true);
        // The body keeps a pointer to the fixture's scheduler, which therefore has to outlive the
        // editor.
        editorWidget->text().scheduler = &scheduler;
        box->append(*toolbar);
        box->append(*editorWidget);
        window = std::make_unique<Gtk::Window>();
        window->set_name("editor-window");
        window->set_default_size(720, 420);
        window->set_child(*box);
        window->present();
        // Text positions and pointer coordinates mean something only after the first layout, hence
        // the wait for a real width.
        ASSERT_TRUE(test::ui::waitUntil([&] { return window->get_mapped() && editorWidget->view().get_width() > 0; }));
        editorWidget->view().grab_focus();
        // Key presses reach the body only while it has the focus. A failure here ends SetUp, and
        // GoogleTest then skips the test body.
        ASSERT_TRUE(test::ui::waitUntil([&] { return editorWidget->view().has_focus(); }));
    }

    // Destroys the widgets while the scheduler and controller still exist; toolbar and
    // editorWidget point to nothing from here on.
    void TearDown() override {
        window.reset();
        test::ui::drainEvents();
    }

    editor::ComposeBodyText& body() { return editorWidget->text(); }
    ComposeBodyView& view() { return editorWidget->view(); }
    GtkTextBuffer* buffer() { return gtk_text_view_get_buffer(view().gobj()); }

    std::string bufferText() {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer(), &start, &end);
        // A slice keeps U+FFFC in the place of each picture, as the model's text does;
        // gtk_text_buffer_get_text would drop it and shift what follows.
        gchar* text = gtk_text_buffer_get_slice(buffer(), &start, &end, TRUE);
        std::string result(text);
        g_free(text);
        return result;
    }

    bool isParagraphStart(std::int32_t index) {
        // Index 0 is answered first, so charAt is not asked for the character before the text.
        return index == 0 || editor::isParagraphSeparator(body().text().string().charAt(index - 1));
    }

    Look viewLook(std::int32_t index) {
        Look look;
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(buffer(), &iter, view().charOffset(index));
        look.image = gtk_text_iter_get_paintable(&iter) != nullptr;
        look.sizePixels = 0;
        // The tags come in ascending priority, so a later tag overwrites what an earlier one set,
        // as it does on screen.
        GSList* tags = gtk_text_iter_get_tags(&iter);
        for (GSList* item = tags; item; item = item->next) {
            GtkTextTag* t = GTK_TEXT_TAG(item->data);
            gboolean set = FALSE;
            // A tag returns a default for an attribute it does not define; the matching "-set"
            // property tells whether the value counts.
            g_object_get(t, "family-set", &set, nullptr);
            if (set) {
                PangoFontDescription* font = nullptr;
                g_object_get(t, "font-desc", &font, nullptr);
                look.monospace = std::string(pango_font_description_get_family(font)).find("monospace") != std::string::npos;
                // Pango stores sizes multiplied by PANGO_SCALE, so the division gives the size
                // back before rounding.
                look.sizePixels = int(std::lround(double(pango_font_description_get_size(font)) / PANGO_SCALE));
                pango_font_description_free(font);
            }
            g_object_get(t, "weight-set", &set, nullptr);
            if (set) {
                int weight = 0;
                g_object_get(t, "weight", &weight, nullptr);
                look.bold = weight >= PANGO_WEIGHT_BOLD;
            }
            g_object_get(t, "style-set", &set, nullptr);
            if (set) {
                PangoStyle style = PANGO_STYLE_NORMAL;
                g_object_get(t, "style", &style, nullptr);
                look.italic = style == PANGO_STYLE_ITALIC;
            }
            // The view draws the lines of the text its strikethrough, underline and link
            // tags mark.
            gchar* name = nullptr;
            g_object_get(t, "name", &name, nullptr);
            if (name && std::string(name) == "strikethrough") look.strike = true;
            if (name && (std::string(name) == "underline" || std::string(name) == "link")) look.underline = true;
            g_free(name);
            for (auto [name, into] : {std::pair{"foreground", &look.foreground}, std::pair{"background", &look.background}}) {
                g_object_get(t, (std::string(name) + "-set").c_str(), &set, nullptr);
                if (!set) continue;
                GdkRGBA* c = nullptr;
                g_object_get(t, (std::string(name) + "-rgba").c_str(), &c, nullptr);
                *into = hex(*c);
                gdk_rgba_free(c);
            }
            // Justification and margin belong to the paragraph, and modelLook fills them only at
            // its start too.
            if (isParagraphStart(index)) {
                g_object_get(t, "justification-set", &set, nullptr);
                if (set) g_object_get(t, "justification", &look.justification, nullptr);
                g_object_get(t, "left-margin-set", &set, nullptr);
                if (set) g_object_get(t, "left-margin", &look.leftMargin, nullptr);
            }
        }
        // Only the list is freed; the tags in it still belong to the buffer's tag table.
        g_slist_free(tags);
        // A paragraph start without a margin tag counts as 4, which is what modelLook gives for no
        // indent and no lists.
        if (isParagraphStart(index) && look.leftMargin < 0) look.leftMargin = 4;
        // Drops the text styles read from the tags, since modelLook skips the text attributes of
        // an attachment as well.
        if (look.image) look = Look{.image = true, .leftMargin = look.leftMargin};
        return look;
    }

    Look modelLook(std::int32_t index) {
        const editor::TextAttributes& a = body().text().attributesAt(index);
        Look look;
        if (a.attachment) {
            look.image = true;
        } else {
            if (a.font) {
                look.bold = a.font->isBold();
                look.italic = a.font->isItalic();
                look.monospace = pangoFamilies(*a.font).find("monospace") != std::string::npos;
                // For example 13 points at zoom 1.25 is 16.25, which rounds to 16.
                look.sizePixels = int(std::lround(a.font->pointSize * view().zoom()));
            }
            // A missing value and 0 both mean no line, so switching a style off may leave a 0
            // behind. A link counts as underlined, as its tag does in viewLook.
            look.underline = a.underlineStyle.value_or(0) != 0 || a.link.has_value();
            look.strike = a.strikethroughStyle.value_or(0) != 0;
            // The first match wins: the text's own fixed colour, the code colour, black on a fixed
            // background, then the link colour. Otherwise the string stays empty, which matches
            // only if no tag sets a foreground.
            if (a.foregroundColor && !a.foregroundColor->isCatalog()) {
                look.foreground = hex(GdkRGBA{float(a.foregroundColor->red), float(a.foregroundColor->green),
                                              float(a.foregroundColor->blue), 1});
            } else if (a.markdownCode) {
                look.foreground = hex(rgba(editor::MarkdownFormatting::codeTextColor()));
            } else if (a.backgroundColor && !a.backgroundColor->isCatalog()) {
                look.foreground = "#000000";  // dark text on a fixed light background, in either appearance
            } else if (a.link) {
                look.foreground = "#1c70d9";
            }
            if (a.backgroundColor && !a.backgroundColor->isCatalog()) {
                look.background = hex(GdkRGBA{float(a.backgroundColor->red), float(a.backgroundColor->green),
                                              float(a.backgroundColor->blue), 1});
            }
        }
        if (isParagraphStart(index)) {
            const auto style = a.paragraphStyle.value_or(editor::ParagraphStyle{});
            // The base of 4 is not zoomed, the indents are: two nested lists with no head indent
            // at zoom 1.25 give 4 + 48 * 1.25 = 64.
            look.leftMargin = int(std::lround(4 + (style.headIndent + 24.0 * double(style.textLists.size())) * view().zoom()));
            switch (style.alignment) {
                case editor::TextAlignment::center: look.justification = GTK_JUSTIFY_CENTER; break;
                case editor::TextAlignment::right: look.justification = GTK_JUSTIFY_RIGHT; break;
                case editor::TextAlignment::justified: look.justification = GTK_JUSTIFY_FILL; break;
                default: break;
            }
        }
        return look;
    }

    // Every character of the model against the buffer: the text and the look.
    void expectViewMirrorsModel(const std::string& context) {
        std::string expected = body().text().utf8();
        EXPECT_EQ(bufferText(), expected) << context;
        for (std::int32_t i = 0; i < body().text().length(); ++i) {
            // The second half of a surrogate pair is no character of its own in the buffer; its
            // first half has been compared already.
            if (U16_IS_TRAIL(body().text().string().charAt(i))) continue;
            EXPECT_EQ(viewLook(i), modelLook(i)) << context << " at " << i;
        }
    }

    // Pasted pictures are prepared on its workers and put in on the main loop.
    GLibScheduler scheduler;
    nalvo::test::TempDir temp;
    std::shared_ptr<editor::RichTextEditorController> controller;
    ComposeFormattingToolbar* toolbar = nullptr;
    RichTextEditor* editorWidget = nullptr;
    // Declared last, so it is destroyed before the members its widgets use.
    std::unique_ptr<Gtk::Window> window;
};

}  // namespace nalvo::ui::testing
