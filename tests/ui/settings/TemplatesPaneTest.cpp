/*
 * Drives the templates pane as a user would and checks that the widgets, the state's template list
 * and the stored preferences agree. Input goes in through key presses, clicks and signals; the
 * pane changes the list in the state, and stored() decodes what reached the preferences. Changes
 * also travel the other way, from the list into the open editor. Typed input is followed by a wait
 * before results are read, and focus has to be in place before keys are sent. The last test shows
 * the pane inside the whole settings view instead of a bare window.
 */
#include "editor/HTMLExport.h"
#include "editor/HTMLImport.h"
#include "editor/InlineImageStore.h"
#include "editor/MailTemplateRenderer.h"
#include "state/AppStateFixture.h"
#include "support/PropertyWriter.h"
#include "../editor/StateViewFixture.h"
#include "SettingsFixture.h"
#include "ui/common/CommonWidgetsFixture.h"
#include "ui/editor/RichTextEditor.h"
#include "ui/editor/TemplateBodyEditor.h"
#include "ui/settings/TemplatesPane.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace nalvo::ui::testing {
namespace {

using test::ui::pressKeys;
using test::ui::typeText;
using test::ui::waitUntil;

class TemplatesPaneTest : public StateViewFixture {
protected:
    void SetUp() override {
        StateViewFixture::SetUp();
        model::MailAccount ann, bob;
        ann.id = UUID::random();
        ann.email = "ann@example.com";
        bob.id = UUID::random();
        bob.email = "bob@example.org";
        // The accounts are set before the pane is built. Their order gives the picker's entries: 0
        // is "All accounts", 1 is ann and 2 is bob.
        state::PropertyWriter::set(state->accountList().accounts, {ann, bob});
        pane = Gtk::make_managed<TemplatesPane>(*state);
        window = std::make_unique<Gtk::Window>();
        window->set_name("templates-window");
        window->set_default_size(600, 900);
        window->set_child(*pane);
        window->present();
        // Clicks and focus need a pane that has been laid out, so no test starts before it has a
        // width.
        ASSERT_TRUE(waitUntil([&] { return pane->get_width() > 0; }));
    }
    // The search stays inside the pane; the link sheet is a window of its own and has to be looked
    // up with findWindow.
    Gtk::Widget& named(const char* name) {
        Gtk::Widget* found = test::ui::findByName(*pane, name);
        EXPECT_TRUE(found) << name;
        return *found;
    }
    // Walks the children anew on each call, in display order. Call it again after a change to the
    // list rather than keep the pointers.
    std::vector<Gtk::Widget*> rows() {
        std::vector<Gtk::Widget*> out;
        for (auto* child = named("templates-rows").get_first_child(); child; child = child->get_next_sibling()) out.push_back(child);
        return out;
    }
    std::string rowTitle(Gtk::Widget& row) {
        return dynamic_cast<Gtk::Label*>(test::ui::findByName(row, "template-row-title"))->get_text();
    }
    std::string rowCaption(Gtk::Widget& row) {
        return dynamic_cast<Gtk::Label*>(test::ui::findByName(row, "template-row-caption"))->get_text();
    }
    // Emits the signal directly, so the button needs neither focus nor a place on screen.
    void press(const char* name) { g_signal_emit_by_name(named(name).gobj(), "clicked"); }
    bool editorOpen() { return named("template-edit-card").get_visible(); }
    // The list as another reader of the preferences file sees it now.
    std::vector<editor::MailTemplate> stored() {
        // The preferences hold the list as one encoded string, so it is taken out as a string
        // first and then decoded into templates.
        return editor::MailTemplate::decodeTemplates(storedPreferences()["nalvo.templates"].get<std::string>()).value();
    }
    // A real click on a row, scrolled into view first (typing in the body scrolls the pane down).
    void click(Gtk::Widget& widget) {
        pane->get_vadjustment()->set_value(0);
        // The new scroll position shows in the widget's place only after a frame, and the click
        // aims at that place.
        waitFrames(*pane);
        ASSERT_TRUE(test::ui::clickWithPointer(widget, 30, 12));
    }
    void typeInto(Gtk::Widget& field, const std::string& text) {
        field.grab_focus();
        // An entry passes focus on to the text widget inside it and does not hold it itself, so a
        // focus child counts as well.
        ASSERT_TRUE(waitUntil([&] { return gtk_widget_has_focus(field.gobj()) || gtk_widget_get_focus_child(field.gobj()) != nullptr; }));
        ASSERT_TRUE(typeText(*window, text));
    }

    // The window owns the pane as its managed child; this pointer is good only while the pane
    // stays in it.
    TemplatesPane* pane = nullptr;
};

TEST_F(TemplatesPaneTest, AddsEditsAndDeletesTemplatesStoringEveryChange) {
    EXPECT_TRUE(named("templates-empty").get_visible());
    EXPECT_FALSE(editorOpen());

    press("templates-add");
    press("templates-add");
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_FALSE(named("templates-empty").get_visible());
    // The ids are copied here because positions shift: once the first template is deleted, the
    // second one moves to index 0.
    const auto first = state->templateList().templates()[0].id;
    const auto second = state->templateList().templates()[1].id;
    EXPECT_EQ(pane->selectedID(), second);  // the one added last is open
    EXPECT_TRUE(editorOpen());
    EXPECT_EQ(rowTitle(*rows()[0]), "New Template");
    EXPECT_EQ(rowCaption(*rows()[1]), "All accounts");

    // The name: every keystroke is in the stored list at once.
    pane->nameField()->grab_focus();
    // Selecting everything first makes the typed name replace "New Template" instead of being
    // added to it.
    ASSERT_TRUE(pressKeys(*window, "ctrl+a"));
    ASSERT_TRUE(typeText(*window, "Thanks"));
    ASSERT_TRUE(waitUntil([&] { return state->templateList().find(second)->name == "Thanks"; }));
    // There is no wait between the state and the store: a change seen in the list must already be
    // in the preferences.
    EXPECT_EQ(stored()[1].name, "Thanks");
    EXPECT_EQ(rowTitle(*rows()[1]), "Thanks");

    // The shortcut keeps letters, digits, "-" and "_", lower-cased, and shows that.
    typeInto(*pane->shortcutField(), "Thx You!z");
    // "Thx You!z" loses its space and "!" and becomes "thxyouz". The "z" typed after the dropped
    // "!" shows that the cursor stays at the end when the field is corrected.
    ASSERT_TRUE(waitUntil([&] { return state->templateList().find(second)->shortcut == "thxyouz"; }));
    EXPECT_EQ(std::string(pane->shortcutField()->get_text()), "thxyouz");
    // The caption puts ";" and the shortcut before the account; without a shortcut it is the
    // account part alone, as seen above.
    EXPECT_EQ(rowCaption(*rows()[1]), ";thxyouz \u00B7 All accounts");

    // An account limit, then "All accounts" again: no limit is stored.
    pane->accountPicker()->set_selected(2);
    EXPECT_EQ(state->templateList().find(second)->accountEmail, "bob@example.org");
    EXPECT_EQ(rowCaption(*rows()[1]), ";thxyouz \u00B7 bob@example.org");
    pane->accountPicker()->set_selected(0);
    EXPECT_EQ(state->templateList().find(second)->accountEmail, std::nullopt);
    // Looks in the raw string, since the key itself has to be gone; decoding alone would not tell
    // a missing key from an empty value.
    EXPECT_EQ(storedPreferences()["nalvo.templates"].get<std::string>().find("accountEmail"), std::string::npos);

    typeInto(*pane->subjectField(), "Thank you");
    ASSERT_TRUE(waitUntil([&] { return stored()[1].subject == "Thank you"; }))
        << stored()[1].name << "|" << stored()[1].shortcut << "|" << stored()[1].subject;

    // The body, typed in the editor, is stored as HTML.
    typeInto(pane->bodyEditor()->view(), "Thanks {first_name}!");
    ASSERT_TRUE(waitUntil([&] { return stored()[1].bodyHTML.find("Thanks {first_name}!") != std::string::npos; }));
    // The HTML is read back into text, so the comparison does not depend on the markup. The
    // placeholder stays as typed; it is filled in only when the template is used.
    const auto body = editor::HTMLImport::attributedStringFromHTML(stored()[1].bodyHTML);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->utf8(), "Thanks {first_name}!");
    screenshotLightAndDark(*window, "templates-pane-two-templates");

    // Clicking rows: another row switches the editor, the open one closes it.
    click(*rows()[0]);
    ASSERT_TRUE(waitUntil([&] { return pane->selectedID() == first; }));
    EXPECT_EQ(std::string(pane->nameField()->get_text()), "New Template");
    click(*rows()[0]);
    ASSERT_TRUE(waitUntil([&] { return !pane->selectedID(); }));
    EXPECT_FALSE(editorOpen());
    // The keyboard does the same on a focused row.
    rows()[1]->grab_focus();
    // Return is sent to the row that has focus, which opens the template just as a click does.
    ASSERT_TRUE(pressKeys(*window, "Return"));
    ASSERT_TRUE(waitUntil([&] { return pane->selectedID() == second; }));
    EXPECT_EQ(std::string(pane->shortcutField()->get_text()), "thxyouz");

    // Deleting another row keeps the editor; deleting the open one closes it.
    g_signal_emit_by_name(test::ui::findByName(*rows()[0], "template-row-delete")->gobj(), "clicked");
    // The selection goes by id, not by position, so it survives the open template moving from the
    // second row to the first.
    EXPECT_EQ(pane->selectedID(), second);
    EXPECT_TRUE(editorOpen());
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].name, "Thanks");
    // Row 0 is now the open template, so the same press closes the editor this time.
    g_signal_emit_by_name(test::ui::findByName(*rows()[0], "template-row-delete")->gobj(), "clicked");
    EXPECT_FALSE(pane->selectedID());
    EXPECT_FALSE(editorOpen());
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(named("templates-empty").get_visible());
}

TEST_F(TemplatesPaneTest, LinksGoOnTheSelectedBodyText) {
    press("templates-add");
    const auto id = *pane->selectedID();
    typeInto(pane->bodyEditor()->view(), "See the guide");
    // The ranges below count characters in this text, so all of it has to have arrived first.
    ASSERT_TRUE(waitUntil([&] { return state->templateList().find(id)->bodyHTML.find("guide") != std::string::npos; }));
    auto& linkButton = *dynamic_cast<Gtk::Button*>(test::ui::findByName(*pane, "format-link"));

    // Nothing selected: Insert only closes the sheet.
    pane->bodyEditor()->text().setSelectedRange({2, 0});
    // The range {2, 0} has no length: it is a cursor inside "See", with no text to carry a link.
    g_signal_emit_by_name(linkButton.gobj(), "clicked");
    ASSERT_TRUE(waitUntil([] { return test::ui::findWindow("link-sheet") != nullptr; }));
    GtkWindow* sheet = test::ui::findWindow("link-sheet");
    // Keys go to the active window, so the sheet must have become active before the address is
    // typed.
    ASSERT_TRUE(waitUntil([&] { return gtk_window_is_active(sheet); }));
    ASSERT_TRUE(typeText(sheet, "example.com/guide"));
    ASSERT_TRUE(pressKeys(sheet, "Return"));
    ASSERT_TRUE(waitUntil([] { return !test::ui::findWindow("link-sheet"); }));
    EXPECT_EQ(state->templateList().find(id)->bodyHTML.find("href"), std::string::npos);
    EXPECT_EQ(pane->linkURL(), "");

    // "guide" selected: the link is stored with the body.
    pane->bodyEditor()->text().setSelectedRange({8, 5});
    // In "See the guide" the word "guide" starts at 8 and is 5 long, which is the range {8, 5}.
    g_signal_emit_by_name(linkButton.gobj(), "clicked");
    ASSERT_TRUE(waitUntil([] { return test::ui::findWindow("link-sheet") != nullptr; }));
    // The sheet is looked up again because the earlier pointer belonged to the one that has
    // closed.
    sheet = test::ui::findWindow("link-sheet");
    ASSERT_TRUE(waitUntil([&] { return gtk_window_is_active(sheet); }));
    ASSERT_TRUE(typeText(sheet, "example.com/guide"));
    ASSERT_TRUE(pressKeys(sheet, "Return"));
    ASSERT_TRUE(waitUntil([] { return !test::ui::findWindow("link-sheet"); }));
    EXPECT_NE(stored()[0].bodyHTML.find("href=\"https://example.com/guide\""), std::string::npos);
}

TEST_F(TemplatesPaneTest, ATemplateMadeHereIsInsertedInAMessageByItsShortcut) {
    press("templates-add");
    pane->nameField()->set_text("Thanks");
    typeInto(*pane->shortcutField(), "thx");
    ASSERT_TRUE(waitUntil([&] { return stored()[0].shortcut == "thx"; }));
    typeInto(pane->bodyEditor()->view(), "Thank you, {first_name}!");
    ASSERT_TRUE(waitUntil([&] { return stored()[0].bodyHTML.find("{first_name}") != std::string::npos; }));

    // A message body, completing ";" shortcuts from the state's list.
    auto controller = std::make_shared<editor::RichTextEditorController>();
    auto* message = Gtk::make_managed<RichTextEditor>(controller);
    message->text().templateCandidates = [this](const std::string& query) {
        std::vector<editor::MailTemplate> found;
        for (const auto& t : state->templateList().templates()) {
            // An empty shortcut would match an empty query, so templates without one are left out
            // explicitly. The query comes without the ";": "th" matches "thx".
            if (!t.shortcut.empty() && t.shortcut.starts_with(query)) found.push_back(t);
        }
        return found;
    };
    message->text().onTemplatePicked = [&](const editor::MailTemplate& t, editor::TextRange range) {
        editor::MailTemplateRenderer::Context context;
        // The first name is taken from the full name, so {first_name} turns into "Ann".
        context.recipientName = "Ann Example";
        const auto rendered = editor::MailTemplateRenderer::renderBody(t, context, editor::FontCatalog::shared()->systemFont(),
                                                                       [] { return std::nullopt; });
        // The range covers the typed ";th", so the rendered body replaces it and leaves "Hi " in
        // place.
        controller->insertAttributedText(rendered, range);
    };
    // Declared after the controller, so the window and the message in it go first; the callback
    // above refers to the controller by reference.
    Gtk::Window compose;
    compose.set_default_size(500, 300);
    compose.set_child(*message);
    compose.present();
    ASSERT_TRUE(waitUntil([&] { return message->view().get_width() > 0; }));
    message->view().grab_focus();
    ASSERT_TRUE(waitUntil([&] { return message->view().has_focus(); }));
    ASSERT_TRUE(typeText(compose, "Hi ;th"));

    // Tab is meant for the completion, so it is held back until the list of candidates shows.
    ASSERT_TRUE(waitUntil([&] { return message->view().completionShown(); })) << message->text().text().utf8();
    ASSERT_TRUE(pressKeys(compose, "Tab"));
    ASSERT_TRUE(waitUntil([&] { return message->text().text().utf8() == "Hi Thank you, Ann!"; }))
        << message->text().text().utf8();
}

TEST_F(TemplatesPaneTest, AChangeMadeElsewhereShowsInTheOpenEditor) {
    press("templates-add");
    // This is a copy with the same id; the list and the editor see nothing of the edits until
    // replace is called.
    auto changed = *state->templateList().find(*pane->selectedID());
    changed.name = "Imported";
    changed.bodyHTML = editor::HTMLExport::html(
        editor::AttributedText::fromUTF8("Imported body", editor::defaultTextAttributes())).value();
    state->templateList().replace(changed);
    // Read without waiting: the pane has to refresh its fields, body and row within the replace
    // call.
    EXPECT_EQ(std::string(pane->nameField()->get_text()), "Imported");
    EXPECT_EQ(pane->bodyEditor()->text().text().utf8(), "Imported body");
    EXPECT_EQ(rowTitle(*rows()[0]), "Imported");
    // Removed elsewhere: the editor closes.
    state->templateList().remove(changed.id);
    EXPECT_FALSE(editorOpen());
    EXPECT_TRUE(named("templates-empty").get_visible());
}

// Uses the whole settings view, where the pane is built by the section and not by the test.
class TemplatesInSettingsTest : public SettingsFixture {};

TEST_F(TemplatesInSettingsTest, TheTemplatesSectionShowsThePaneOverTheStoredList) {
    editor::MailTemplate thanks, intro;
    thanks.name = "Thanks";
    thanks.shortcut = "thx";
    intro.name = "Introduction";
    intro.accountEmail = "ann@example.com";
    // Both templates are in the list before the view exists, so the pane has to read what is
    // already there and not just follow later changes.
    state->templateList().append(thanks);
    state->templateList().append(intro);
    state->showSettings(state::SettingsSection::templates);
    showSettingsView(900, 640);
    ASSERT_EQ(paneName(), "settings-pane-templates");
    auto* rows = test::ui::findByName(*root, "templates-rows");
    ASSERT_TRUE(rows);
    int count = 0;
    // Counts the direct children, one for each template.
    for (auto* row = rows->get_first_child(); row; row = row->get_next_sibling()) ++count;
    EXPECT_EQ(count, 2);
    screenshotLightAndDark(*window, "settings-templates-pane-two-templates");
}

}  // namespace
}  // namespace nalvo::ui::testing
