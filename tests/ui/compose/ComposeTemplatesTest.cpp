/*
 * Drives templates and mentions in a compose body through a shown window: typed keys, the menu's
 * action and the insert signal go in, and the body, the draft and the stored preferences are
 * checked. The fixture ties an editor, a ComposeTemplates and its button to one draft, which the
 * templates read and write through callbacks, so an insertion's effect on subject or recipients
 * shows up in that draft. Key presses and clipboard text take effect as the main loop runs, so the
 * tests wait for a condition before going on.
 */
#include "ui/compose/ComposeTemplates.h"
#include "ui/editor/SaveAsTemplateSheet.h"
#include "ui/compose/ComposeTemplatesButton.h"

#include "editor/InlineImageStore.h"
#include "editor/MailTemplateRenderer.h"
#include "support/PropertyWriter.h"
#include "ui/common/CommonWidgetsFixture.h"

#include <gtkmm/box.h>

namespace nalvo::ui::testing {
namespace {

using test::ui::pressKeys;
using test::ui::typeText;
using test::ui::waitUntil;

// The id is not set here but comes with the default-made MailTemplate; tests use it later to name
// the template to insert. Without an account a template is offered to any draft.
state::MailTemplate makeTemplate(std::string name, std::string shortcut, std::string subject, std::string body,
                                 std::optional<std::string> account = std::nullopt) {
    state::MailTemplate t;
    t.name = std::move(name);
    t.shortcut = std::move(shortcut);
    t.subject = std::move(subject);
    t.bodyHTML = std::move(body);
    t.accountEmail = std::move(account);
    return t;
}

// A compose body with its templates and mentions over a state object whose
// templates are one weekly report, one thanks, and one of another account.
class ComposeTemplatesTest : public CommonWidgetsFixture {
protected:
    void SetUp() override {
        CommonWidgetsFixture::SetUp();
        editor::InlineImageStore::useFolder(dir.path() / "NalvoInlineImages");
        list = {makeTemplate("Weekly status report", "wsr", "Status", "<p>All on track.</p>"),
                makeTemplate("Thanks", "ty", "", "<p>Thank you!</p>"),
                makeTemplate("Other account", "oa", "", "<p>Elsewhere</p>", "someone@else.example")};
        // Written before make(), so that the state starts out with these templates and with
        // shortcuts turned on.
        writePreferences({{"nalvo.templates", state::MailTemplate::encodeTemplates(list)},
                          {"nalvo.templateShortcuts", true}});
        make();
        draft.id = UUID::random();
        draft.accountId = UUID::random();
        // One recipient from the start lets the mention test tell a person it added from one who
        // was already there.
        draft.to = "ann@example.com";
        controller = std::make_shared<editor::RichTextEditorController>();
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        editorWidget = Gtk::make_managed<RichTextEditor>(controller);
        editorWidget->set_vexpand(true);
        // The three callbacks give a copy of the draft, replace it whole, and lend a reference to
        // it. They capture the fixture, so the templates must not outlive it.
        templates = std::make_unique<ComposeTemplates>(
            *state, *editorWidget,
            ComposeTemplates::DraftAccess{[this] { return draft; }, [this](compose::ComposeDraft d) { draft = d; },
                                          [this]() -> const compose::ComposeDraft& { return draft; }});
        button = Gtk::make_managed<ComposeTemplatesButton>(*templates, state->preferences());
        button->set_halign(Gtk::Align::END);
        box->append(*button);
        box->append(*editorWidget);
        // Only the plain text is carried into the draft here; bodyHTML is not updated by this
        // handler.
        editorWidget->signalBodyChanged().connect([this] { draft.bodyPlain = editorWidget->body().plain; });
        window = &showWindow("compose-templates", box, 560, 320);
        editorWidget->view().grab_focus();
        // Focus arrives with a later turn of the main loop, and keys sent before then would miss
        // the body.
        ASSERT_TRUE(waitUntil([&] { return editorWidget->view().has_focus(); }));
    }

    void TearDown() override {
        // The templates were given the editor by reference, so they go first, while the windows
        // still keep the editor alive.
        templates.reset();
        windows.clear();
        CommonWidgetsFixture::TearDown();
    }

    // Reads the editor itself rather than the draft, so it does not depend on the body-changed
    // handler.
    std::string bodyText() { return editorWidget->text().text().utf8(); }

    std::vector<state::MailTemplate> list;
    compose::ComposeDraft draft;
    std::shared_ptr<editor::RichTextEditorController> controller;
    // This and the raw pointers below are not owned here: the widgets belong to the window's tree
    // and are gone once TearDown clears the windows.
    RichTextEditor* editorWidget = nullptr;
    std::unique_ptr<ComposeTemplates> templates;
    ComposeTemplatesButton* button = nullptr;
    Gtk::Window* window = nullptr;
};

TEST_F(ComposeTemplatesTest, AShortcutTypedInTheBodyInsertsTheTemplateAndItsSubject) {
    // "ws" is the start of "wsr" and of no other shortcut in the list, so Return below takes the
    // weekly report.
    ASSERT_TRUE(typeText(*window, "Hi ;ws"));
    ASSERT_TRUE(waitUntil([&] { return editorWidget->view().completionShown(); }));
    ASSERT_TRUE(pressKeys(*window, "Return"));
    ASSERT_TRUE(waitUntil([&] { return bodyText().find("All on track.") != std::string::npos; })) << bodyText();
    EXPECT_EQ(bodyText().find(";ws"), std::string::npos);  // the typed text was replaced
    EXPECT_EQ(draft.subject, "Status");
    // A subject the user typed is never replaced.
    draft.subject = "Mine";
    templates->insertTemplate(list[0], std::nullopt);
    EXPECT_EQ(draft.subject, "Mine");
}

// The list of a ";" typed at the start of a line opens inside the window, from the caret
// rightwards, wherever the window stands on the screen.
TEST_F(ComposeTemplatesTest, TheShortcutListOpensInsideTheWindowAtTheLinesStart) {
    // Away from the screen's corner, a position relative to the screen and one relative to the
    // window differ, so confusing the two would fail the checks below.
    ASSERT_TRUE(test::ui::moveThroughServer(*window, 400, 200));
    ASSERT_TRUE(typeText(*window, ";"));
    ASSERT_TRUE(waitUntil([&] { return editorWidget->view().completionShown(); }));
    auto* popover = test::ui::findByName(*editorWidget, "body-completion");
    ASSERT_NE(popover, nullptr);
    GdkSurface* surface = nullptr;
    // The popover's position means something only once it is mapped, has a real size and has drawn
    // a frame.
    ASSERT_TRUE(waitUntil([&] {
        surface = popover->get_mapped() ? gtk_native_get_surface(GTK_NATIVE(popover->gobj())) : nullptr;
        return surface && gdk_surface_get_width(surface) > 1 && test::ui::waitForFrames(*popover, 1);
    }));
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "compose-template-shortcut-list").empty());
    // Relative to the window's surface, where the caret is and where the list begins:
    // at the caret, less at most the width of the list's shadow, not half the list
    // further left.
    auto* text = editorWidget->view().gobj();
    GtkTextIter insert;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    gtk_text_buffer_get_iter_at_mark(buffer, &insert, gtk_text_buffer_get_insert(buffer));
    GdkRectangle location;
    gtk_text_view_get_iter_location(text, &insert, &location);
    int caretX = 0, caretY = 0;
    // The caret's place comes in buffer coordinates, which ignore scrolling and margins; it is
    // turned into the text view's coordinates here and into the window's below.
    gtk_text_view_buffer_to_window_coords(text, GTK_TEXT_WINDOW_WIDGET, location.x, location.y, &caretX, &caretY);
    graphene_point_t caretInWindow;
    const graphene_point_t atCaret = GRAPHENE_POINT_INIT(static_cast<float>(caretX), 0);
    ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(text), GTK_WIDGET(window->gobj()), &atCaret, &caretInWindow));
    const int left = gdk_popup_get_position_x(GDK_POPUP(surface));
    // With the caret at 100 the list may begin from 76 to 101: 24 for the shadow on the left, 1
    // for rounding on the right.
    EXPECT_GE(left, caretInWindow.x - 24) << "caret at " << caretInWindow.x;
    EXPECT_LE(left, caretInWindow.x + 1);
    ASSERT_TRUE(pressKeys(*window, "Escape"));
    EXPECT_TRUE(waitUntil([&] { return !editorWidget->view().completionShown(); }));
}

TEST_F(ComposeTemplatesTest, TheMenuOffersThisAccountsTemplatesAndThePaletteReachesOnlyItsWindow) {
    const auto menu = templates->menuModel();
    const auto rows = menu->get_item_link(0, Gio::MenuModel::Link::SECTION);
    // Two of the three templates: the one bound to another account's address is left out.
    ASSERT_EQ(rows->get_n_items(), 2);
    gchar* label = nullptr;
    // The "s" format hands back a newly allocated string, which is freed below.
    g_menu_model_get_item_attribute(rows->gobj(), 0, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    EXPECT_STREQ(label, "Weekly status report   ;wsr");
    g_free(label);
    EXPECT_EQ(button->get_tooltip_text(), "Templates: insert one, or type ; and its shortcut in the message");

    // Another window's request changes nothing here; this window's inserts even
    // another account's template.
    state->compose().signalInsertMailTemplate.emit(list[2].id, UUID::random());
    // Needs no wait: the matching request below is expected to have inserted its text by the time
    // emit returns, so an insertion by this one would show already.
    EXPECT_EQ(bodyText(), "");
    state->compose().signalInsertMailTemplate.emit(list[2].id, draft.id);
    EXPECT_NE(bodyText().find("Elsewhere"), std::string::npos);
}

TEST_F(ComposeTemplatesTest, AMentionAddsToToUntilItIsDeleted) {
    // The conversation and the address book are empty here: the editor is given people.
    editorWidget->text().mentionCandidates = [](const std::string&) {
        return std::vector<editor::RecipientAddress>{{"Bo Berg", "bo@example.com"}, {"Ann", "ann@example.com"}};
    };
    ASSERT_TRUE(typeText(*window, "Ask @bo"));
    ASSERT_TRUE(waitUntil([&] { return editorWidget->view().completionShown(); }));
    ASSERT_TRUE(pressKeys(*window, "Return"));
    ASSERT_TRUE(waitUntil([&] { return draft.to == "ann@example.com, Bo Berg <bo@example.com>"; })) << draft.to;
    // Someone already in To adds nothing.
    ASSERT_TRUE(typeText(*window, "and @an"));
    ASSERT_TRUE(waitUntil([&] { return editorWidget->view().completionShown(); }));
    // Bo Berg is the first row even for "@an", so one step down reaches Ann.
    ASSERT_TRUE(pressKeys(*window, "Down"));
    ASSERT_TRUE(pressKeys(*window, "Return"));
    ASSERT_TRUE(waitUntil([&] { return bodyText().find("@Ann") != std::string::npos; })) << bodyText();
    EXPECT_EQ(draft.to, "ann@example.com, Bo Berg <bo@example.com>");
    // Deleting the body's mentions takes only the mentioned one out of To.
    ASSERT_TRUE(pressKeys(*window, "ctrl+a"));
    ASSERT_TRUE(pressKeys(*window, "BackSpace"));
    ASSERT_TRUE(waitUntil([&] { return draft.to == "ann@example.com"; })) << draft.to;
}

TEST_F(ComposeTemplatesTest, TheDraftIsSavedAsANewTemplate) {
    ASSERT_TRUE(typeText(*window, "Hello {first_name}"));
    // The sheet is opened only after the draft has caught up with the typed body.
    ASSERT_TRUE(waitUntil([&] { return draft.bodyPlain == "Hello {first_name}"; }));
    draft.subject = "Weekly";
    templates->presentSaveSheet();
    ASSERT_TRUE(waitUntil([] { return test::ui::findWindow("save-template-sheet") != nullptr; }));
    auto* sheet = dynamic_cast<SaveAsTemplateSheet*>(Glib::wrap(test::ui::findWindow("save-template-sheet")));
    ASSERT_NE(sheet, nullptr);
    // No name has been entered yet, so there is nothing to save under.
    EXPECT_FALSE(sheet->defaultButton().get_sensitive());
    sheet->nameField().set_text("  Greeting \t");
    // The field rewrites its own text to lower case without the space and the "!", giving
    // "hithere".
    sheet->shortcutField().set_text("Hi There!");
    ASSERT_TRUE(waitUntil([&] { return sheet->shortcutField().get_text() == "hithere"; }));
    g_signal_emit_by_name(sheet->defaultButton().gobj(), "clicked");
    // Three templates from the fixture and the new one, which is added at the end.
    ASSERT_TRUE(waitUntil([&] { return state->preferences().templates.get().size() == 4; }));
    const auto saved = state->preferences().templates.get().back();
    EXPECT_EQ(saved.name, "Greeting");
    EXPECT_EQ(saved.shortcut, "hithere");
    EXPECT_EQ(saved.subject, "Weekly");
    // The draft has an account, yet the template is saved for all of them.
    EXPECT_EQ(saved.accountEmail, std::nullopt);
    // The placeholder is kept as typed, not filled in while saving.
    EXPECT_NE(saved.bodyHTML.find("Hello {first_name}"), std::string::npos) << saved.bodyHTML;
    // Stored at once, so another window offers it.
    EXPECT_NE(storedPreferences().dump().find("hithere"), std::string::npos);
}

// "{clipboard}" takes the clipboard's text, trimmed, on every path that inserts a
// template: the menu, the ";" completion and the command palette.
TEST_F(ComposeTemplatesTest, TheClipboardPlaceholderTakesTheClipboardsTextOnEveryPath) {
    // The capital C also checks that the placeholder's name is matched without regard to case.
    auto withClipboard = makeTemplate("Order reference", "ordref", "", "<p>Ref: {Clipboard}.</p>");
    auto all = list;
    all.push_back(withClipboard);
    state::PropertyWriter::set(state->preferences().templates, all);
    editorWidget->get_clipboard()->set_text("  Order 4471 \n");
    const std::vector<std::pair<std::string, std::function<void()>>> paths = {
        {"menu",
         [&] {
             templates->actions()->activate_action("insert", Glib::Variant<Glib::ustring>::create(withClipboard.id.text()));
         }},
        {"completion",
         [&] {
             // A failed ASSERT leaves only this lambda; the loop below goes on and fails at its
             // own wait for the text.
             ASSERT_TRUE(typeText(*window, ";ordr"));
             ASSERT_TRUE(waitUntil([&] { return editorWidget->view().completionShown(); }));
             ASSERT_TRUE(pressKeys(*window, "Return"));
         }},
        {"palette", [&] { state->compose().signalInsertMailTemplate.emit(withClipboard.id, draft.id); }},
    };
    for (const auto& [path, insert] : paths) {
        SCOPED_TRACE(path);
        // Emptied each round, since the text left by the previous path would satisfy the search
        // below.
        ASSERT_TRUE(pressKeys(*window, "ctrl+a"));
        ASSERT_TRUE(pressKeys(*window, "BackSpace"));
        ASSERT_TRUE(waitUntil([&] { return bodyText().empty(); }));
        insert();
        ASSERT_TRUE(waitUntil([&] { return bodyText().find("Ref: Order 4471.") != std::string::npos; })) << bodyText();
        EXPECT_EQ(bodyText().find("{"), std::string::npos) << bodyText();
        EXPECT_EQ(bodyText().find(";ordr"), std::string::npos) << bodyText();
    }
}

// A huge text on the clipboard gives the placeholder its first part only; the rest is
// not read.
TEST_F(ComposeTemplatesTest, TheClipboardPlaceholderTakesOnlyTheFirstPartOfAHugeText) {
    auto quote = makeTemplate("Quote", "quote", "", "<p>Quoted: {clipboard}</p>");
    auto all = list;
    all.push_back(quote);
    state::PropertyWriter::set(state->preferences().templates, all);
    // Lines of 22 bytes are added until 1 MiB is reached: 47,663 of them, 1,048,586 bytes, meant
    // to be far more than the placeholder takes.
    std::string huge;
    while (huge.size() < 1024 * 1024) huge += "a line of copied text\n";
    editorWidget->get_clipboard()->set_text(huge);
    templates->actions()->activate_action("insert", Glib::Variant<Glib::ustring>::create(quote.id.text()));
    // The longer limit leaves time for handling and laying out a text of this size.
    ASSERT_TRUE(waitUntil([&] { return bodyText().find("Quoted: a line") != std::string::npos; }, std::chrono::seconds(60)));
    // The body is the 8 bytes of "Quoted: " and the part taken, so it must lie within 100 bytes of
    // the limit: the upper bound shows the text was cut, the lower one that nearly the whole
    // allowance was used.
    EXPECT_LE(bodyText().size(), editor::MailTemplateRenderer::kMaxClipboardPlaceholderBytes + 100);
    EXPECT_GT(bodyText().size(), editor::MailTemplateRenderer::kMaxClipboardPlaceholderBytes - 100);
}

}  // namespace
}  // namespace nalvo::ui::testing
