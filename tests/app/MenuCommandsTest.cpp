/*
 * Drives the running application through its menu model, actions and real key presses, and checks
 * which commands are on, what their titles say and what they leave behind. Each test puts up a
 * private display, builds the application with makeApp and hands runApplication a lambda that does
 * the work inside the main loop and ends with quit. The tests talk to the application through the
 * shared state object: they write mail to the store, reload the mailbox list, select messages,
 * then refresh the commands and read them. Because the interface answers later, steps that depend
 * on a window, focus or a load poll with waitUntil first.
 */
#include "app/ShellFixture.h"
#include "model/StableMessageID.h"
#include "support/PropertyWriter.h"
#include "ui/web/WebLayer.h"

#include <gtk/gtk.h>

#include <cstdio>

#include <giomm/menumodel.h>
#include <giomm/simpleaction.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

namespace nalvo::app::testing {
namespace {

using test::ui::runApplication;
using test::ui::waitUntil;

// Adds mail data and menu readers to the shell fixture. The store helpers write straight to the
// message store, so a test must call reloadMailbox before the list shows what they stored.
class MenuCommands : public ShellFixture {
protected:
    // Replaces the account's whole label set with three system labels. Each gets a random local
    // id, while the Gmail id doubles as the name, so messages refer to labels by strings such as
    // "INBOX".
    void storeLabels(const model::MailAccount& account) {
        std::vector<model::MailLabel> labels;
        for (const char* id : {"INBOX", "UNREAD", "TRASH"}) {
            model::MailLabel label;
            label.id = UUID::random();
            label.accountId = account.id;
            label.gmailLabelId = id;
            label.name = id;
            label.type = "system";
            labels.push_back(label);
        }
        state().messageStore().replaceLabels(labels, account.id);
    }

    // Builds a message whose ids and date all follow from n, stores it and returns the copy whose
    // id the tests select by. The same n for the same account gives the same Gmail id, while
    // different values of n land in different threads.
    model::MailMessage storeMessage(const model::MailAccount& account, int n, std::vector<std::string> labels) {
        model::MailMessage message;
        message.accountId = account.id;
        message.gmailMessageId = "m" + std::to_string(n);
        message.id = model::stableMessageID(account.id, message.gmailMessageId);
        message.gmailThreadId = "t" + std::to_string(n);
        message.subject = "Subject " + std::to_string(n);
        message.senderEmail = "s@example.com";
        // Each n is one minute later than the one before: n = 1 adds 60,000 ms to the base and n =
        // 2 adds 120,000, so the order by date is fixed.
        message.date = Instant::fromUnixMilliseconds(1'767'225'600'000LL + n * 60'000LL);
        message.internalDate = message.date;
        message.labelIds = std::move(labels);
        message.lastFetchedAt = message.date;
        state().messageStore().upsertMessage(message);
        return message;
    }

    // Refreshes the commands before looking, so the answer reflects the state as it is now and not
    // as it was at the last scheduled refresh. An action that does not exist also reads as false.
    bool enabled(const char* action) {
        app->commands()->refreshNow();
        auto found = app->lookup_action(action);
        return found && found->get_enabled();
    }

    // Reads an item's title straight from the menu model, so no popover has to be open. The
    // underscore that marks a mnemonic is part of the result, as in "_File".
    static std::string label(const Glib::RefPtr<Gio::MenuModel>& menu, int index) {
        const auto value =
            menu->get_item_attribute(index, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        // An item without a string label gives a variant with no underlying object, which must be
        // tested before the cast; it comes back as an empty string.
        return value.gobj() ? Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get().raw() : "";
    }
};

TEST_F(MenuCommands, MenuBarAndEnabledStatesFollowTheStateObject) {
    // A display of its own, so the screenshot is not raced by other programs' windows.
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    makeApp();
    const auto account = seedAccount("ada@example.com");
    // An ASSERT that fails in here leaves only the lambda, not the test, so the quit at its end is
    // skipped and the status check below still runs.
    const int status = runApplication(app, [&] {
        ASSERT_TRUE(waitUntil([&] { return state().accountList().hasLoadedAccounts.get(); }));
        storeLabels(account);
        const auto first = storeMessage(account, 1, {"INBOX"});
        const auto second = storeMessage(account, 2, {"INBOX"});
        state().mailboxList().reloadMailbox();
        // The two messages have different thread ids, t1 and t2, so they count as two rows.
        ASSERT_EQ(state().mailboxList().threads.get().size(), 2u);

        auto* main = app->mainWindow();
        ASSERT_NE(main, nullptr);
        // No menu bar above the header bars: the menus are the primary menu at the end
        // of the sidebar's header bar, and F10 opens it.
        EXPECT_FALSE(main->get_show_menubar());
        auto* primary = dynamic_cast<Gtk::MenuButton*>(test::ui::findByName(*main, "primary-menu"));
        ASSERT_NE(primary, nullptr);
        EXPECT_TRUE(waitUntil([&] { return main->get_mapped() && primary->get_mapped(); }));
        ASSERT_TRUE(test::ui::pressKeys(*main, "F10"));
        EXPECT_TRUE(waitUntil([&] { return primary->get_popover() && primary->get_popover()->get_visible(); }));
        // The button shows the very model the application holds as its menu bar, so the checks on
        // bar below also cover what the popover offers.
        EXPECT_EQ(primary->get_menu_model(), app->get_menubar());
        primary->popdown();
        EXPECT_TRUE(waitUntil([&] { return !primary->get_popover()->get_visible(); }));
        const auto bar = app->get_menubar();
        // Has to stop the lambda on a mismatch, since the loop and the submenu lookups below use
        // fixed positions.
        ASSERT_EQ(bar->get_n_items(), 5);
        std::vector<std::string> menus;
        for (int i = 0; i < 5; ++i) menus.push_back(label(bar, i));
        EXPECT_EQ(menus, (std::vector<std::string>{"_File", "_Edit", "_Mail", "_View", "_Help"}));
        const auto file = bar->get_item_link(0, Gio::MenuModel::Link::SUBMENU);
        // This reference is kept and read again once About is in front, so the later check also
        // requires the application to update this section in place.
        const auto syncSection = file->get_item_link(2, Gio::MenuModel::Link::SECTION);
        app->commands()->refreshNow();
        EXPECT_EQ(label(syncSection, 0), "Sync All Accounts");

        // One message: single-message items, the compose-window items among them.
        state().mailboxList().selectMessages({first.id}, false);
        EXPECT_TRUE(enabled("copy-nalvo-link"));
        EXPECT_TRUE(enabled("delete"));
        EXPECT_FALSE(enabled("restore-from-trash"));
        EXPECT_TRUE(enabled("reply"));
        EXPECT_TRUE(enabled("share"));
        EXPECT_TRUE(enabled("sync"));
        // Two: what needs one message goes off.
        state().mailboxList().selectMessages({first.id, second.id}, false);
        EXPECT_FALSE(enabled("copy-nalvo-link"));
        EXPECT_TRUE(enabled("delete"));
        EXPECT_TRUE(waitUntil([&] { return main->get_mapped() && main->get_width() > 0; }));
        // The refresh the selection caused may still be waiting for its frame.
        bool saved = false;
        // An empty result means the picture could not be taken. Up to ten tries are made, with a
        // wait for frames after each failure, and the loop ends at the first success.
        for (int attempt = 0; attempt < 10 && !saved; ++attempt) {
            saved = !test::ui::saveScreenshot(*main, "main-window-primary-menu").empty();
            if (!saved) test::ui::waitForFrames(*main);
        }
        EXPECT_TRUE(saved);

        // About in front: no focused state object, the sync item takes its plain title.
        app->activate_action("about");
        ASSERT_TRUE(waitUntil([&] { return app->windows().find({WindowRole::about, std::nullopt}) != nullptr; }));
        // That the window is registered does not mean it has focus yet. The checks below depend on
        // the active window, so they wait until it is no longer the main one.
        ASSERT_TRUE(waitUntil([&] { return app->get_active_window() != main; }));
        EXPECT_FALSE(enabled("delete"));
        EXPECT_FALSE(enabled("sync"));
        // Shows that losing the focused state object turns off the mail commands but not all
        // commands.
        EXPECT_TRUE(enabled("zoom-in"));
        EXPECT_EQ(label(syncSection, 0), "Synchronise Mailboxes");
        app->windows().close({WindowRole::about, std::nullopt});
        main->present();
        // The remaining steps need the main window's state object to be the focused one again.
        ASSERT_TRUE(waitUntil([&] { return app->get_active_window() == main; }));

        // Profiles: the View menu gains the submenu; Alt+digit targets choose one.
        state::MailProfile work;
        work.name = "Work";
        state::MailProfile home;
        home.name = "Home";
        state().profiles().setProfiles({work, home});
        app->commands()->refreshNow();
        const auto view = bar->get_item_link(3, Gio::MenuModel::Link::SUBMENU);
        const auto profileSection = view->get_item_link(1, Gio::MenuModel::Link::SECTION);
        ASSERT_EQ(profileSection->get_n_items(), 1);
        // Fetches the submenu anew at each use, so the checks hold even if a refresh puts a new
        // model in its place.
        const auto profiles = [&] { return profileSection->get_item_link(0, Gio::MenuModel::Link::SUBMENU); };
        // Two profiles make three items: All Accounts at 0, Work at 1 and Home at 2.
        ASSERT_EQ(profiles()->get_n_items(), 3);
        EXPECT_EQ(label(profiles(), 0), "✓ All Accounts");
        // Target 2 picks Home, the same position it has in the submenu. The variant must be a
        // 32-bit integer, because GIO checks it against the action's parameter type.
        app->activate_action("select-profile", Glib::Variant<std::int32_t>::create(2));
        EXPECT_EQ(state().preferences().activeProfileID.get(), home.id);
        app->commands()->refreshNow();
        EXPECT_EQ(label(profiles(), 2), "✓ Home");

        // The list filter turned on: the Mail menu gains its Filter submenu.
        const auto mail = bar->get_item_link(2, Gio::MenuModel::Link::SUBMENU);
        const auto filterSection = mail->get_item_link(4, Gio::MenuModel::Link::SECTION);
        // The section is there even while it has nothing in it, so it can be looked up before the
        // filter is turned on and then watched as it fills.
        EXPECT_EQ(filterSection->get_n_items(), 0);
        nalvo::state::PropertyWriter::set(state().preferences().showMessageListFilter, true);
        app->commands()->refreshNow();
        ASSERT_EQ(filterSection->get_n_items(), 1);
        EXPECT_EQ(label(filterSection, 0), "Filter");
        EXPECT_TRUE(enabled("filter-unread"));
        // No filter is active yet, so there is nothing to clear; turning on the unread filter
        // below switches this command on.
        EXPECT_FALSE(enabled("clear-filters"));
        app->activate_action("filter-unread");
        EXPECT_TRUE(state().mailboxList().activeMessageListFilters().contains(state::MessageListFilter::unread));
        EXPECT_TRUE(enabled("clear-filters"));
        app->activate_action("clear-filters");
        EXPECT_TRUE(state().mailboxList().activeMessageListFilters().empty());

        // Trash: Delete off, Restore on.
        state().mailboxList().selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::trash));
        const auto trashed = storeMessage(account, 3, {"TRASH"});
        // Home is still active from the profile steps. It is cleared before the reload so that the
        // list is no longer narrowed to that profile when the trashed message is selected.
        state().profiles().setActiveProfileID(std::nullopt);
        state().mailboxList().reloadMailbox();
        state().mailboxList().selectMessages({trashed.id}, false);
        EXPECT_FALSE(enabled("delete"));
        EXPECT_TRUE(enabled("restore-from-trash"));

        // Ctrl+W leaves Settings first; then, with no tray icon to bring Nalvo back,
        // it minimises the main window instead of hiding it.
        nalvo::state::PropertyWriter::set(state().showsSettings, true);
        app->activate_action("close");
        // The first close is used up by Settings, and only the second one acts on the window
        // itself.
        EXPECT_FALSE(state().showsSettings.get());
        EXPECT_TRUE(main->get_visible());
        app->activate_action("close");
        // GTK keeps a minimised window visible and clears the flag on a hidden one, so this check
        // tells the two apart.
        EXPECT_TRUE(main->get_visible());
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

TEST_F(MenuCommands, CtrlWClosesTheWindowInFrontAndAFailedLinkIsSaid) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    makeApp();
    const auto account = seedAccount("ada@example.com");
    const int status = runApplication(app, [&] {
        ASSERT_TRUE(waitUntil([&] { return state().accountList().hasLoadedAccounts.get(); }));
        const auto message = storeMessage(account, 1, {"INBOX"});
        state().mailboxList().reloadMailbox();
        auto* main = app->mainWindow();
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(waitUntil([&] { return main->get_mapped(); }));

        // The "Original Message" window in front: a real Ctrl+W closes it, and only it.
        auto& source = app->showWindow({WindowRole::messageSource, message.id});
        // The key must reach a window that is already mapped and in front, because Ctrl+W acts on
        // the active window.
        ASSERT_TRUE(waitUntil([&] { return source.get_mapped() && app->get_active_window() == &source; }));
        ASSERT_TRUE(test::ui::pressKeys(source, "ctrl+w"));
        // Asks the window registry by role and message id rather than through source, whose window
        // has just been told to close.
        EXPECT_TRUE(waitUntil([&] { return !app->windows().find({WindowRole::messageSource, message.id}); }));
        EXPECT_TRUE(main->get_visible());

        // Help > Support Nalvo… with no browser to open it: said in the status line.
        app->activate_action("support");
        // Must be an ASSERT, since the lines below dereference the optional message.
        ASSERT_TRUE(waitUntil([&] { return state().statusLine().statusMessage.get().has_value(); }));
        EXPECT_TRUE(state().statusLine().statusIsError.get());
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and leaves the rest of the message free to vary.
        EXPECT_EQ(state().statusLine().statusMessage.get()->rfind("Could not open the support page", 0), 0u) << *state().statusLine().statusMessage.get();

        // On the main window with no tray icon: still there to come back to.
        ASSERT_TRUE(waitUntil([&] { return app->get_active_window() == main; }));
        // Waits for the key's command itself, then looks at what it left.
        bool closeRan = false;
        // The lookup returns the general action interface, while the activate signal belongs to
        // SimpleAction.
        auto closeAction = std::dynamic_pointer_cast<Gio::SimpleAction>(app->lookup_action("close"));
        ASSERT_TRUE(closeAction);
        // The final true connects this handler after the ordinary ones, so closeRan turns true
        // once the command has done its work. Without it there would be nothing to wait for, as
        // the expected outcome is a window that stays.
        auto closeRun = closeAction->signal_activate().connect([&](const Glib::VariantBase&) { closeRan = true; }, true);
        ASSERT_TRUE(test::ui::pressKeys(*main, "ctrl+w"));
        ASSERT_TRUE(waitUntil([&] { return closeRan; }));
        // The handler refers to the local closeRan, so it is removed before that variable goes out
        // of scope.
        closeRun.disconnect();
        EXPECT_TRUE(main->get_visible());
        EXPECT_NE(app->mainWindow(), nullptr);
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

TEST_F(MenuCommands, DeleteAndWordKeysStayWithEditableText) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    makeApp();
    const auto account = seedAccount("ada@example.com");
    const int status = runApplication(app, [&] {
        ASSERT_TRUE(waitUntil([&] { return state().accountList().hasLoadedAccounts.get(); }));
        storeLabels(account);
        const auto message = storeMessage(account, 1, {"INBOX"});
        state().mailboxList().reloadMailbox();
        // Gives the delete command a message to act on; without a selection, a missing
        // confirmation would prove nothing about the text field.
        state().mailboxList().selectMessages({message.id}, false);

        // A compose window: its text field keeps the keys, the rest of it does not.
        auto* compose = openBlankCompose();
        ASSERT_NE(compose, nullptr);
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        auto* entry = Gtk::make_managed<Gtk::Entry>();
        entry->set_text("hello world");
        auto* button = Gtk::make_managed<Gtk::Button>("Elsewhere");
        box->append(*entry);
        box->append(*button);
        // Replaces the compose window's content with one text field and one button, so that focus
        // is the only thing that differs between the two halves of the test. The managed widgets
        // belong to their parents.
        compose->set_child(*box);
        ASSERT_TRUE(waitUntil([&] { return compose->get_mapped(); }));

        entry->grab_focus();
        // Taking focus can select the whole text. Position -1 moves the cursor to the end and
        // drops the selection, so Ctrl+BackSpace removes just "world" and leaves "hello ".
        entry->set_position(-1);
        ASSERT_TRUE(test::ui::pressKeys(*compose, "ctrl+BackSpace"));
        EXPECT_TRUE(waitUntil([&] { return entry->get_text() == "hello "; })) << entry->get_text();
        ASSERT_TRUE(test::ui::pressKeys(*compose, "Delete"));
        // Success here means waiting out the full time, hence the short 300 ms limit. It has to
        // come before the button step, which raises this same flag.
        EXPECT_FALSE(waitUntil([&] { return state().actions().showsBulkTrashConfirmation.get(); },
                               std::chrono::milliseconds(300)))
            << "Delete in a text field is text editing";

        button->grab_focus();
        ASSERT_TRUE(test::ui::pressKeys(*compose, "ctrl+BackSpace"));
        EXPECT_TRUE(waitUntil([&] { return state().actions().showsBulkTrashConfirmation.get(); }));
        app->quit();
    });
    EXPECT_EQ(status, 0);
}


// Export Conversation as PDF, as a user does it: the save dialog names the file,
// and the PDF holds both messages of the conversation.
TEST_F(MenuCommands, ExportConversationAsPDFWritesEveryMessage) {
    // Keys typed into the save dialog go to this test's own display.
    test::ui::PrivateDisplay display;
    const auto account = seedAccount("ada@example.com");
    // Builds a raw message with CRLF line ends, where n sets the minute, the Message-ID and the
    // paragraph: 1 gives 10:01 and plan1. The minute is written as "0" plus n, so n must be a
    // single digit. Extra headers must bring their own line end, because the content type follows
    // directly.
    const auto raw = [](int n, const std::string& extra) {
        return "From: Grace <grace@example.org>\r\nTo: ada@example.com\r\nSubject: Launch plan\r\n"
               "Date: Mon, 01 Jan 2024 10:0" + std::to_string(n) + ":00 +0000\r\nMessage-ID: <plan" +
               std::to_string(n) + "@example.org>\r\n" + extra + "Content-Type: text/plain\r\n\r\n"
               "Paragraph number " + std::to_string(n) + " of the plan.\r\n";
    };
    test::GmailAddOptions options;
    options.labelIds = {"INBOX"};
    options.internalDateMs = 1704103200000;
    const auto first = gmail.model().addMessage(raw(1, ""), options);
    // Puts the second message in the first one's thread, so the mailbox list shows one
    // conversation and the export has two messages to write.
    options.threadId = gmail.model().threadIdOf(first);
    options.internalDateMs = 1704103260000;
    gmail.model().addMessage(raw(2, "In-Reply-To: <plan1@example.org>\r\n"), options);
    const auto pdf = dir.path() / "plan.pdf";

    // Set before makeApp, like the account and the mail, so that everything is in place when the
    // application starts.
    seededTokens[account.id] = {"test-access-token", "refresh", Instant::now() + std::chrono::hours(1)};
    makeApp();
    // The long waits inside add up to 30 + 150 + 60 = 240 seconds, which the 280 passed as the
    // last argument leaves room for.
    const int status = runApplication(app, [&] {
        app->presentMainWindow();
        ASSERT_TRUE(
            waitUntil([&] { return state().mailboxList().threads.get().size() == 1; }, std::chrono::seconds(30)));
        // Works out the local id from the account and the Gmail id, by the same rule storeMessage
        // uses.
        const auto message = state().messageStore().fetchMessage(model::stableMessageID(account.id, first));
        ASSERT_TRUE(message);
        state().mailboxList().selectMessages({message->id}, false);
        // Also brings the action up to date, which matters because activating a disabled action
        // does nothing.
        ASSERT_TRUE(enabled("export-conversation-pdf"));
        app->activate_action("export-conversation-pdf");

        // The save dialog proposes the date and subject; the user names another file.
        GtkWidget* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            GListModel* toplevels = gtk_window_get_toplevels();
            for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !dialog; ++i) {
                auto* window = GTK_WIDGET(g_list_model_get_item(toplevels, i));
                if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(window)) dialog = window;
                // The list model hands out a new reference for each item, so it is released here.
                // The dialog pointer is only borrowed and relies on GTK keeping the open window
                // alive.
                g_object_unref(window);
            }
            return dialog != nullptr;
        }));
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        char* proposed = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
        EXPECT_STREQ(proposed, "2024-01-01 Launch plan.pdf");
        // The chooser returns a copy of the name that the caller must free.
        g_free(proposed);
        G_GNUC_END_IGNORE_DEPRECATIONS
        ASSERT_TRUE(test::ui::pressKeys(GTK_WINDOW(dialog), "ctrl+a"));
        // The typed path takes the place of the selected proposal and includes the folder, so the
        // file goes to the test's own directory.
        ASSERT_TRUE(test::ui::typeText(GTK_WINDOW(dialog), pdf.string()));
        ASSERT_TRUE(test::ui::pressKeys(GTK_WINDOW(dialog), "Return"));

        // A web process starts and lays out both messages: slow on a loaded machine.
        EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(pdf) && std::filesystem::file_size(pdf) > 0; },
                              std::chrono::seconds(150)));
        // A file that is no longer empty may still be growing, so the test waits for the print job
        // to end before it quits the application.
        EXPECT_TRUE(waitUntil([&] { return render::WebLayer::shared().activePrintJobs() == 0; }, std::chrono::seconds(60)));
        app->quit();
    }, {}, std::chrono::seconds(280));
    EXPECT_EQ(status, 0);

    std::string text;
    // The quotes keep a path with spaces in one piece for the shell, and the dash makes pdftotext
    // write to standard output.
    const std::string command = "pdftotext '" + pdf.string() + "' -";
    // If the command cannot start or prints nothing, text stays empty and the checks below fail.
    if (FILE* out = popen(command.c_str(), "r")) {
        char buffer[4096];
        // Appends by the count read, since the buffer has no terminating null; a count of zero
        // ends the loop.
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
        pclose(out);
    }
    // The subject and one paragraph from each message: finding both paragraphs shows that the
    // whole conversation was exported and not just the selected message.
    for (const auto* expected : {"Launch plan", "Paragraph number 1 of the plan.", "Paragraph number 2 of the plan."})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
}

}  // namespace
}  // namespace nalvo::app::testing
