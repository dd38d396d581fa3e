#include "app/ShellFixture.h"

#include "model/StableMessageID.h"
#include "support/ui/AccessibleTree.h"
#include "ui/settings/SettingsRootView.h"

#include <gtk/gtk.h>
#include <gtkmm/editable.h>

#include <fstream>
#include <regex>
#include <set>

namespace nalvo::app::testing {
namespace {

using test::ui::AccessibleNode;
using test::ui::findByName;
using test::ui::waitUntil;

// Roles a screen reader announces by name: what can be pressed, typed into, chosen or
// moved through, and pictures that are not decoration.
bool needsName(const std::string& role) {
    static const std::set<std::string> roles = {
        "button", "toggle button", "checkbox", "radio button", "switch", "text box", "search box", "combo box",
        "spin button", "slider", "link", "list", "list item", "grid", "grid cell", "image", "tab", "menu item",
        "window",
    };
    return roles.contains(role);
}

// "Main Menu Main Menu": two sources that both name the same thing.
bool doubled(const std::string& name) {
    if (name.size() < 3 || name.size() % 2 == 0) return false;
    const std::size_t half = name.size() / 2;
    return name[half] == ' ' && name.compare(0, half, name, half + 1, half) == 0;
}

// What makes a name one a screen reader should not say: none where one is needed, the
// same words twice, a toolkit class or a widget id.
std::vector<std::string> nameFaults(const std::vector<AccessibleNode>& nodes, const std::set<std::string>& widgetIDs) {
    static const std::regex className("^(gtkmm__)?(Gtk|Adw|Gdk|WebKit|Nalvo)[A-Z][A-Za-z0-9_]*$");
    std::vector<std::string> faults;
    for (const auto& node : nodes) {
        // GTK names the generic parts it adds (scroll bars, pane handles, boxes) by their
        // class; a screen reader passes over them. What it stops at must be named.
        const bool named = needsName(node.role) || node.role == "label";
        std::string fault;
        if (doubled(node.name))
            fault = "a doubled name";
        else if (node.name.empty() && needsName(node.role))
            fault = "no name";
        else if (named && std::regex_match(node.name, className))
            fault = "a class name";
        else if (named && widgetIDs.contains(node.name))
            fault = "a widget id";
        if (!fault.empty()) faults.push_back(fault + ": " + node.where);
    }
    return faults;
}

// Every name given to a widget with set_name under the window, and the type names GTK
// uses when none was given.
void collectWidgetIDs(GtkWidget* widget, std::set<std::string>& ids) {
    ids.insert(gtk_widget_get_name(widget));
    ids.insert(G_OBJECT_TYPE_NAME(widget));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        collectWidgetIDs(child, ids);
}

class Accessibility : public ShellFixture {};

// A screen reader reads every control and list item of the main window (a conversation
// with an attachment open), a compose window and each pane of Settings by a name a
// person can understand: none is empty, said twice, or the name of a toolkit class.
TEST_F(Accessibility, EveryControlAndListItemHasANameAScreenReaderCanSay) {
    // This test program alone talks to the accessibility bus: set before GTK starts.
    ASSERT_EQ(gdk_display_get_default(), nullptr) << "GTK started before the test chose its accessibility backend";
    g_setenv("GTK_A11Y", "atspi", TRUE);
    g_unsetenv("NO_AT_BRIDGE");

    const auto account = seedSignedInAccount("ada@example.com");
    test::GmailAddOptions options;
    options.labelIds = {"INBOX"};
    const std::string withAttachment = gmail.model().addMessage(
        "From: Grace <grace@example.org>\r\nTo: ada@example.com\r\nSubject: Minutes\r\n"
        "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe minutes are attached.\r\n"
        "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"minutes.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJSVFT0YK\r\n--b--\r\n",
        options);
    gmail.model().addMessage("From: Carol <carol@example.org>\r\nTo: ada@example.com\r\nSubject: Lunch\r\n"
                             "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\nContent-Type: text/plain\r\n\r\nNoon.\r\n",
                             options);
    const UUID messageID = model::stableMessageID(account.id, withAttachment);

    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    makeApp();
    std::vector<std::string> faults;
    std::set<std::string> seen;
    std::size_t nodesRead = 0;
    const auto readAndCheck = [&](const std::string& what) {
        std::set<std::string> ids;
        for (auto* window : app->get_windows()) collectWidgetIDs(GTK_WIDGET(window->gobj()), ids);
        const auto nodes = test::ui::readAccessibleTree();
        ASSERT_TRUE(nodes.has_value()) << what << ": the accessible tree could not be read";
        nodesRead += nodes->size();
        // What a screen reader reads, beside the screenshots, for a reviewer.
        std::ofstream dump(test::ui::screenshotDirectory() / ("accessible-tree-" + what + ".txt"));
        for (const auto& node : *nodes)
            dump << std::string(static_cast<std::size_t>(node.depth) * 2, ' ') << node.role << " \"" << node.name
                 << "\" (" << node.description << ")\n";
        // A fault of the main window is told once, with the first view that showed it.
        for (auto& fault : nameFaults(*nodes, ids))
            if (seen.insert(fault).second) faults.push_back(what + ": " + fault);
    };

    const int status = test::ui::runApplication(app, [&] {
        auto* main = app->mainWindow();
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(waitUntil([&] { return main->get_mapped() && state().mailboxList().findMessage(messageID); },
                              std::chrono::seconds(60)));
        ASSERT_TRUE(test::ui::resizeThroughServer(*main, 1400, 900));
        state().mailboxList().selectMessages({messageID}, false);
        ASSERT_TRUE(waitUntil([&] {
            auto* subject = findByName(*main, "conversation-subject");
            return subject && subject->get_mapped();
        }));
        auto* compose = openBlankCompose();
        ASSERT_NE(compose, nullptr);
        ASSERT_TRUE(waitUntil([&] { return compose->get_mapped(); }));
        test::ui::waitForFrames(*main);
        test::ui::waitForFrames(*compose);
        test::ui::saveScreenshot(*main, "accessible-main-window-conversation-open");
        test::ui::saveScreenshot(*compose, "accessible-compose-window");
        readAndCheck("main-and-compose");

        // The search and command panel, with rows of commands and messages in it.
        state().search().openSearchPanel();
        ASSERT_TRUE(waitUntil([&] {
            auto* field = findByName(*main, "search-panel-field");
            return field && field->get_mapped();
        }));
        auto* field = dynamic_cast<Gtk::Editable*>(findByName(*main, "search-panel-field"));
        ASSERT_NE(field, nullptr);
        field->set_text("mi");
        ASSERT_TRUE(waitUntil([&] {
            auto* list = findByName(*main, "search-panel-list");
            return list && list->get_mapped() && list->get_first_child();
        }));
        test::ui::waitForFrames(*main);
        test::ui::saveScreenshot(*main, "accessible-search-panel");
        readAndCheck("search-panel");
        state().search().closeSearchPanel(false);

        using state::SettingsSection;
        const std::vector<std::pair<SettingsSection, std::string>> panes = {
            {SettingsSection::general, "general"},     {SettingsSection::accounts, "accounts"},
            {SettingsSection::appearance, "appearance"}, {SettingsSection::notifications, "notifications"},
            {SettingsSection::shortcuts, "shortcuts"}, {SettingsSection::templates, "templates"},
            {SettingsSection::profiles, "profiles"},   {SettingsSection::privacy, "privacy"},
            {SettingsSection::updates, "updates"}};
        for (const auto& pane : panes) {
            const auto section = pane.first;
            state().showSettings(section);
            ASSERT_TRUE(waitUntil([&] {
                auto* view = dynamic_cast<ui::SettingsRootView*>(findByName(*main, "settings-root"));
                return view && view->selection() == section && view->pane() && view->pane()->get_mapped();
            }));
            test::ui::waitForFrames(*main);
            readAndCheck("settings-" + pane.second);
        }
        app->quit();
    // Eleven reads of the whole tree, a bus round trip per node: minutes on a busy machine.
    }, {}, std::chrono::seconds(360));
    EXPECT_EQ(status, 0);
    EXPECT_GT(nodesRead, 500u);
    std::string all;
    for (const auto& fault : faults) all += "\n  " + fault;
    EXPECT_TRUE(faults.empty()) << faults.size() << " names a screen reader cannot say:" << all;
}

}  // namespace
}  // namespace nalvo::app::testing
