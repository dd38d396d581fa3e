// Tab through the reading pane with real keys: every control of an open message, in
// the order it shows, each ringed, and then on to the next column.

#include "app/MenuChoosing.h"
#include "app/ConversationWindowFixture.h"
#include "support/PropertyWriter.h"
#include "ui/list/InboxListView.h"
#include "ui/list/ThreadRowView.h"
#include "ui/reading/ThreadMessageSection.h"
#include "ui/web/WebLayer.h"

#include <adwaita.h>
#include <gtk/gtk.h>

namespace nalvo::app::testing {
namespace {

using test::ui::findByName;
using test::ui::waitUntil;
using Writer = nalvo::state::PropertyWriter;

// What a Tab stop is to a user: the message body, an address, the attachment tile,
// or the control's name.
std::string stopName(GtkWidget* widget) {
    if (!widget) return "nothing";
    for (GtkWidget* at = widget; at; at = gtk_widget_get_parent(at)) {
        if (gtk_widget_has_css_class(at, "nalvo-body-web"))
            return at == widget ? "body" : "inside the body: " + describe(widget);
        if (gtk_widget_has_css_class(at, "nalvo-chip-save")) return "save attachment";
        if (gtk_widget_has_css_class(at, "nalvo-attachment-chip")) return "attachment";
        const std::string name = gtk_widget_get_name(at);
        if (name == "recipient-token") {
            GtkWidget* text = gtk_widget_get_first_child(at);
            return "address " + std::string(GTK_IS_LABEL(text) ? gtk_label_get_text(GTK_LABEL(text)) : "?");
        }
        if (name != G_OBJECT_TYPE_NAME(at)) return name;
    }
    return describe(widget);
}

class ReadingPaneTab : public ConversationWindowFixture {
protected:
    ReadingPaneTab() { readyWhenListed = {"Minutes", "Lunch"}; }

    void seedMailbox() override {
        test::GmailAddOptions options;
        options.labelIds = {"INBOX"};
        options.internalDateMs = 1704103200000;
        gmail.model().addMessage(
            "From: Grace <grace@example.org>\r\n"
            "To: Ada <ada@example.com>, Alan <alan@example.org>, Joan <joan@example.org>\r\n"
            "Cc: Edsger <edsger@example.org>, Barbara <barbara@example.org>\r\n"
            "Subject: Minutes\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
            "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
            "<p>The minutes of <b>Monday</b> are attached.</p><p>Grace</p>\r\n"
            "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"minutes.pdf\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJSVFT0YK\r\n--b--\r\n",
            options);
        options.internalDateMs = 1704103100000;
        gmail.model().addMessage("From: Carol <carol@example.org>\r\nTo: ada@example.com\r\nSubject: Lunch\r\n"
                                 "Content-Type: text/plain\r\n\r\nNoon.\r\n",
                                 options);
    }

    GtkWidget* focused() { return main->get_focus() ? main->get_focus()->gobj() : nullptr; }
};

// With a message open (several recipients, an HTML body, an attachment), Tab from the
// reading toolbar stops on each of the message's controls in the order they show, each
// with its focus ring: the header's buttons, every address, the body (and out of it
// again), the attachment tile and its button; then it goes on to the next column, the
// sidebar, as the window's order wraps round. Shift+Tab walks back the same way.
TEST_F(ReadingPaneTab, TabVisitsEveryControlOfTheOpenMessageInOrderAndMovesOn) {
    const std::vector<std::string> expected = {
        "toolbar-reply", "toolbar-reply-all", "toolbar-forward", "toolbar-more",
        "address Ada", "address Alan", "address Joan", "address Edsger", "address Barbara",
        "body", "attachment", "save attachment"};
    inTheWindow([&] {
        auto* target = row("Minutes");
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(clickWhenSteady(GTK_WIDGET(target->gobj())));
        ASSERT_TRUE(waitUntil(
            [&] {
                auto* section = dynamic_cast<ui::ThreadMessageSection*>(findByName(*main, "message-section"));
                auto* tiles = section ? findByName(*section, "attachment-list-slot") : nullptr;
                return section && section->hasBodyLoaded() && section->htmlBodyView() &&
                       section->htmlBodyView()->get_mapped() && tiles && tiles->get_mapped() &&
                       findByName(*section, "recipients-Cc");
            },
            kGenerous));
        test::ui::waitForFrames(*main);
        auto* toolbar = findByName(*main, "reading-toolbar");
        auto* reading = findByName(*main, "reading-region");
        auto* sidebar = findByName(*main, "sidebar-region");
        ASSERT_TRUE(toolbar && reading && sidebar);
        const auto in = [](GtkWidget* widget, Gtk::Widget* area) {
            return widget && gtk_widget_is_ancestor(widget, area->gobj());
        };

        // The launch's sync says it is done at the window's foot, a stop of its own in
        // the Tab order: the walk starts once it has said so and was dismissed.
        ASSERT_TRUE(waitUntil([&] { return !state().mailSync().isSyncing.get(); }, kGenerous));
        state().statusLine().dismissStatus();
        ASSERT_TRUE(waitUntil([&] {
            auto* banner = findByName(*main, "banner-message");
            return !banner || !banner->get_mapped();
        }));

        // F6 to the reading toolbar, as the user did, then Tab past its buttons.
        for (int i = 0; i < 4 && !in(focused(), toolbar); ++i) {
            ASSERT_TRUE(test::ui::pressKeys(*main, "F6"));
            waitUntil([&] { return in(focused(), toolbar); }, std::chrono::seconds(3));
        }
        ASSERT_TRUE(in(focused(), toolbar)) << "F6 left the focus on " << describe(focused());
        // One press, and the focus it leads to: the press fails when the focus stays.
        const auto press = [&](const char* key) -> GtkWidget* {
            GtkWidget* before = focused();
            EXPECT_TRUE(test::ui::pressKeys(*main, key));
            if (!waitUntil([&] { return focused() != before && focused() && gtk_widget_get_mapped(focused()); },
                           std::chrono::seconds(5))) {
                ADD_FAILURE() << key << " left the focus on " << stopName(before);
                return nullptr;
            }
            test::ui::waitForFrames(*main);
            return focused();
        };
        GtkWidget* at = focused();
        for (int i = 0; i < 20 && at && in(at, toolbar); ++i) at = press("Tab");
        ASSERT_NE(at, nullptr);

        // Forwards through the message, to the first stop past the reading column.
        std::vector<std::string> forwards;
        graphene_rect_t last{};
        GtkWidget* lastStop = nullptr;
        for (int i = 0; i < 30 && at && in(at, reading); ++i) {
            const std::string name = stopName(at);
            forwards.push_back(name);
            EXPECT_TRUE(gtk_widget_get_state_flags(at) & GTK_STATE_FLAG_FOCUS_VISIBLE) << name << " shows no ring";
            // In the order they show: below the last one, beside it on its line, or a
            // button inside it.
            graphene_rect_t bounds{};
            ASSERT_TRUE(gtk_widget_compute_bounds(at, GTK_WIDGET(main->gobj()), &bounds));
            if (lastStop) {
                const bool below = bounds.origin.y >= last.origin.y + last.size.height - 2;
                const bool beside = bounds.origin.y < last.origin.y + last.size.height &&
                                    bounds.origin.x >= last.origin.x + last.size.width - 2;
                EXPECT_TRUE(below || beside || gtk_widget_is_ancestor(at, lastStop))
                    << name << " comes before " << forwards[forwards.size() - 2] << " on screen";
            }
            last = bounds;
            lastStop = at;
            if (name == "body" || name == "address Alan")
                test::ui::saveScreenshot(*main, "reading-pane-tab-on-" + std::string(name == "body" ? "body" : "address"));
            at = press("Tab");
        }
        EXPECT_EQ(forwards, expected);
        ASSERT_NE(at, nullptr);
        EXPECT_TRUE(in(at, sidebar)) << "after the reading pane Tab went to " << stopName(at);
        EXPECT_TRUE(gtk_widget_get_state_flags(at) & GTK_STATE_FLAG_FOCUS_VISIBLE);

        // And back: Shift+Tab from the sidebar into the message, the same stops the
        // other way round, up to the reading toolbar.
        std::vector<std::string> backwards;
        at = press("shift+Tab");
        for (int i = 0; i < 30 && at && in(at, reading) && !in(at, toolbar); ++i) {
            backwards.push_back(stopName(at));
            EXPECT_TRUE(gtk_widget_get_state_flags(at) & GTK_STATE_FLAG_FOCUS_VISIBLE)
                << backwards.back() << " shows no ring";
            if (backwards.back() == "body") {
                // The ring in the dark style too, for a reviewer; the body keeps the focus.
                test::ui::saveScreenshot(*main, "reading-pane-shift-tab-on-body");
                auto* style = adw_style_manager_get_default();
                adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_FORCE_DARK);
                test::ui::waitUntilQuiet(*main);
                test::ui::saveScreenshot(*main, "reading-pane-shift-tab-on-body-dark");
                adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_DEFAULT);
                test::ui::waitUntilQuiet(*main);
                EXPECT_EQ(focused(), at) << "the dark style took the focus from the body";
            }
            at = press("shift+Tab");
        }
        EXPECT_EQ(backwards, std::vector<std::string>(expected.rbegin(), expected.rend()));
        EXPECT_TRUE(in(at, toolbar)) << "before the message Shift+Tab went to " << stopName(at);
    });
}

}  // namespace
}  // namespace nalvo::app::testing
