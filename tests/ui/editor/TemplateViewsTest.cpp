/*
 * Drives the template and rich text widgets through real GTK windows, with typed keys and pointer
 * clicks, and checks what they leave in the model. Each fixture builds a window, the tests act on
 * it, and the result is read from the editor's text, the saved templates or the strings its
 * callbacks recorded. GTK answers input through its main loop, so most steps wait for a condition
 * before the next one. Where something must not happen there is no condition to wait for, and the
 * tests watch for a fixed time instead.
 */
#include "EditorFixture.h"
#include "StateViewFixture.h"

#include "editor/HTMLExport.h"
#include "editor/HTMLImport.h"
#include "editor/MailTemplateRenderer.h"
#include "state/AppStateFixture.h"
#include "support/PropertyWriter.h"
#include "ui/editor/LinkSheet.h"
#include "ui/editor/RichTextPreview.h"
#include "ui/editor/SaveAsTemplateSheet.h"
#include "ui/editor/TemplateBodyEditor.h"

#include <gtkmm/scrolledwindow.h>

namespace nalvo::ui::testing {
namespace {

using editor::AttributedText;
using editor::TextAttributes;
using test::ui::pressKeys;
using test::ui::typeText;
using test::ui::waitUntil;

// A hidden window counts as absent, so waiting for this to turn null covers a sheet that was
// closed as well as one that was only hidden.
GtkWindow* visibleWindow(const char* name) {
    GtkWindow* window = test::ui::findWindow(name);
    return window && gtk_widget_get_visible(GTK_WIDGET(window)) ? window : nullptr;
}

// For widgets the sheet must have. A test that expects a widget to be missing calls findByName
// itself and checks the pointer.
Gtk::Widget& widgetIn(GtkWindow* window, const char* name) {
    Gtk::Widget* found = test::ui::findByName(*Glib::wrap(GTK_WIDGET(window)), name);
    EXPECT_TRUE(found) << name;
    return *found;
}

// The link sheet over the editor of EditorFixture, hosted as the compose form does.
class LinkSheetTest : public EditorFixture {
protected:
    // The base comes first because it creates the toolbar and the editor used here. In the body
    // set below, "docs" takes the indices 9 to 12, with a space at 8 and at 13; the link checks
    // rely on these places.
    void SetUp() override {
        EditorFixture::SetUp();
        toolbar->signalShowLinkSheet().connect([this] { presentLinkSheetFor(*editorWidget, linkURL); });
        editorWidget->setBody({.plain = "Read the docs today", .html = "", .isRich = false});
    }

    // Goes through the toolbar button, so the signal connected in SetUp is tested too. The checks
    // are EXPECT because a function that returns a value cannot use gtest's ASSERT.
    GtkWindow* openSheet() {
        auto* button = dynamic_cast<Gtk::Button*>(test::ui::findByName(*toolbar, "format-link"));
        EXPECT_TRUE(button);
        button->activate();
        EXPECT_TRUE(waitUntil([] { return visibleWindow("link-sheet") != nullptr; }));
        GtkWindow* sheet = visibleWindow("link-sheet");
        // Presented and holding the keyboard before anything is typed into it.
        EXPECT_TRUE(waitUntil([&] { return gtk_window_is_active(sheet); }));
        return sheet;
    }

    // Looks the button up again on each call, since every opening of the sheet may bring new
    // widgets.
    bool insertEnabled(GtkWindow* sheet) { return widgetIn(sheet, "link-sheet-default").get_sensitive(); }

    // Empty where the character at this index carries no link.
    std::optional<std::string> linkAt(std::int32_t index) { return body().text().attributesAt(index).link; }

    // Shared between the test and each sheet it opens, so the address typed in one sheet can be
    // there in the next.
    std::shared_ptr<std::string> linkURL = std::make_shared<std::string>();
};

TEST_F(LinkSheetTest, InsertsALinkOnTheSelectionAndEditsIt) {
    // A range is a start and a length: 9 and 4 cover the indices 9 to 12.
    body().setSelectedRange({9, 4});  // "docs"
    GtkWindow* sheet = openSheet();
    EXPECT_FALSE(insertEnabled(sheet));
    ASSERT_TRUE(typeText(sheet, "example.com/docs"));
    ASSERT_TRUE(waitUntil([&] { return *linkURL == "example.com/docs"; }));  // the host sees every keystroke
    EXPECT_TRUE(insertEnabled(sheet));
    screenshotLightAndDark(*Glib::wrap(GTK_WIDGET(sheet)), "link-sheet-address");
    waitFrames(*window);
    body().setSelectedRange({9, 4});  // the appearance switch reloaded the text, caret at the start
    ASSERT_TRUE(pressKeys(sheet, "Return"));
    ASSERT_TRUE(waitUntil([] { return !visibleWindow("link-sheet"); }));
    EXPECT_EQ(linkAt(9), "https://example.com/docs");
    EXPECT_EQ(linkAt(12), "https://example.com/docs");
    // The spaces on both sides stay free of the link, so it covers the selection and nothing
    // beyond it.
    EXPECT_FALSE(linkAt(8));
    EXPECT_FALSE(linkAt(13));
    // Inserting clears the kept address. The second sheet therefore starts with an empty field,
    // and the address typed there is not added to the old one.
    EXPECT_EQ(*linkURL, "");
    EXPECT_NE(editorWidget->body().html.find("href=\"https://example.com/docs\""), std::string::npos)
        << editorWidget->body().html;
    expectViewMirrorsModel("after the link");

    // Editing it: the same words get another address.
    body().setSelectedRange({9, 4});
    sheet = openSheet();
    ASSERT_TRUE(typeText(sheet, "  mailto:docs@example.com "));
    ASSERT_TRUE(pressKeys(sheet, "Return"));
    ASSERT_TRUE(waitUntil([] { return !visibleWindow("link-sheet"); }));
    EXPECT_EQ(linkAt(9), "mailto:docs@example.com") << body().text().utf8() << " " << *linkURL;
    EXPECT_EQ(linkAt(12), "mailto:docs@example.com");
}

TEST_F(LinkSheetTest, HostileOrEmptyAddressesInsertNothingAndCancelKeepsTheText) {
    body().setSelectedRange({0, 4});
    const AttributedText before = body().text();
    GtkWindow* sheet = openSheet();
    for (const char* typed : {"javascript:alert(1)", "file:///etc/passwd"}) {
        SCOPED_TRACE(typed);
        // Typing adds to what the field holds, so it is reset first; otherwise the second address
        // would follow the first one in the same field.
        gtk_editable_set_text(GTK_EDITABLE(widgetIn(sheet, "link-sheet-address").gobj()), "");
        ASSERT_TRUE(typeText(sheet, typed));
        // Waits until the sheet has taken in the whole address. Checked earlier, the button could
        // be disabled just because the keys had not arrived.
        ASSERT_TRUE(waitUntil([&] { return *linkURL == typed; }));
        EXPECT_FALSE(insertEnabled(sheet));
        ASSERT_TRUE(pressKeys(sheet, "Return"));  // nothing to insert: the sheet stays
        test::ui::observeFor(std::chrono::milliseconds(150));  // it does not close
        EXPECT_TRUE(visibleWindow("link-sheet"));
        EXPECT_EQ(body().text(), before);
    }
    ASSERT_TRUE(pressKeys(sheet, "Escape"));
    ASSERT_TRUE(waitUntil([] { return !visibleWindow("link-sheet"); }));
    EXPECT_EQ(body().text(), before);
    EXPECT_EQ(*linkURL, "file:///etc/passwd");  // kept for the next time

    // The kept text comes back; with nothing selected Insert only closes the sheet.
    body().setSelectedRange({3, 0});
    // The range has no length, so there is a caret but no text that could carry the link.
    sheet = openSheet();
    EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(widgetIn(sheet, "link-sheet-address").gobj()))),
              "file:///etc/passwd");
    // Replaces the kept address in one step, where typing could have added to it.
    gtk_editable_set_text(GTK_EDITABLE(widgetIn(sheet, "link-sheet-address").gobj()), "example.com");
    ASSERT_TRUE(pressKeys(sheet, "Return"));
    ASSERT_TRUE(waitUntil([] { return !visibleWindow("link-sheet"); }));
    EXPECT_EQ(body().text(), before);
    // Insert clears the kept address even when there was nothing to link; only the cancelled sheet
    // above kept it.
    EXPECT_EQ(*linkURL, "");
}

// A template body in a window of its own.
class TemplateBodyEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        startGtk();
        setDark(false);
        editor::InlineImageStore::useFolder(temp.path() / "NalvoInlineImages");
    }
    // Members are destroyed in reverse order, so handedBack would go before window. Closing the
    // window here removes the editor while the vector and the counter its callbacks write to still
    // exist, and the pending events run in that time too.
    void TearDown() override {
        window.reset();
        test::ui::drainEvents();
    }

    // Called by each test with its own stored body. The callbacks are set before the window is
    // presented, so a write caused by showing the editor would be recorded.
    void open(const std::string& stored) {
        editorWidget = Gtk::make_managed<TemplateBodyEditor>(controller, stored);
        editorWidget->onBodyChanged = [this](const std::string& html) { handedBack.push_back(html); };
        editorWidget->onExportFailed = [this] { ++failures; };
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(500, 300);
        window->set_child(*editorWidget);
        window->present();
        ASSERT_TRUE(waitUntil([&] { return editorWidget->view().get_width() > 0; }));
    }

    // Declared first and so destroyed last: the image folder outlives the window and the editor.
    test::TempDir temp;
    std::shared_ptr<editor::RichTextEditorController> controller = std::make_shared<editor::RichTextEditorController>();
    // Managed by GTK and owned by the window; null until open() runs and not to be used after the
    // window is reset.
    TemplateBodyEditor* editorWidget = nullptr;
    std::unique_ptr<Gtk::Window> window;
    // Each HTML body the editor reported, oldest first.
    std::vector<std::string> handedBack;
    int failures = 0;
};

TEST_F(TemplateBodyEditorTest, OpeningWritesNothingAndEveryEditIsStoredAsHTML) {
    // The stored body is made by the exporter itself, as bold text, so the test depends on no
    // handwritten markup.
    const std::string stored = editor::HTMLExport::html(AttributedText::fromUTF8("Hello team", [] {
                                   auto a = editor::defaultTextAttributes();
                                   a.font->traits |= editor::FontTraits::bold;
                                   return a;
                               }())).value();
    open(stored);
    ASSERT_TRUE(waitUntil([&] { return editorWidget->text().text().utf8() == "Hello team"; }));
    EXPECT_TRUE(editorWidget->text().text().attributesAt(0).font->isBold());
    // Loading a body is not an edit: a template that is only looked at must not be written again.
    EXPECT_TRUE(handedBack.empty());

    // Typing hands back the formatted HTML; it reads back as the same text.
    editorWidget->text().setSelectedRange({10, 0});
    editorWidget->text().insertText(editor::fromUTF8("!"));
    // There is no wait before this check: the edit hands its HTML back before insertText returns,
    // and one edit gives one write.
    ASSERT_EQ(handedBack.size(), 1u);
    const auto back = editor::HTMLImport::attributedStringFromHTML(handedBack.back());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->utf8(), "Hello team!");

    // Removing every format still stores HTML: the plain text's, with no colour.
    editorWidget->text().setSelectedRange({0, 11});
    controller->toggleFontTrait(editor::FontTraits::bold);
    ASSERT_FALSE(handedBack.empty());
    EXPECT_NE(handedBack.back().find("Hello team!"), std::string::npos);
    // A tag must be there even without formats, which tells stored HTML from bare text.
    EXPECT_NE(handedBack.back().find("<"), std::string::npos);
    EXPECT_EQ(handedBack.back().find("color"), std::string::npos);
    EXPECT_EQ(editorWidget->storedHTML(), handedBack.back());

    // No Markdown typing and no ";" completion inside a template.
    const std::size_t count = handedBack.size();
    editorWidget->text().setSelectedRange({11, 0});
    // One character at a time, as from the keyboard. The stars around "b" must stay plain
    // characters, and the ";" must leave no pending template.
    for (const char* key : {" ", "*", "b", "*", " ", ";"}) editorWidget->text().insertText(editor::fromUTF8(key));
    EXPECT_EQ(editorWidget->text().text().utf8(), "Hello team! *b* ;");
    EXPECT_FALSE(editorWidget->text().pendingTemplate);
    EXPECT_GT(handedBack.size(), count);
}

TEST_F(TemplateBodyEditorTest, AFailedExportKeepsTheStoredBodyAndIsReported) {
    open("");
    EXPECT_TRUE(editorWidget->text().text().empty());
    // Replaced after opening, so from here on every export of this editor fails.
    editorWidget->writer().exporter = [](const AttributedText&) { return std::optional<std::string>(); };
    editorWidget->text().insertText(editor::fromUTF8("a"));
    editorWidget->text().insertText(editor::fromUTF8("b"));
    EXPECT_TRUE(handedBack.empty());
    EXPECT_EQ(failures, 1);  // one report for a run of failing edits
    // A failed export leaves the stored body as it was; it is not overwritten with a partial or
    // empty one.
    EXPECT_EQ(editorWidget->storedHTML(), "");
}

// Opens the sheet over an ordinary message editor and saves into the real template list of a fresh
// state object.
class SaveAsTemplateTest : public StateViewFixture {
protected:
    // The base starts GTK and makes the state object first. The window goes into the inherited
    // member, so the base's TearDown closes it before the state object goes.
    void SetUp() override {
        StateViewFixture::SetUp();
        controller = std::make_shared<editor::RichTextEditorController>();
        body = Gtk::make_managed<RichTextEditor>(controller);
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(600, 360);
        window->set_child(*body);
        window->present();
        ASSERT_TRUE(waitUntil([&] { return body->view().get_width() > 0; }));
        body->setBody({.plain = "Hi {first_name}, thanks!", .html = "", .isRich = false});
    }

    // Returns once the sheet is the active window, because the keys typed next must reach it. The
    // pointer is of use only until the sheet closes.
    GtkWindow* present(const std::string& subject, std::optional<std::string> account) {
        presentSaveAsTemplate(*window, *body, subject, std::move(account), state->templateList(), state->statusLine());
        EXPECT_TRUE(waitUntil([] { return visibleWindow("save-template-sheet") != nullptr; }));
        GtkWindow* sheet = visibleWindow("save-template-sheet");
        EXPECT_TRUE(waitUntil([&] { return gtk_window_is_active(sheet); }));
        return sheet;
    }

    // Shared with the editor, so a test can format the body as a toolbar would.
    std::shared_ptr<editor::RichTextEditorController> controller;
    RichTextEditor* body = nullptr;
};

TEST_F(SaveAsTemplateTest, SavesTheMessageWithTheCleanedShortcutAndTheChosenOptions) {
    GtkWindow* sheet = present("Weekly plans", std::string("ann@example.com"));
    auto& save = widgetIn(sheet, "save-template-sheet-default");
    EXPECT_FALSE(save.get_sensitive());
    ASSERT_TRUE(typeText(sheet, "   "));
    // Waits for the spaces to arrive; without this the next check would pass on a field that is
    // still empty.
    ASSERT_TRUE(waitUntil([&] { return dynamic_cast<Gtk::Editable&>(widgetIn(sheet, "save-template-name")).get_text() == "   "; }));
    EXPECT_FALSE(save.get_sensitive());  // spaces only
    ASSERT_TRUE(pressKeys(sheet, "Return"));
    test::ui::observeFor(std::chrono::milliseconds(100));  // the sheet stays
    EXPECT_TRUE(visibleWindow("save-template-sheet"));
    // Typed after the three spaces, so the field holds "   Thanks ". The template is saved as
    // "Thanks", with both ends trimmed.
    ASSERT_TRUE(typeText(sheet, "Thanks "));
    ASSERT_TRUE(waitUntil([&] { return save.get_sensitive(); }));
    ASSERT_TRUE(pressKeys(sheet, "Tab"));
    // The field cleans itself during typing: capitals become small, and the space and "!" are
    // dropped, so "Follow Up!" becomes "followup".
    ASSERT_TRUE(typeText(sheet, "Follow Up!"));
    auto* shortcut = GTK_EDITABLE(widgetIn(sheet, "save-template-shortcut").gobj());
    ASSERT_TRUE(waitUntil([&] { return std::string(gtk_editable_get_text(shortcut)) == "followup"; }));
    EXPECT_TRUE(test::ui::findByName(*Glib::wrap(GTK_WIDGET(sheet)), "save-template-include-subject"));
    // Only this switch is touched. The subject is saved as well, as checked below, so including it
    // is the default when the message has one.
    gtk_switch_set_active(GTK_SWITCH(widgetIn(sheet, "save-template-only-account").gobj()), TRUE);
    screenshotLightAndDark(*Glib::wrap(GTK_WIDGET(sheet)), "save-as-template-sheet");
    ASSERT_TRUE(pressKeys(sheet, "Return"));
    ASSERT_TRUE(waitUntil([] { return !visibleWindow("save-template-sheet"); }));

    const auto& templates = state->templateList().templates();
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(templates[0].name, "Thanks");
    EXPECT_EQ(templates[0].shortcut, "followup");
    EXPECT_EQ(templates[0].subject, "Weekly plans");
    EXPECT_EQ(templates[0].accountEmail, "ann@example.com");
    // Compared after reading the HTML back, so the exact markup is free to change. The
    // {first_name} placeholder must come through unfilled.
    const auto back = editor::HTMLImport::attributedStringFromHTML(templates[0].bodyHTML);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->utf8(), "Hi {first_name}, thanks!");
    // The template must also be in the stored preferences, not just in the list in memory.
    EXPECT_TRUE(storedPreferences()["nalvo.templates"].get<std::string>().find("followup") != std::string::npos);
}

TEST_F(SaveAsTemplateTest, WithoutSubjectOrAccountTheTogglesAreHiddenAndEscapeCancels) {
    // A subject of only a space and a tab counts as none, and the switch for it is not built at
    // all.
    GtkWindow* sheet = present(" \t", std::nullopt);
    EXPECT_FALSE(test::ui::findByName(*Glib::wrap(GTK_WIDGET(sheet)), "save-template-include-subject"));
    EXPECT_FALSE(test::ui::findByName(*Glib::wrap(GTK_WIDGET(sheet)), "save-template-only-account"));
    // A valid name is typed first, so it is Escape that prevents the save and not a disabled
    // button.
    ASSERT_TRUE(typeText(sheet, "Name"));
    ASSERT_TRUE(pressKeys(sheet, "Escape"));
    ASSERT_TRUE(waitUntil([] { return !visibleWindow("save-template-sheet"); }));
    EXPECT_TRUE(state->templateList().templates().empty());

    sheet = present(" \t", std::nullopt);
    ASSERT_TRUE(typeText(sheet, "Plain"));
    ASSERT_TRUE(pressKeys(sheet, "Return"));
    ASSERT_TRUE(waitUntil([&] { return state->templateList().templates().size() == 1; }));
    // The blank subject is stored as an empty one, without its space and tab.
    EXPECT_EQ(state->templateList().templates()[0].subject, "");
    EXPECT_EQ(state->templateList().templates()[0].accountEmail, std::nullopt);
}

TEST_F(SaveAsTemplateTest, ABodyThatCannotBeWrittenAsHTMLIsReportedNotSavedEmpty) {
    body->text().setSelectedRange({0, 2});
    // Making "Hi" bold gives the body a format that plain text cannot carry, so saving it needs
    // the exporter replaced below.
    controller->toggleFontTrait(editor::FontTraits::bold);  // a rich body
    body->writer().exporter = [](const AttributedText&) { return std::optional<std::string>(); };
    GtkWindow* sheet = present("", std::nullopt);
    ASSERT_TRUE(typeText(sheet, "Broken"));
    ASSERT_TRUE(pressKeys(sheet, "Return"));
    // The sheet closes after a failed save too, so the status line is where the user learns of it.
    ASSERT_TRUE(waitUntil([] { return !visibleWindow("save-template-sheet"); }));
    EXPECT_TRUE(state->templateList().templates().empty());
    EXPECT_TRUE(state->statusLine().statusIsError.get());
    // ASSERT, because the next line dereferences the message.
    ASSERT_TRUE(state->statusLine().statusMessage.get());
    EXPECT_NE(state->statusLine().statusMessage.get()->find("could not be saved as a template"), std::string::npos);
}

// Shows the preview in a window of its own and records the links it would open, so that no test
// starts a browser or a mail program.
class RichTextPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        startGtk();
        setDark(false);
        preview = Gtk::make_managed<RichTextPreview>();
        preview->openLink = [this](const std::string& url) { opened.push_back(url); };
        auto* page = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        page->set_margin(12);
        page->append(*preview);
        window = std::make_unique<Gtk::Window>();
        // A height of -1 leaves the window's height to its content, so the tests can compare the
        // heights the preview takes for its text.
        window->set_default_size(420, -1);
        window->set_child(*page);
        window->present();
    }
    // The window goes first, while the vector that openLink writes to still exists. The light
    // style is set again because a test that stops early can leave the dark one on.
    void TearDown() override {
        window.reset();
        setDark(false);
        test::ui::drainEvents();
    }

    // Clicks the middle of the first character carrying `link`.
    void clickLink(const std::string& text) {
        // The place is found in steps: the index in the model's text, the matching offset in GTK's
        // buffer, the rectangle there in buffer coordinates, then widget coordinates, which the
        // pointer needs. The click lands 2 px inside the left edge, at half the height.
        const auto at = preview->text().text().string().indexOf(editor::fromUTF8(text));
        ASSERT_GE(at, 0) << text;
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(preview->view().gobj()), &iter,
                                           preview->view().charOffset(at + 1));
        GdkRectangle place;
        gtk_text_view_get_iter_location(preview->view().gobj(), &iter, &place);
        int x = 0, y = 0;
        preview->view().buffer_to_window_coords(Gtk::TextWindowType::WIDGET, place.x, place.y, x, y);
        ASSERT_TRUE(test::ui::clickWithPointer(preview->view(), x + 2, y + place.height / 2.0));
    }

    RichTextPreview* preview = nullptr;
    std::unique_ptr<Gtk::Window> window;
    std::vector<std::string> opened;
};

TEST_F(RichTextPreviewTest, SizesToItsTextAndReloadsOnlyForNewHTMLOrAppearance) {
    preview->setHTML("");
    ASSERT_TRUE(waitUntil([&] { return preview->get_height() > 0; }));
    EXPECT_GE(preview->get_height(), 40);
    EXPECT_EQ(preview->loads(), 1);

    preview->setHTML("<p>Ann Example</p>");
    ASSERT_TRUE(waitUntil([&] { return preview->text().text().utf8() == "Ann Example"; }));
    // One line is the measure for the next step: four paragraphs must make the preview over 30 px
    // taller.
    const int oneLine = preview->get_height();
    preview->setHTML("<p>Ann Example</p><p>Product lead</p><p>Example Ltd</p><p>+44 20 7946 0000</p>");
    ASSERT_TRUE(waitUntil([&] { return preview->get_height() > oneLine + 30; }));
    // Counted after the new text is laid out, so the checks below see only the loads that come
    // later.
    const int loads = preview->loads();
    preview->setHTML("<p>Ann Example</p><p>Product lead</p><p>Example Ltd</p><p>+44 20 7946 0000</p>");
    EXPECT_EQ(preview->loads(), loads);  // same HTML: nothing done
    // The HTML stays the same here; the change of appearance alone must bring one load, and so
    // must the change back.
    setDark(true);
    ASSERT_TRUE(waitUntil([&] { return preview->loads() == loads + 1; }));
    setDark(false);
    ASSERT_TRUE(waitUntil([&] { return preview->loads() == loads + 2; }));
}

TEST_F(RichTextPreviewTest, OpensOnlyWebAndMailLinks) {
    preview->setHTML(
        "<p>Site: <a href=\"https://example.com/team\">our team</a></p>"
        "<p>Mail: <a href=\"mailto:ann@example.com\">write to me</a></p>"
        "<p>Bad: <a href=\"javascript:alert(1)\">run this</a> and <a href=\"file:///etc/passwd\">open file</a></p>");
    // The text must be laid out before any click, since clickLink reads the positions of its
    // characters.
    ASSERT_TRUE(waitUntil([&] { return preview->get_height() > 60 && preview->view().get_width() > 0; }));
    screenshotLightAndDark(*window, "rich-text-preview-signature");
    // The refused links come first, while the list is still empty. The two good links clicked
    // afterwards show that clickLink does hit a link, so the empty list means a refusal and not a
    // missed click.
    for (const char* text : {"run this", "open file"}) {
        clickLink(text);
        test::ui::observeFor(std::chrono::milliseconds(300));  // nothing opens
    }
    EXPECT_TRUE(opened.empty());
    clickLink("our team");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], "https://example.com/team");
    clickLink("write to me");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1], "mailto:ann@example.com");

    // Whatever reached the text as a link, only web and mail addresses are opened.
    opened.clear();
    // Handed over directly, so the check in activateLink is tested by itself, whatever the HTML
    // import or the click would have let through. A telephone address is refused too.
    for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "tel:+4912345"}) {
        EXPECT_FALSE(preview->activateLink(url)) << url;
    }
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace nalvo::ui::testing
