/*
 * Runs the whole app on a private display and checks that opening a message full of long text
 * leaves the main window's width alone. Two messages are seeded into the fixture's mail model
 * before the app starts: one with a long sender, subject, labels and file name, and a short one as
 * the baseline. At three window widths the test opens the short message, records the widths, opens
 * the long one and compares. The checks run inside the application's main loop, so each step waits
 * for widgets to be mapped or laid out before it measures them.
 */
#include "app/ShellFixture.h"

#include "model/StableMessageID.h"
#include "ui/list/InboxListView.h"
#include "ui/list/ThreadRowView.h"
#include "ui/main/MainWindowView.h"

#include <adwaita.h>
#include <gtkmm/label.h>

#include <string>

namespace nalvo::app::testing {
namespace {

using test::ui::findByName;
using test::ui::waitUntil;

// The -1 asks for the least width with no height given, so for wrapping text the answer doesn't
// depend on the current height. Both baselines go into the same throwaway variable.
int minimumWidth(Gtk::Widget& widget) {
    int least = 0, natural = 0, ignored = 0;
    widget.measure(Gtk::Orientation::HORIZONTAL, -1, least, natural, ignored, ignored);
    return least;
}

// The edge is in the window widget's coordinates. When no bounds can be computed the result is
// 1e9, far beyond any window, so an EXPECT_LE on it fails instead of passing by accident.
double rightEdge(Gtk::Widget& widget, Gtk::Widget& window) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget.gobj(), window.gobj(), &bounds)) return 1e9;
    return bounds.origin.x + bounds.size.width;
}

class WindowWidth : public ShellFixture {};

// Whatever a conversation holds, opening it never makes the main window wider: a long
// sender, a subject without spaces, many long labels and a long file name shorten,
// wrap or scroll inside the reading column, and the message's actions stay on screen.
TEST_F(WindowWidth, OpeningALongMessageKeepsTheWindowsWidth) {
    const auto account = seedSignedInAccount("ada@example.com");
    std::vector<std::string> labels = {"INBOX", "IMPORTANT"};
    for (const char* name : {"Quarterly planning and budget review", "Customers waiting for an answer",
                             "Travel arrangements for the conference", "Receipts to file before the end of the year",
                             "Projects that need a decision this week"})
        labels.push_back(gmail.model().addUserLabel(name));
    const std::string name = "Maximiliana Theodora Wilhelmina von Hohenzollern-Sigmaringen of the Northern Office";
    const std::string address = "maximiliana.theodora.wilhelmina.hohenzollern.sigmaringen@northern-office.example.org";
    const std::string subject = "Re:Fwd:Quarterly_planning_budget_review_minutes_and_action_items_for_everyone_involved";
    test::GmailAddOptions options;
    options.labelIds = labels;
    // The long address is also a recipient, so the recipient lines are put under strain as well as
    // the sender. The second part carries the long file name for the attachment list.
    const std::string id = gmail.model().addMessage(
        "From: " + name + " <" + address + ">\r\nTo: ada@example.com, " + address + "\r\nSubject: " + subject +
            "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
            "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe minutes are attached.\r\n"
            "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
            "filename=\"quarterly-planning-budget-review-minutes-and-action-items-final-version-2.pdf\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJSVFT0YK\r\n--b--\r\n",
        options);
    // The app's own id for the message, derived from the account and the id the mail model
    // returned, so the test can find its row in the list later.
    const UUID messageID = model::stableMessageID(account.id, id);
    // The options are used again for the short message, with the user labels dropped, so the
    // baseline conversation carries none of the long labels.
    options.labelIds = {"INBOX"};
    const UUID shortID = model::stableMessageID(
        account.id, gmail.model().addMessage("From: Grace <grace@example.org>\r\nTo: ada@example.com\r\nSubject: Plans\r\n"
                                             "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\n"
                                             "Content-Type: text/plain\r\n\r\nSee you.\r\n",
                                             options));

    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    makeApp();
    // An ASSERT that fails in here returns from this lambda only, not from the test, so the caller
    // still goes on to quit the app.
    const auto walk = [&] {
        auto* main = app->mainWindow();
        ASSERT_NE(main, nullptr);
        auto* view = dynamic_cast<ui::MainWindowView*>(findByName(*main, "main-window-view"));
        ASSERT_NE(view, nullptr);
        list::InboxListView* list = nullptr;
        // Both rows and the account's labels have to be there before anything is clicked. The list
        // pointer is looked up again on each try, and the value from the last try is the one used
        // below.
        ASSERT_TRUE(waitUntil(
            [&] {
                list = dynamic_cast<list::InboxListView*>(findByName(*main, "inbox-list-view"));
                return main->get_mapped() && list && list->rowForMessage(messageID) && list->rowForMessage(shortID) &&
                       !state().sidebar().labelsByAccount.get().empty();
            },
            std::chrono::seconds(60)));
        struct Case {
            std::string name;
            int width;  // 0: the narrowest that shows the list and the reading column
            // Whether the message's actions are expected on the same line as the sender's name at
            // this width.
            bool actionsBesideName;
        };
        // Rows clicked as a user would.
        const auto open = [&](const UUID& id, const std::string& sender) {
            // The row is looked up afresh on each try and clicked in its centre once mapped. The
            // sender's name then tells that the conversation has changed, which works because the
            // two messages have different senders. A label's text stays whole even when it is
            // drawn shortened, so the long name can be compared in full.
            list::ThreadRowView* row = nullptr;
            return waitUntil([&] { return (row = list->rowForMessage(id)) && row->get_mapped(); }) &&
                   test::ui::clickWithPointer(*row, row->get_width() / 2.0, row->get_height() / 2.0) &&
                   waitUntil(
                       [&] {
                           auto* shown = dynamic_cast<Gtk::Label*>(findByName(*main, "sender-name"));
                           return shown && shown->get_mapped() && shown->get_text().raw() == sender;
                       },
                       std::chrono::seconds(30));
        };
        // The narrowest case comes first, so its width is measured before this test has opened a
        // message.
        for (const auto& c : {Case{"narrowest", 0, false}, Case{"760", 760, false}, Case{"1200", 1200, true}}) {
            SCOPED_TRACE(c.name);
            // The window's frame lies around its content.
            const int frame = main->get_surface()->get_width() - main->get_width();
            // Widths here are those of the surface, frame included. If the surface is 1250 wide
            // and the window 1200, the frame is 50, and an inner pane that needs 600 gives a width
            // of 650.
            const int width = c.width ? c.width : minimumWidth(view->innerPane()) + frame;
            ASSERT_TRUE(test::ui::resizeThroughServer(*main, width, 760));
            // From the second width on, the long message is still open from the round before.
            // Going back to the short one gives a fresh baseline and makes the next opening a real
            // change.
            ASSERT_TRUE(open(shortID, "Grace"));
            test::ui::waitForFrames(*main);
            ASSERT_EQ(main->get_surface()->get_width(), width);
            const int widthBefore = main->get_width();
            // The least width is kept as well as the actual one: at 1200 a conversation could
            // raise the minimum without the window having to grow.
            const int leastBefore = minimumWidth(*main);

            ASSERT_TRUE(open(messageID, name));
            Gtk::Widget* header = nullptr;
            ASSERT_TRUE(waitUntil(
                [&] {
                    header = findByName(*main, "message-header");
                    auto* attachments = findByName(*main, "attachment-list");
                    auto* chips = findByName(*main, "conversation-badges");
                    return header && header->get_mapped() && attachments && attachments->get_mapped() && chips &&
                           chips->get_mapped();
                },
                std::chrono::seconds(30)));
            // The long message laid out: its parts have their room and the window has
            // stopped drawing, so a window that was to grow has grown.
            ASSERT_TRUE(waitUntil([&] {
                // A part can be mapped before it has been given a size, so a width above zero is
                // what shows that layout has reached it.
                for (const char* part : {"conversation-subject", "recipient-lines", "attachment-list", "label-chips"}) {
                    auto* widget = findByName(*main, part);
                    if (!widget || !widget->get_mapped() || widget->get_width() <= 0) return false;
                }
                return true;
            }));
            ASSERT_TRUE(test::ui::waitUntilQuiet(*main));

            EXPECT_EQ(main->get_width(), widthBefore);
            EXPECT_EQ(main->get_surface()->get_width(), width);
            EXPECT_LE(minimumWidth(*main), leastBefore);
            // Each part of the conversation fits the width it is given.
            for (const char* part : {"message-header", "conversation-subject", "conversation-badges",
                                     "recipient-lines", "attachment-list", "message-section"}) {
                auto* widget = findByName(*main, part);
                ASSERT_NE(widget, nullptr) << part;
                // A part whose least width is more than it was given would be cut off or spill
                // over. The right edge is checked separately, with half a pixel for fractional
                // coordinates.
                EXPECT_LE(minimumWidth(*widget), widget->get_width()) << part;
                EXPECT_LE(rightEdge(*widget, *main), width + 0.5) << part;
            }
            // Every label reads whole: the chips go on to more lines instead of shortening.
            auto* chips = findByName(*main, "label-chips");
            ASSERT_NE(chips, nullptr);
            int chipCount = 0;
            for (auto* chip = chips->get_first_child(); chip; chip = chip->get_next_sibling(), ++chipCount) {
                auto* text = dynamic_cast<Gtk::Label*>(chip->get_first_child());
                ASSERT_NE(text, nullptr);
                // Asks the layout itself, since the label's text would read whole either way.
                EXPECT_FALSE(pango_layout_is_ellipsized(text->get_layout()->gobj())) << text->get_text().raw();
            }
            // The message carries seven label ids, two given directly and five from addUserLabel,
            // yet six chips are expected, so the count is not simply the number of ids.
            EXPECT_EQ(chipCount, 6);
            // The message's actions on screen, inside the window.
            auto* toolbar = findByName(*header, "message-action-toolbar");
            ASSERT_NE(toolbar, nullptr);
            EXPECT_TRUE(toolbar->get_mapped());
            for (auto* button = toolbar->get_first_child(); button; button = button->get_next_sibling()) {
                EXPECT_TRUE(button->get_mapped()) << button->get_name();
                EXPECT_GT(button->get_width(), 0) << button->get_name();
                EXPECT_LE(rightEdge(*button, *main), width + 0.5) << button->get_name();
            }
            // The name shows its first letters, not a bare ellipsis; the actions go
            // under it only when the column has no room beside it.
            auto* sender = dynamic_cast<Gtk::Label*>(findByName(*header, "sender-name"));
            ASSERT_NE(sender, nullptr);
            EXPECT_GE(sender->get_width(), 60);
            // Both bounds are taken relative to the header so that their vertical positions can be
            // compared.
            graphene_rect_t nameBounds, actionBounds;
            ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(sender->gobj()), header->gobj(), &nameBounds));
            ASSERT_TRUE(gtk_widget_compute_bounds(toolbar->gobj(), header->gobj(), &actionBounds));
            // The actions count as beside the name when they start above its bottom edge. With a
            // name at 10 and 20 high, actions at 8 are beside it (8 < 30) and actions at 36 are
            // under it. The result must match the case both ways.
            EXPECT_EQ(actionBounds.origin.y < nameBounds.origin.y + nameBounds.size.height, c.actionsBesideName);
            for (const bool dark : {false, true}) {
                adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                                   dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
                // The new colours drawn, and the window at rest in them.
                ASSERT_TRUE(test::ui::waitForFrames(*main));
                ASSERT_TRUE(test::ui::waitUntilQuiet(*main));
                EXPECT_EQ(main->get_surface()->get_width(), width);
                // An empty result counts as a failed screenshot. The width and the scheme make
                // each name distinct, such as "long-message-760-dark".
                EXPECT_FALSE(test::ui::saveScreenshot(*main, "long-message-" + c.name + (dark ? "-dark" : "-light"))
                                 .empty());
            }
            // The default style manager is shared by the whole process, so the forced scheme is
            // lifted before the next width is measured.
            adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
        }
    };
    // The quit follows the walk whether or not it ended early, so that the main loop ends and the
    // status can be checked.
    const int status = test::ui::runApplication(app, [&] {
        walk();
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace nalvo::app::testing
