/*
 * Drives the running application into its settings by shortcut, button, palette command, tray
 * action and sidebar warning, and checks which pane of the main window shows. The fixture's
 * helpers look the settings view up by name and wait on both the state and the widgets, since the
 * view follows the state. Further tests change a setting and watch the sidebar follow, and run an
 * update check against a local feed. What the program should find at its start, such as tokens and
 * the feed's address, has to be set before the application runs.
 */
#include "app/ShellFixture.h"

#include "support/PropertyWriter.h"
#include "support/TestServer.h"
#include "ui/settings/SettingsRootView.h"

#include <adwaita.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>

namespace nalvo::app {
namespace {

using state::SettingsSection;
using test::ui::findByName;
using test::ui::runApplication;
using test::ui::waitUntil;

class SettingsShell : public testing::ShellFixture {
protected:
    // Looked up anew at each call, so no test holds a view from an earlier visit to the settings.
    // Null while there is no main window or no settings view in it.
    ui::SettingsRootView* settingsView() {
        auto* main = app->mainWindow();
        return main ? dynamic_cast<ui::SettingsRootView*>(findByName(*main, "settings-root")) : nullptr;
    }
    // Settings show in the main window at `section`.
    bool showsPane(SettingsSection section) {
        // The state's flag alone says only that settings were asked for. The view, its selection
        // and a mapped pane are needed too before the pane counts as shown. On a timeout this
        // returns false and leaves the failing to the caller.
        return waitUntil([&] {
            auto* view = settingsView();
            return state().showsSettings.get() && view && view->selection() == section && view->pane() &&
                   view->pane()->get_mapped();
        });
    }
    // An account with tokens: the program starts signed in.
    model::MailAccount seedSignedInAccount() {
        const auto account = seedAccount("ada@example.com");
        seededTokens[account.id] = gmail::AuthTokens{"test-access-token", "refresh", Instant::now() + std::chrono::hours(1)};
        return account;
    }
    // Waits until the settings are gone, so that the next showsPane() cannot succeed on the pane
    // of the visit before. A failed ASSERT here ends only this helper, not the test that called
    // it.
    void leave() {
        state().leaveSettings();
        ASSERT_TRUE(waitUntil([&] { return !state().showsSettings.get(); }));
    }
};

TEST_F(SettingsShell, EveryWayInLandsOnItsPane) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    const auto account = seedSignedInAccount();
    makeApp();
    const int status = runApplication(app, [&] {
        auto* main = app->mainWindow();
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(waitUntil([&] { return main->get_mapped() && !state().accountList().accounts.get().empty(); }));
        // The launch sync rebuilds the sidebar's rows when it ends; a click must not race it.
        ASSERT_TRUE(waitUntil([&] {
            // The seeded account has no lastSyncAt, so a value proves that a sync has finished.
            // isSyncing by itself would also be false before the launch sync began.
            return state().accountList().accounts.get().front().lastSyncAt.has_value() && !state().mailSync().isSyncing.get();
        }, std::chrono::seconds(30)));
        test::ui::waitUntilQuiet(*main);

        ASSERT_TRUE(test::ui::pressKeys(*main, "ctrl+comma"));
        EXPECT_TRUE(showsPane(SettingsSection::general));
        leave();

        auto* button = dynamic_cast<Gtk::Button*>(findByName(*main, "sidebar-settings"));
        ASSERT_NE(button, nullptr);
        button->activate();
        EXPECT_TRUE(showsPane(SettingsSection::general));
        leave();

        // If no command has this id, nothing runs and the check below fails, because leave() has
        // already closed the settings.
        for (const auto& command : state().search().paletteCommands())
            if (command.id == "settings.Privacy") command.run();
        EXPECT_TRUE(showsPane(SettingsSection::privacy));
        leave();

        app->activate_action("tray-settings");
        EXPECT_TRUE(showsPane(SettingsSection::general));
        leave();

        // Written straight into the state, so the warning appears without the server having to
        // refuse a token.
        state::PropertyWriter::set(state().accountList().accountIDsNeedingSignIn, std::set<UUID>{account.id});
        Gtk::Widget* warning = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            warning = findByName(*main, "sidebar-needs-sign-in");
            return warning && warning->get_mapped() && warning->get_width() > 0;
        }));
        // The click lands 8 pixels in from the widget's corner, which is why the wait above also
        // asks for a width: before its layout the widget has no area to hit.
        ASSERT_TRUE(test::ui::clickWithPointer(*warning, 8, 8));
        EXPECT_TRUE(showsPane(SettingsSection::accounts));
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

TEST_F(SettingsShell, APaneChangesTheMainWindowLive) {
    seedSignedInAccount();
    makeApp();
    const int status = runApplication(app, [&] {
        auto* main = app->mainWindow();
        ASSERT_NE(main, nullptr);
        // The row's name is built from the second unified mailbox, which has to stay the starred
        // one: the check button used below is the one for STARRED.
        const std::string starredRow =
            "sidebar-row-" + model::MailboxSelection::unifiedMailboxes()[1].storageKey();
        ASSERT_TRUE(waitUntil([&] { return findByName(*main, starredRow) != nullptr; }));
        state().showSettings(SettingsSection::appearance);
        ASSERT_TRUE(showsPane(SettingsSection::appearance));
        auto* starred = dynamic_cast<Gtk::CheckButton*>(findByName(*main, "settings-unified-mailbox-STARRED"));
        ASSERT_NE(starred, nullptr);
        starred->set_active(false);
        // The row is searched for again on each try, as the widget itself goes away when the
        // mailbox is switched off.
        EXPECT_TRUE(waitUntil([&] { return findByName(*main, starredRow) == nullptr; }));
        test::ui::saveScreenshot(*main, "main-window-settings-appearance");
        starred->set_active(true);
        EXPECT_TRUE(waitUntil([&] { return findByName(*main, starredRow) != nullptr; }));
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

TEST_F(SettingsShell, TheUpdatesPaneChecksTheFeedAndTellsWhen) {
    test::TestServer feed;
    feed.setFallback("GET", "/feed.json", test::TestAnswer{200, R"({"version":"0.0.1","downloadPage":"https://example.com/n"})"});
    // The server must be running to know its address, and the address must be set before makeApp's
    // setup reads it.
    updateFeedURL = feed.baseURL() + "/feed.json";
    makeApp();
    std::string heading;
    const int status = runApplication(app, [&] {
        state().showSettings(SettingsSection::updates);
        ASSERT_TRUE(showsPane(SettingsSection::updates));
        auto* main = app->mainWindow();
        auto* check = dynamic_cast<Gtk::Button*>(findByName(*main, "settings-check-updates"));
        auto* last = findByName(*main, "settings-last-checked");
        ASSERT_TRUE(check && last);
        EXPECT_TRUE(check->is_sensitive());
        EXPECT_FALSE(last->is_visible());
        // The release notes the program ships are shown.
        EXPECT_NE(findByName(*main, "whats-new-text"), nullptr);
        check->activate();
        // The dialog is a window of its own, so it is looked for among the windows and not under
        // the main one. Its heading is copied before the dialog is destroyed, because the text
        // belongs to the dialog.
        GtkWindow* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = test::ui::findWindow("update-dialog")); }));
        heading = adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(dialog));
        gtk_window_destroy(dialog);
        // The reverse of the state checked before the click: the time of the last check now shows,
        // and the button can be pressed again.
        EXPECT_TRUE(waitUntil([&] { return last->is_visible() && check->is_sensitive(); }));
        app->quit();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(heading, "Nalvo Is Up to Date");
    // Exactly one request means that neither the start nor opening the pane asked the feed on its
    // own.
    EXPECT_EQ(feed.requestCount(), 1u);
}

}  // namespace
}  // namespace nalvo::app
