#include "ComposeFixture.h"

#include "ui/editor/ComposeFormattingToolbar.h"
#include "ui/web/WebLayer.h"

#include <giomm/menu.h>
#include <gtest/gtest.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

#include <algorithm>
#include <cmath>

namespace nalvo::ui {
namespace {

using test::ui::saveScreenshot;

class ComposeWindowTest : public testing::ComposeFixture {};

TEST_F(ComposeWindowTest, NewMessageShowsFromToSubjectAndRevealsCcBccOnRequest) {
    auto draft = newDraft();
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    EXPECT_EQ(window.get_title(), "New Message");
    EXPECT_EQ(widget<Gtk::Label>(content, "compose-from-name").get_text().raw(), account.shortName());
    EXPECT_FALSE(widget(content, "compose-from-picker").get_visible());  // one account
    EXPECT_TRUE(widget(content, "compose-to").is_drawable());
    EXPECT_TRUE(widget(content, "compose-subject").is_drawable());
    EXPECT_FALSE(widget(content, "compose-cc").is_drawable());
    EXPECT_FALSE(widget(content, "compose-bcc").is_drawable());
    EXPECT_TRUE(widget(content, "compose-cc-bcc").is_drawable());
    EXPECT_FALSE(widget(content, "compose-delete-draft").get_visible());  // never saved
    EXPECT_FALSE(widget(content, "compose-send").is_sensitive());
    EXPECT_EQ(widget<Gtk::Label>(content, "compose-message-line").get_text(), "Add a recipient and a subject to send.");
    // Typing right away goes somewhere: an empty To has the focus.
    EXPECT_TRUE(pump([&] { return focusIsIn(widget(content, "compose-to")); }));
    screenshots(window, "compose-new-message");

    click(content, "compose-cc-bcc");
    ASSERT_TRUE(pump([&] { return widget(content, "compose-cc").is_drawable(); }));
    EXPECT_TRUE(widget(content, "compose-bcc").is_drawable());
    EXPECT_FALSE(widget(content, "compose-cc-bcc").get_visible());
    EXPECT_TRUE(pump([&] { return focusIsIn(widget(content, "compose-cc")); }));

    // The toolbar's link button asks for the link over this window.
    click(content, "format-link");
    EXPECT_TRUE(pump([&] { return test::ui::findWindow("link-sheet") != nullptr; }));
    if (auto* sheet = test::ui::findWindow("link-sheet")) {
        auto* cancel = test::ui::findByName(*Glib::wrap(GTK_WIDGET(sheet)), "link-sheet-cancel");
        ASSERT_NE(cancel, nullptr);
        g_signal_emit_by_name(cancel->gobj(), "clicked");
        EXPECT_TRUE(pump([&] { return test::ui::findWindow("link-sheet") == nullptr; }));
    }
}

TEST_F(ComposeWindowTest, EditsReachTheOpenDraftAndTheTitle) {
    auto draft = newDraft();
    auto& content = open(draft);
    setRecipients(content, "compose-to", "ann@example.org");
    widget<Gtk::Entry>(content, "compose-subject").set_text("  Lunch ");
    ASSERT_TRUE(pump([&] { return openDraft(draft.id)->subject == "  Lunch "; }));
    EXPECT_EQ(openDraft(draft.id)->to, "ann@example.org");
    EXPECT_EQ(windowOf(draft.id).get_title(), "Lunch");
    EXPECT_TRUE(widget(content, "compose-send").is_sensitive());
    EXPECT_FALSE(widget(content, "compose-message-line").get_visible());

    // A Cc of spaces keeps the rows; emptying it hides them again.
    setRecipients(content, "compose-to", "ann@example.org");
    auto form = content.form();
    form->requestCcBcc();
    setRecipients(content, "compose-cc", " ");
    EXPECT_TRUE(form->showsCcBcc());
}

TEST_F(ComposeWindowTest, ADraftWithCcShowsTheRowsUntilTheyAreEmptied) {
    auto draft = newDraft("ann@example.org", "Hi");
    draft.cc = "bob@example.org";
    auto& content = open(draft);
    EXPECT_TRUE(widget(content, "compose-cc").is_drawable());
    setRecipients(content, "compose-cc", "");
    EXPECT_TRUE(pump([&] { return !widget(content, "compose-cc").is_drawable(); }));
    EXPECT_TRUE(widget(content, "compose-cc-bcc").get_visible());
}

// A window built ahead, as the program keeps one for the next New Message: its blank
// form waits through other windows coming and going, then shows the draft it is handed
// as a window made for that draft does, without changing the draft.
TEST_F(ComposeWindowTest, APreparedWindowShowsTheDraftItIsHandedAsAWindowMadeForIt) {
    auto signed_ = newDraft();
    signed_.isRichBody = true;
    signed_.bodyHTML = "<p>Kind regards,<br><b>Ada</b></p>";
    signed_.bodyPlain = "Kind regards,\nAda";
    auto filled = newDraft("ann@example.org", "Lunch", "See you at noon");
    filled.cc = "bob@example.org";
    // Whether the first recipient badge of a field shows initials (no picture).
    const auto initials = [](Gtk::Widget& field) -> std::optional<bool> {
        std::function<std::optional<bool>(GtkWidget*)> find = [&](GtkWidget* at) -> std::optional<bool> {
            if (ADW_IS_AVATAR(at)) return adw_avatar_get_show_initials(ADW_AVATAR(at));
            for (GtkWidget* child = gtk_widget_get_first_child(at); child; child = gtk_widget_get_next_sibling(child))
                if (auto found = find(child)) return found;
            return std::nullopt;
        };
        return find(field.gobj());
    };
    for (const auto& draft : {newDraft(), signed_, filled}) {
        SCOPED_TRACE(draft.subject);
        Gtk::Window window;
        window.set_hide_on_close(true);
        window.set_default_size(720, 800);
        auto* prepared = Gtk::make_managed<ComposeWindow>(*state, ComposeWindow::Prepared{});
        window.set_child(*prepared);
        prepared->attachToWindow(window);
        gtk_widget_realize(GTK_WIDGET(window.gobj()));
        // Another window opens and closes meanwhile: the prepared one is not closed.
        int closes = 0;
        auto counting = window.signal_close_request().connect([&] { return ++closes, false; }, false);
        auto passing = newDraft();
        open(passing).form()->cancel();
        test::ui::drainEvents();
        EXPECT_EQ(closes, 0);
        EXPECT_TRUE(prepared->isPrepared());
        counting.disconnect();

        // A preference the form reads when built changes while it waits.
        auto& pictures = state->preferences().showSenderPictures;
        state::PropertyWriter::set(pictures, !pictures.get());
        auto& made = open(draft);
        const auto registered = openDraft(draft.id);
        ASSERT_TRUE(prepared->adopt(draft.id));
        EXPECT_FALSE(prepared->adopt(draft.id));  // one draft per window
        window.present();
        ASSERT_TRUE(pump([&] { return prepared->get_width() > 0; }));
        test::ui::drainEvents();

        EXPECT_EQ(window.get_title(), windowOf(draft.id).get_title());
        for (const char* field : {"compose-to", "compose-cc", "compose-bcc"}) {
            EXPECT_EQ(recipientText(*prepared, field), recipientText(made, field)) << field;
            EXPECT_EQ(widget(*prepared, field).is_drawable(), widget(made, field).is_drawable()) << field;
            EXPECT_EQ(initials(widget(*prepared, field)), initials(widget(made, field))) << field;
        }
        EXPECT_EQ(widget<Gtk::Entry>(*prepared, "compose-subject").get_text(),
                  widget<Gtk::Entry>(made, "compose-subject").get_text());
        EXPECT_EQ(prepared->form()->editor().body().plain, made.form()->editor().body().plain);
        EXPECT_EQ(prepared->form()->editor().body().html, made.form()->editor().body().html);
        for (const char* name : {"compose-from-name", "compose-message-line"}) {
            auto& label = widget<Gtk::Label>(*prepared, name);
            EXPECT_EQ(label.get_visible(), widget(made, name).get_visible()) << name;
            if (label.get_visible()) {
                EXPECT_EQ(label.get_text(), widget<Gtk::Label>(made, name).get_text()) << name;
            }
        }
        EXPECT_EQ(widget(*prepared, "compose-send").is_sensitive(), widget(made, "compose-send").is_sensitive());
        // The same look as compose-new-message, and typing goes to To as there.
        if (draft.to.empty() && draft.bodyPlain.empty()) {
            EXPECT_TRUE(pump([&] { return focusIsIn(widget(*prepared, "compose-to")); }));
            screenshots(window, "compose-prepared-new-message");
        }
        // Showing the draft is no edit: the open draft is as registered, and closing
        // asks nothing.
        EXPECT_EQ(openDraft(draft.id), registered);
        prepared->form()->cancel();
        EXPECT_EQ(sheet(), nullptr);
        EXPECT_TRUE(pump([&] { return !window.get_visible() && !isShown(draft.id); }));
    }
}

TEST_F(ComposeWindowTest, APreparedWindowLeavesARepliesQuotedOriginalToAWindowMadeForIt) {
    Gtk::Window window;
    auto* prepared = Gtk::make_managed<ComposeWindow>(*state, ComposeWindow::Prepared{});
    window.set_child(*prepared);
    prepared->attachToWindow(window);
    auto reply = newDraft("ann@example.org", "Re: Plans", "Yes");
    reply.quotedOriginal = compose::QuotedMessage{"On Monday, Ann wrote:", "plain words", std::nullopt, {}};
    state->compose().openComposeWindow(reply);
    EXPECT_FALSE(prepared->adopt(reply.id));
    EXPECT_FALSE(prepared->adopt(UUID::random()));  // no such open draft
    EXPECT_TRUE(prepared->isPrepared());
}

TEST_F(ComposeWindowTest, AWindowWithoutAnOpenDraftClosesItself) {
    auto window = std::make_unique<Gtk::Window>();
    window->set_hide_on_close(true);
    auto* content = Gtk::make_managed<ComposeWindow>(state.get(), UUID::random());
    window->set_child(*content);
    content->attachToWindow(*window);
    window->present();
    EXPECT_TRUE(pump([&] { return !window->get_visible(); }));
}


TEST_F(ComposeWindowTest, RepliesOfferSendAndArchiveAsASplitButton) {
    state::PropertyWriter::set(state->preferences().sendAndArchiveEnabled, true);
    state::PropertyWriter::set(state->preferences().sendAndArchiveIsDefault, true);
    auto fresh = newDraft("ann@example.org", "New");
    auto& plain = open(fresh);
    EXPECT_TRUE(dynamic_cast<Gtk::Button*>(&widget(plain, "compose-send")));
    plain.form()->cancel();  // unchanged: gone at once, and the keys below reach the reply
    ASSERT_FALSE(isShown(fresh.id));

    auto reply = newDraft("ann@example.org", "Re: Plans", "Yes");
    reply.mode = compose::ComposeMode::reply;
    reply.threadId = "thread-1";
    auto& content = open(reply);
    auto& control = widget(content, "compose-send");
    ASSERT_TRUE(ADW_IS_SPLIT_BUTTON(control.gobj()));
    EXPECT_STREQ(adw_split_button_get_label(ADW_SPLIT_BUTTON(control.gobj())), "Send and Archive");
    GMenuModel* menu = adw_split_button_get_menu_model(ADW_SPLIT_BUTTON(control.gobj()));
    ASSERT_EQ(g_menu_model_get_n_items(menu), 2);
    gchar* first = nullptr;
    g_menu_model_get_item_attribute(menu, 0, "label", "s", &first);
    EXPECT_STREQ(first, "Send and Archive (Ctrl+Enter)");
    g_free(first);
    EXPECT_EQ(control.get_tooltip_text(), "Send and Archive (Ctrl+Enter). The arrow has Send only.");

    // Ctrl+Enter does what the title says: it archives.
    std::optional<bool> archives;
    auto watch = state->compose().openComposes.signalChanged().connect([&] {
        if (auto d = openDraft(reply.id)) archives = d->archivesAfterSend;
    });
    ASSERT_TRUE(test::ui::focusWindow(windowOf(reply.id)));
    ASSERT_TRUE(pump([&] { return windowOf(reply.id).is_active(); }));
    ASSERT_TRUE(test::ui::pressKeys(windowOf(reply.id), "ctrl+Return"));
    EXPECT_TRUE(pump([&] { return archives.has_value(); }));
    EXPECT_EQ(archives, true);
    watch.disconnect();
    EXPECT_TRUE(pump([&] { return !content.form()->isBusy(); }));

    // Turned off, the reply's control is the plain button again.
    state::PropertyWriter::set(state->preferences().sendAndArchiveEnabled, false);
    EXPECT_TRUE(dynamic_cast<Gtk::Button*>(&widget(content, "compose-send")));
}

TEST_F(ComposeWindowTest, TwoAccountsOfferTheFromChoiceOnNewMessagesOnly) {
    const auto other = addAccount("work@example.net");
    auto draft = newDraft("ann@example.org", "Hi");
    draft.threadId = "thread-9";  // a thread of the first account
    auto& content = open(draft);
    auto& picker = widget<Gtk::DropDown>(content, "compose-from-picker");
    ASSERT_TRUE(picker.get_visible());
    EXPECT_FALSE(widget(content, "compose-from-name").get_visible());
    EXPECT_EQ(picker.get_selected(), 0u);
    picker.set_selected(1);
    ASSERT_TRUE(pump([&] { return openDraft(draft.id)->accountId == other.id; }));
    EXPECT_EQ(openDraft(draft.id)->threadId, std::nullopt);  // a thread belongs to one account
    EXPECT_EQ(widget<Gtk::Label>(content, "compose-from-email").get_text(), "work@example.net");
    // Changing only the account is a change worth asking about.
    EXPECT_EQ(compose_rules::closeDecision(*openDraft(draft.id), false), compose_rules::CloseDecision::ask);

    auto reply = newDraft("ann@example.org", "Re: Hi");
    reply.mode = compose::ComposeMode::reply;
    auto& replyContent = open(reply);
    EXPECT_FALSE(widget(replyContent, "compose-from-picker").get_visible());
    EXPECT_TRUE(widget(replyContent, "compose-from-name").get_visible());
}

TEST_F(ComposeWindowTest, TabOrderFollowsTheShownRows) {
    auto draft = newDraft();
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    content.form()->focus(compose_rules::FocusField::to);
    ASSERT_TRUE(pump([&] { return focusIsIn(widget(content, "compose-to")); }));
    ASSERT_TRUE(test::ui::pressKeys(window, "Tab"));
    EXPECT_TRUE(pump([&] { return focusIsIn(widget(content, "compose-subject")); }));
    ASSERT_TRUE(test::ui::pressKeys(window, "Tab"));
    EXPECT_TRUE(pump([&] { return content.form()->editor().view().has_focus(); }));
    ASSERT_TRUE(test::ui::pressKeys(window, "shift+Tab"));
    EXPECT_TRUE(pump([&] { return focusIsIn(widget(content, "compose-subject")); }));
    ASSERT_TRUE(test::ui::pressKeys(window, "shift+Tab"));
    EXPECT_TRUE(pump([&] { return focusIsIn(widget(content, "compose-to")); }));
}

// Typed faster than the window settles: every key is queued before the program reads
// the first, so each Tab must move the focus before the key behind it is handled.
TEST_F(ComposeWindowTest, KeysTypedAheadOfTheWindowLandInTheFieldsTabReached) {
    auto draft = newDraft();
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    content.form()->focus(compose_rules::FocusField::to);
    ASSERT_TRUE(pump([&] { return focusIsIn(widget(content, "compose-to")); }));
    // No turn of the main loop between these: the keys wait in the display's queue.
    ASSERT_TRUE(test::ui::typeText(window, "ann@example.org"));
    ASSERT_TRUE(test::ui::pressKeys(window, "Tab"));
    ASSERT_TRUE(test::ui::typeText(window, "Lunch on Friday"));
    ASSERT_TRUE(test::ui::pressKeys(window, "Tab"));
    ASSERT_TRUE(test::ui::typeText(window, "See you there"));
    EXPECT_TRUE(pump([&] { return content.form()->draft().bodyPlain == "See you there"; })) << content.form()->draft().bodyPlain;
    const auto typed = content.form()->draft();
    EXPECT_EQ(typed.to, "ann@example.org");
    EXPECT_EQ(typed.subject, "Lunch on Friday");
    EXPECT_EQ(recipientInput(content, "compose-to").get_text(), "");
}


// Keys typed in the body, a mention among them, leave the body's HTML export to the
// draft's readers (save, send, close): none per key, one when the draft is read.
TEST_F(ComposeWindowTest, TheBodyIsWrittenOutWhenTheDraftIsReadNotPerKey) {
    auto draft = newDraft("ann@example.org", "Notes");
    auto& content = open(draft);
    auto& editor = content.form()->editor();
    auto exports = std::make_shared<int>(0);
    editor.writer().exporter = [exports, inner = editor.writer().exporter](const editor::AttributedText& text) {
        ++*exports;
        return inner(text);
    };
    content.form()->focus(compose_rules::FocusField::body);
    ASSERT_TRUE(pump([&] { return editor.view().has_focus(); }));
    // Bold: a rich body, whose fields hold its HTML.
    ASSERT_TRUE(test::ui::pressKeys(windowOf(draft.id), "ctrl+b"));
    ASSERT_TRUE(test::ui::typeText(windowOf(draft.id), "Hello @an, see you"));
    ASSERT_TRUE(pump([&] { return editor.text().text().utf8() == "Hello @an, see you"; })) << editor.text().text().utf8();
    test::ui::drainEvents();
    EXPECT_EQ(*exports, 0);
    EXPECT_EQ(content.form()->draft().bodyPlain, "Hello @an, see you");
    const std::string html = content.form()->draft().bodyHTML;
    EXPECT_NE(html.find("bold"), std::string::npos) << html;
    EXPECT_NE(html.find(">Hello @an, see you<"), std::string::npos) << html;
    EXPECT_EQ(*exports, 1);
    EXPECT_EQ(content.form()->draft().bodyPlain, "Hello @an, see you");
    EXPECT_EQ(*exports, 1) << "an unchanged body is not written again";
}

TEST_F(ComposeWindowTest, TheQuotedOriginalShowsItsHTMLElseItsText) {
    auto withHTML = newDraft("ann@example.org", "Re: A");
    withHTML.mode = compose::ComposeMode::reply;
    withHTML.quotedOriginal = compose::QuotedMessage{"On Monday, Ann wrote:", "plain words", "<p>rich words</p>", {}};
    auto& rich = open(withHTML);
    EXPECT_NE(test::ui::findByName(rich, "compose-quote-html"), nullptr);
    EXPECT_EQ(test::ui::findByName(rich, "compose-quote-text"), nullptr);

    // A present but empty display HTML falls back to the text, not to the other HTML.
    auto emptyDisplay = withHTML;
    emptyDisplay.id = UUID::random();
    emptyDisplay.quotedOriginal->displayHTML = "";
    auto& plain = open(emptyDisplay);
    EXPECT_EQ(test::ui::findByName(plain, "compose-quote-html"), nullptr);
    EXPECT_EQ(widget<Gtk::Label>(plain, "compose-quote-text").get_text(), "plain words");
}


// The quote's attribution at the window's width and narrowed: whole where it fits, else
// without the address, the writer's name never cut.
TEST_F(ComposeWindowTest, TheQuoteAttributionKeepsTheWritersNameWhole) {
    const std::string attribution = "On Jan 1, 2024, 12:01\u202FAM, Grace Hopper <grace.hopper@example.org> wrote:";
    auto draft = newDraft("grace.hopper@example.org", "Re: Plans");
    draft.mode = compose::ComposeMode::reply;
    draft.quotedOriginal = compose::QuotedMessage{attribution, "See you on Monday.", std::nullopt, {}};
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    auto& label = widget<Gtk::Label>(content, "compose-quote-attribution");
    struct Case {
        int width;
        std::string shown;
    };
    for (const auto& c : {Case{720, attribution}, Case{600, "On Jan 1, 2024, 12:01\u202FAM, Grace Hopper wrote:"}}) {
        SCOPED_TRACE(c.width);
        window.set_default_size(c.width, 800);
        ASSERT_TRUE(pump([&] { return content.get_width() <= c.width && content.get_width() > c.width - 40; }));
        ASSERT_TRUE(test::ui::waitForFrames(window));
        EXPECT_EQ(label.get_text().raw(), c.shown);
        EXPECT_FALSE(pango_layout_is_ellipsized(label.get_layout()->gobj()));
        screenshot(window, "compose-quote-attribution-" + std::to_string(c.width));
    }
}

// The plain quote is the desktop font times the compose zoom, from the start and
// after a change, and lies on white paper with the body when that is chosen.
TEST_F(ComposeWindowTest, ThePlainQuoteFollowsTheComposeZoomAndTheWhitePaper) {
    state::PropertyWriter::set(state->preferences().composeZoomPercent, 150);
    auto draft = newDraft("ann@example.org", "Re: A");
    draft.mode = compose::ComposeMode::reply;
    draft.quotedOriginal = compose::QuotedMessage{"On Monday, Ann wrote:", "plain words", std::nullopt, {}};
    auto& content = open(draft);
    auto& text = widget<Gtk::Label>(content, "compose-quote-text");
    const double desktop = test::ui::desktopFontSize();
    ASSERT_GT(desktop, 0);
    ASSERT_TRUE(pump([&] { return test::ui::shownFontSize(text).has_value(); }));
    EXPECT_NEAR(*test::ui::shownFontSize(text), desktop * 1.5, 0.1);
    state::PropertyWriter::set(state->preferences().composeZoomPercent, 80);
    EXPECT_TRUE(pump([&] { return std::abs(test::ui::shownFontSize(text).value_or(0) - desktop * 0.8) < 0.1; }))
        << test::ui::shownFontSize(text).value_or(0);

    auto* styles = adw_style_manager_get_default();
    adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_FORCE_DARK);
    auto& paper = widget(content, "compose-quote-content");
    const GdkRGBA white{1, 1, 1, 1};
    ASSERT_TRUE(pump([&] { return test::ui::pixelAt(paper, 4, 4).has_value(); }));
    EXPECT_FALSE(test::ui::sameColor(*test::ui::pixelAt(paper, 4, 4), white, 0.1));
    state::PropertyWriter::set(state->preferences().useWhiteMessageBodyBackground, true);
    EXPECT_TRUE(pump([&] {
        const auto pixel = test::ui::pixelAt(paper, 4, 4);
        return pixel && test::ui::sameColor(*pixel, white, 0.02);
    }));
    // The words are dark on it, as on light paper.
    const auto ink = text.get_style_context()->get_color();
    EXPECT_LT(ink.get_red() + ink.get_green() + ink.get_blue(), 0.6);
    screenshots(windowOf(draft.id), "compose-quote-white-zoomed");
    adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_DEFAULT);
}

// The quoted page takes a later zoom without loading again, and a changed setting
// (white paper, remote content) loads it again with that setting.
TEST_F(ComposeWindowTest, TheQuotedPageFollowsTheComposeZoomAndTheSettingsWhileOpen) {
    auto draft = newDraft("ann@example.org", "Re: A");
    draft.mode = compose::ComposeMode::reply;
    draft.quotedOriginal = compose::QuotedMessage{"On Monday, Ann wrote:", "plain words", "<p>rich words</p>", {}};
    auto& content = open(draft);
    auto* page = dynamic_cast<render::MessageBodyView*>(test::ui::findByName(content, "compose-quote-html"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(test::ui::webViewZoom(*page), 1.0);
    const auto loads = page->loadCount();
    state::PropertyWriter::set(state->preferences().composeZoomPercent, 150);
    EXPECT_TRUE(pump([&] { return test::ui::webViewZoom(*page) == 1.5; })) << test::ui::webViewZoom(*page).value_or(0);
    EXPECT_EQ(page->loadCount(), loads);

    state::PropertyWriter::set(state->preferences().useWhiteMessageBodyBackground, true);
    EXPECT_TRUE(pump([&] { return page->loadCount() == loads + 1; }));
    auto& paper = widget(content, "compose-quote-content");
    EXPECT_TRUE(pump([&] {
        const auto pixel = test::ui::pixelAt(paper, 4, 4);
        return pixel && test::ui::sameColor(*pixel, GdkRGBA{1, 1, 1, 1}, 0.02);
    }));
    state::PropertyWriter::set(state->preferences().loadInsecureRemoteContent,
                               !state->preferences().loadInsecureRemoteContent.get());
    EXPECT_TRUE(pump([&] { return page->loadCount() == loads + 2; }));
    EXPECT_EQ(test::ui::webViewZoom(*page), 1.5);
}

// White paper in a dark window is light paper: the caption area, the text area, the
// typed words and their selection are drawn as in the light style while the header
// stays dark, and the body follows a change of the setting or of the desktop at once.
TEST_F(ComposeWindowTest, WhitePaperIsDrawnLightInTheDarkStyle) {
    auto draft = newDraft("ann@example.org", "Paper");
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    auto* styles = adw_style_manager_get_default();
    adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_FORCE_DARK);
    auto& white = state->preferences().useWhiteMessageBodyBackground;
    auto& block = widget(content, "compose-body-block");
    auto& header = widget(content, "compose-header");
    auto& editor = widget<RichTextEditor>(content, "compose-editor");
    content.form()->focus(compose_rules::FocusField::body);
    ASSERT_TRUE(pump([&] { return focusIsIn(editor.view()); }));
    ASSERT_TRUE(test::ui::typeText(window, "Dark ink"));
    ASSERT_TRUE(pump([&] { return content.form()->draft().bodyPlain == "Dark ink"; }));

    // Where the character at `offset` of the body is drawn, in the editor's coordinates,
    // as tall as its line.
    const auto characterBox = [&](int offset) {
        auto* view = editor.view().gobj();
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(view), &iter, offset);
        GdkRectangle at;
        gtk_text_view_get_iter_location(view, &iter, &at);
        int y = 0, height = 0, x = 0;
        gtk_text_view_get_line_yrange(view, &iter, &y, &height);
        gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET, at.x, y, &x, &y);
        graphene_point_t point = GRAPHENE_POINT_INIT(0, 0);
        const graphene_point_t from = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
        EXPECT_TRUE(gtk_widget_compute_point(GTK_WIDGET(view), GTK_WIDGET(editor.gobj()), &from, &point));
        return GdkRectangle{static_cast<int>(point.x), static_cast<int>(point.y), at.width, height};
    };
    const auto lineBox = [&] {
        auto box = characterBox(0);
        box.width = editor.get_width() - box.x;
        return box;
    };
    const auto brightness = [](const GdkRGBA& c) { return (c.red + c.green + c.blue) / 3; };
    struct Look {
        GdkRGBA caption, paper, ink, header;
    };
    const auto look = [&]() -> std::optional<Look> {
        // A changed style is taken up by the window's next frame.
        test::ui::waitForFrames(window, 1, std::chrono::seconds(1));
        const auto shown = test::ui::renderPixels(editor);
        const auto caption = test::ui::pixelAt(block, 4, 4);
        graphene_point_t inWindow;
        const graphene_point_t corner = GRAPHENE_POINT_INIT(4, 4);
        if (!shown || !caption ||
            !gtk_widget_compute_point(GTK_WIDGET(header.gobj()), GTK_WIDGET(window.gobj()), &corner, &inWindow))
            return std::nullopt;
        const auto headerPixel = test::ui::pixelAt(window, static_cast<int>(inWindow.x), static_cast<int>(inWindow.y));
        if (!headerPixel) return std::nullopt;
        // An empty point of the text area, under the typed line.
        const GdkRGBA paper = shown->at(shown->width / 2, shown->height - 8);
        const auto line = lineBox();
        return Look{*caption, paper, shown->mostDifferentFrom(paper, line.x, line.y, line.width, line.height), *headerPixel};
    };
    const auto lightPaper = [&] {
        const auto shown = look();
        return shown && test::ui::sameColor(shown->caption, GdkRGBA{1, 1, 1, 1}, 0.02) &&
               test::ui::sameColor(shown->paper, GdkRGBA{1, 1, 1, 1}, 0.02) && brightness(shown->ink) < 0.35;
    };
    const auto darkPaper = [&] {
        const auto shown = look();
        return shown && brightness(shown->paper) < 0.3 && brightness(shown->ink) > 0.7;
    };
    const auto describe = [&] {
        const auto shown = look();
        if (!shown) return std::string("not drawn");
        char text[160];
        std::snprintf(text, sizeof text, "caption %.2f, paper %.2f, ink %.2f, header %.2f", brightness(shown->caption),
                      brightness(shown->paper), brightness(shown->ink), brightness(shown->header));
        return std::string(text);
    };

    EXPECT_TRUE(pump(darkPaper)) << describe();
    state::PropertyWriter::set(white, true);
    EXPECT_TRUE(pump(lightPaper)) << describe();
    // The header keeps the dark window's background.
    EXPECT_LT(brightness(look()->header), 0.3) << describe();
    // The setting off: the body follows the dark window again.
    state::PropertyWriter::set(white, false);
    EXPECT_TRUE(pump(darkPaper)) << describe();
    state::PropertyWriter::set(white, true);
    EXPECT_TRUE(pump(lightPaper)) << describe();

    // A selection shows on the white paper.
    ASSERT_TRUE(test::ui::pressKeys(window, "ctrl+a"));
    ASSERT_TRUE(pump([&] { return editor.text().selection().length == 8; }));
    EXPECT_TRUE(pump([&] {
        const auto shown = test::ui::renderPixels(editor);
        // The space between the words has no ink: only the selection's fill.
        const auto space = characterBox(4);
        return shown && brightness(shown->at(space.x + space.width / 2, space.y + space.height / 4)) < 0.97;
    }));
    test::ui::saveScreenshot(window, "compose-white-body-dark");
    // The desktop light: still light paper.
    adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_DEFAULT);
    EXPECT_TRUE(pump(lightPaper)) << describe();
    EXPECT_EQ(content.form()->draft().bodyPlain, "Dark ink");
}


// A link in the body reads clearly on the paper it is drawn on (4.5:1 at least): light
// paper, dark paper, and white paper in a dark window.
TEST_F(ComposeWindowTest, ALinkInTheBodyContrastsWithItsPaperInEveryStyle) {
    auto draft = newDraft("ann@example.org", "Links");
    draft.isRichBody = true;
    draft.bodyHTML = "<p>See <a href=\"https://example.com/\">the start page</a></p>";
    draft.bodyPlain = "See the start page";
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    auto& editor = widget<RichTextEditor>(content, "compose-editor");
    auto* styles = adw_style_manager_get_default();
    const auto luminance = [](const GdkRGBA& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
    };
    const auto contrast = [&](const GdkRGBA& a, const GdkRGBA& b) {
        const double x = luminance(a), y = luminance(b);
        return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
    };
    // The colour the link's characters are drawn in: the last tag setting one wins.
    const auto linkInk = [&]() -> std::optional<GdkRGBA> {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(editor.view().gobj()), &at, 6);
        std::optional<GdkRGBA> ink;
        GSList* tags = gtk_text_iter_get_tags(&at);
        for (GSList* t = tags; t; t = t->next) {
            gboolean set = FALSE;
            GdkRGBA* color = nullptr;
            g_object_get(t->data, "foreground-set", &set, "foreground-rgba", &color, nullptr);
            if (set && color) ink = *color;
            if (color) gdk_rgba_free(color);
        }
        g_slist_free(tags);
        return ink;
    };
    struct Case {
        const char* name;
        AdwColorScheme scheme;
        bool white;
    };
    for (const auto& c : {Case{"light", ADW_COLOR_SCHEME_FORCE_LIGHT, false}, Case{"dark", ADW_COLOR_SCHEME_FORCE_DARK, false},
                          Case{"dark-white-paper", ADW_COLOR_SCHEME_FORCE_DARK, true}}) {
        SCOPED_TRACE(c.name);
        adw_style_manager_set_color_scheme(styles, c.scheme);
        state::PropertyWriter::set(state->preferences().useWhiteMessageBodyBackground, c.white);
        double ratio = 0;
        EXPECT_TRUE(pump([&] {
            test::ui::waitForFrames(window, 1, std::chrono::seconds(1));
            const auto shown = test::ui::renderPixels(editor);
            const auto ink = linkInk();
            if (!shown || !ink) return false;
            ratio = contrast(*ink, shown->at(shown->width / 2, shown->height - 8));  // empty paper under the line
            return ratio >= 4.5;
        })) << ratio;
        screenshot(window, std::string("compose-body-link-") + c.name);
    }
    adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_DEFAULT);
}

// Every control of the formatting toolbar is either in its row or in the overflow
// menu, at the default width and narrower, and the menu's rows run the commands.
TEST_F(ComposeWindowTest, ToolbarControlsThatDoNotFitAreInTheOverflowMenu) {
    auto draft = newDraft("ann@example.org", "Narrow", "alpha beta");
    auto& content = open(draft);
    auto& toolbar = widget<ComposeFormattingToolbar>(content, "formatting-toolbar");
    auto& more = widget<Gtk::MenuButton>(toolbar, "toolbar-overflow");
    // The labels of a menu and of its sections and submenus, a submenu by its title.
    std::function<void(const Glib::RefPtr<Gio::MenuModel>&, std::vector<std::string>&)> labels =
        [&](const Glib::RefPtr<Gio::MenuModel>& menu, std::vector<std::string>& into) {
            for (int i = 0; i < menu->get_n_items(); ++i) {
                gchar* label = nullptr;
                if (g_menu_model_get_item_attribute(menu->gobj(), i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) into.push_back(label);
                g_free(label);
                if (auto section = menu->get_item_link(i, Gio::MenuModel::Link::SECTION)) labels(section, into);
            }
        };
    const std::pair<const char*, const char*> controls[] = {
        {"format-bold", "Bold"},           {"format-italic", "Italic"},           {"format-underline", "Underline"},
        {"format-strikethrough", "Strikethrough"}, {"format-font", "Font"},      {"format-size", "Font Size"},
        {"format-text-color", "Text Colour"}, {"format-highlight", "Highlight"}, {"format-align-left", "Align left"},
        {"format-align-center", "Align center"}, {"format-align-right", "Align right"}, {"format-align-justify", "Justify"},
        {"format-bullets", "Bulleted list"}, {"format-numbers", "Numbered list"}, {"format-link", "Insert link"},
        {"format-code", "Code"},           {"format-markdown", "Show Markdown"}, {"compose-insert", "Insert"},
        {"compose-templates-button", "Templates"},
    };
    for (int width : {720, 600, 560}) {
        SCOPED_TRACE(width);
        windowOf(draft.id).set_default_size(width, 800);
        ASSERT_TRUE(pump([&] { return content.get_width() <= width && test::ui::waitForFrames(content, 1); }));
        std::vector<std::string> overflow;
        labels(toolbar.row().overflowMenu(), overflow);
        int hidden = 0;
        for (const auto& [name, label] : controls) {
            auto& control = widget(toolbar, name);
            const bool inMenu = std::ranges::find(overflow, label) != overflow.end();
            double x = 0, y = 0;
            control.translate_coordinates(toolbar, control.get_width(), 0, x, y);
            const bool inRow = control.get_mapped() && x <= toolbar.get_width();
            EXPECT_TRUE(inRow != inMenu) << name << (inRow ? " in the row" : "") << (inMenu ? " in the menu" : "");
            hidden += inMenu ? 1 : 0;
        }
        EXPECT_EQ(more.get_mapped(), hidden > 0);
        if (width == 560) {
            EXPECT_GT(hidden, 0);
        }
    }
    screenshot(windowOf(draft.id), "compose-toolbar-overflow");

    // Through the menu's rows: the code command on the selected word, then the Markdown
    // source; the host's rows reach their actions (a row without one is greyed out).
    auto& body = widget<RichTextEditor>(content, "compose-editor");
    body.text().setSelectedRange({0, 5});
    // The menu is made afresh, in a new popover, each time it opens.
    const auto popover = [&] { return more.get_popover(); };
    more.popup();
    ASSERT_TRUE(pump([&] { return popover() && popover()->get_mapped(); }));
    const auto row = [&](const std::string& text) {
        return test::ui::findMenuRow(GTK_WIDGET(popover()->gobj()), text);
    };
    for (const char* host : {"Attach File\u2026", "Photos\u2026"}) {
        ASSERT_NE(row(host), nullptr) << host;
        EXPECT_TRUE(gtk_widget_is_sensitive(row(host))) << host;
    }
    ASSERT_NE(row("Code"), nullptr);
    g_signal_emit_by_name(row("Code"), "clicked");
    EXPECT_TRUE(body.text().text().attributesAt(0).markdownCode);
    more.popup();
    ASSERT_TRUE(pump([&] { return popover() && popover()->get_mapped() && row("Show Markdown") != nullptr; }));
    g_signal_emit_by_name(row("Show Markdown"), "clicked");
    ASSERT_TRUE(pump([&] { return body.controller().state().isMarkdownSource; }));
    EXPECT_EQ(body.text().text().utf8(), "`alpha` beta");
}

// The link asked for through the toolbar's overflow menu: once the sheet closes,
// inserting or cancelled, what is typed next goes on in the body.
TEST_F(ComposeWindowTest, AfterTheLinkSheetTypingGoesOnInTheBody) {
    auto draft = newDraft("ann@example.org", "Links", "See the start page");
    auto& content = open(draft);
    auto& window = windowOf(draft.id);
    auto& toolbar = widget<ComposeFormattingToolbar>(content, "formatting-toolbar");
    auto& more = widget<Gtk::MenuButton>(toolbar, "toolbar-overflow");
    auto& body = widget<RichTextEditor>(content, "compose-editor");
    window.set_default_size(560, 800);
    ASSERT_TRUE(pump([&] { return content.get_width() <= 560 && more.get_mapped(); }));
    ASSERT_TRUE(toolbar.row().isOverflowed(widget(toolbar, "format-link")));
    content.form()->focus(compose_rules::FocusField::body);
    ASSERT_TRUE(pump([&] { return focusIsIn(body.view()); }));
    // The menu's row with this text, once the menu shows.
    const auto menuRow = [&](const std::string& text) -> Gtk::Widget* {
        auto* popover = more.get_popover();
        if (!popover || !popover->get_mapped()) return nullptr;
        GtkWidget* row = test::ui::findMenuRow(GTK_WIDGET(popover->gobj()), text, true);
        return row ? Glib::wrap(row) : nullptr;
    };
    struct Case {
        const char* name;
        const char* close;  // the key that ends the sheet
        editor::TextRange selected;
        const char* typed;
        bool linked;
    };
    for (const auto& c : {Case{"insert", "Return", {8, 10}, " now", true}, Case{"cancel", "Escape", {0, 3}, "!", false}}) {
        SCOPED_TRACE(c.name);
        body.text().setSelectedRange(c.selected);
        // The menu of the last round has closed: a click now opens it again.
        ASSERT_TRUE(pump([&] { return !more.get_popover() || !more.get_popover()->get_visible(); }));
        ASSERT_TRUE(test::ui::waitForFrames(window));
        ASSERT_TRUE(test::ui::clickWithPointer(more, more.get_width() / 2.0, more.get_height() / 2.0));
        Gtk::Widget* row = nullptr;
        ASSERT_TRUE(pump([&] { return (row = menuRow("Insert link")) != nullptr && row->get_width() > 0; }));
        ASSERT_TRUE(test::ui::waitForFrames(*row));
        ASSERT_TRUE(test::ui::clickWithPointer(*row, row->get_width() / 2.0, row->get_height() / 2.0));
        GtkWindow* sheet = nullptr;
        ASSERT_TRUE(pump([&] { return (sheet = test::ui::findWindow("link-sheet")) && gtk_widget_get_mapped(GTK_WIDGET(sheet)); }));
        ASSERT_TRUE(test::ui::typeText(sheet, "example.com"));
        ASSERT_TRUE(test::ui::pressKeys(sheet, c.close));
        ASSERT_TRUE(pump([&] { return test::ui::findWindow("link-sheet") == nullptr; }));
        // The desktop hands the keyboard back to the compose window (here no window
        // manager does).
        ASSERT_TRUE(test::ui::focusWindow(window));
        ASSERT_TRUE(pump([&] { return window.is_active(); }));
        screenshot(window, std::string("compose-after-link-sheet-") + c.name);
        EXPECT_TRUE(focusIsIn(body.view())) << (window.get_focus() ? window.get_focus()->get_name().raw() : "nothing");
        EXPECT_EQ(body.text().text().attributesAt(c.selected.location).link.has_value(), c.linked);
        // Typed at once, as a user would: it lands in the body, after the new link (here
        // the end of the body) and outside it; after a cancel, the caret is put there.
        if (!c.linked) body.text().setSelectedRange({body.text().text().length(), 0});
        const std::string before = body.text().text().utf8();
        ASSERT_TRUE(test::ui::typeText(window, c.typed));
        EXPECT_TRUE(pump([&] { return body.text().text().utf8() == before + c.typed; })) << body.text().text().utf8();
        EXPECT_FALSE(body.text().text().attributesAt(body.text().text().length() - 1).link.has_value());
    }
}

TEST_F(ComposeWindowTest, TheWindowNarrowsToItsMinimumWidth) {
    auto draft = newDraft("ann@example.org", "Narrow");
    auto& content = open(draft);
    int minimum = 0, natural = 0, baseline = 0, naturalBaseline = 0;
    content.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, naturalBaseline);
    EXPECT_LE(minimum, 560);
    windowOf(draft.id).set_default_size(560, 600);
    ASSERT_TRUE(pump([&] { return content.get_width() <= 560; }));
    EXPECT_TRUE(widget(content, "compose-send").get_mapped());
    screenshot(windowOf(draft.id), "compose-narrow");
}

}  // namespace
}  // namespace nalvo::ui
