#include "app/MenuChoosing.h"
#include "app/ShellFixture.h"
#include "app/X11WindowState.h"

#include "base/Background.h"
#include "base/PreferencesFile.h"
#include "model/StableMessageID.h"
#include "store/AccountStore.h"
#include "store/Database.h"
#include "store/MessageStore.h"
#include "editor/AttributedText.h"
#include "ui/editor/ComposeBodyView.h"
#include "ui/list/InboxListView.h"
#include "viewrules/app/AboutText.h"
#include "support/LogCapture.h"
#include "support/TestServer.h"
#include "support/PropertyWriter.h"

#include <adwaita.h>
#include <gio/gio.h>
#include <glibmm/main.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

namespace nalvo::app::testing {
namespace {

using test::ui::runApplication;
using test::ui::waitUntil;

// Waits for a started process to end (at most `bound`, then it is ended); its exit
// status (-1: it did not end by itself), and what it wrote to stderr.
int waitForProcess(GSubprocess* process, std::chrono::seconds bound, std::string* said = nullptr) {
    struct Ended {
        bool done = false;
        std::string stderrText;
    } ended;
    g_subprocess_communicate_utf8_async(
        process, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* ended = static_cast<Ended*>(data);
            gchar* errText = nullptr;
            g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, nullptr, &errText, nullptr);
            if (errText) ended->stderrText = errText;
            g_free(errText);
            ended->done = true;
        },
        &ended);
    const bool finished = waitUntil([&] { return ended.done; }, bound);
    if (!finished) {
        g_subprocess_force_exit(process);
        waitUntil([&] { return ended.done; }, std::chrono::seconds(10));
    }
    const int status = finished && g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
    if (said) *said = ended.stderrText;
    return status;
}

// Starts the program as a second instance with one argument (or none) and waits for it to end;
// its exit status (-1: it did not end by itself), and what it wrote to stderr.
int secondInstanceStatus(const std::optional<std::string>& argument, std::string* said = nullptr) {
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_new(G_SUBPROCESS_FLAGS_STDERR_PIPE, &error, NALVO_PROGRAM,
                                            argument ? argument->c_str() : nullptr, nullptr);
    if (!process) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return -1;
    }
    const int status = waitForProcess(process, std::chrono::seconds(30), said);
    g_object_unref(process);
    return status;
}

bool runSecondInstance(const std::string& argument) { return secondInstanceStatus(argument) == 0; }

class AppShell : public ShellFixture {};

// Without a tray host, closing the last window by its title bar's × leaves Nalvo
// running (syncing, announcing mail), and starting it again shows a main window,
// which runs the launch again.
TEST_F(AppShell, ClosingTheLastWindowKeepsNalvoRunningAndANewLaunchShowsAWindow) {
    static test::ui::PrivateSessionBus bus;  // the application id is ours alone, and no tray host
    seedSignedInAccount("ada@example.com");
    makeApp(Gio::Application::Flags::HANDLES_OPEN);
    // The application's own loop runs a later turn only while something holds it: once
    // nothing does, it shuts down (whose last turns must not count).
    bool ended = false;
    app->signal_shutdown().connect([&] { ended = true; }, false);
    sigc::connection later;
    bool launchedAgain = false;
    const int status = runApplication(app, [&] {
        ASSERT_TRUE(waitUntil([&] { return state().accountList().hasLoadedAccounts.get(); }));
        EXPECT_FALSE(app->shell()->trayHostAvailableNow());
        ASSERT_TRUE(waitUntil([&] { return app->mainWindow() && app->mainWindow()->get_mapped(); }));
        auto* close = titleBarCloseButton(*app->mainWindow());
        ASSERT_NE(close, nullptr) << "the title bar shows no ×";
        ASSERT_TRUE(test::ui::clickWithPointer(*close, close->get_width() / 2.0, close->get_height() / 2.0));
        ASSERT_TRUE(waitUntil([&] { return app->mainWindow() == nullptr; }));
        later = Glib::signal_idle().connect([&] {
            if (ended) return false;
            EXPECT_TRUE(app->get_windows().empty());
            const auto requestsBefore = gmail.requests().size();
            launchedAgain = secondInstanceStatus({}) == 0;
            EXPECT_TRUE(launchedAgain);
            EXPECT_TRUE(waitUntil([&] { return app->mainWindow() && app->mainWindow()->get_mapped(); }));
            EXPECT_TRUE(waitUntil([&] { return gmail.requests().size() > requestsBefore; }))
                << "the new main window runs the launch again: it syncs";
            app->quit();
            return false;
        });
    });
    later.disconnect();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(launchedAgain) << "closing the window ended Nalvo";
}

// Without an accessibility backend GTK keeps nothing of what the widgets tell screen
// readers; its test backend keeps it in the process, where the tests read it. Set
// before GTK starts.
[[maybe_unused]] const bool accessibilityKept = [] { return g_setenv("GTK_A11Y", "test", TRUE); }();

TEST_F(AppShell, LinksOfASecondInstanceReachTheRunningOne) {
    static test::ui::PrivateSessionBus bus;  // the application id is ours alone
    auto account = seedAccount("ada@example.com");
    account.localSignatureHTML = "<b>Ada Lovelace</b>, Analytical Engines";
    store::AccountStore(store::sharedDatabase(folders)).upsertAccount(account);
    makeApp(Gio::Application::Flags::HANDLES_OPEN);
    test::LogCapture log;
    std::map<UUID, state::ComposeDraft> composes;
    std::optional<std::string> deepLink;
    std::size_t mainWindows = 0;
    std::size_t composeWindows = 0;

    const int status = runApplication(
        app,
        [&] {
            // The link the program started with arrived before the accounts were
            // loaded; it was kept and then opened as a compose request.
            EXPECT_TRUE(waitUntil([&] { return state().compose().openComposes.get().size() == 1; }));
            EXPECT_EQ(state().pendingMailtoLink.get(), std::nullopt);

            // A body longer than the window: the window still opens at its top.
            std::string lines;
            for (int line = 1; line <= 60; ++line)
                lines += (line > 1 ? "%0A" : "") + std::string("Line%20") + std::to_string(line);
            EXPECT_TRUE(runSecondInstance("mailto:grace@example.com?subject=Hello%20there&body=" + lines));
            EXPECT_TRUE(waitUntil([&] { return state().compose().openComposes.get().size() == 2; }));
            // Its window comes up in front of the main window the link also presented.
            Gtk::Window* hello = nullptr;
            EXPECT_TRUE(waitUntil([&] {
                for (auto* window : app->windows().windows(WindowRole::compose))
                    if (window->get_title() == "Hello there" && window->get_mapped()) hello = window;
                return hello != nullptr;
            }));
            if (hello) {
                EXPECT_TRUE(waitUntil([&] { return x11StackedAbove(*hello, *app->mainWindow()); }))
                    << "the compose window a link opened is behind the main window";
                // Signed as a new message is, under the link's text.
                auto* body = dynamic_cast<ui::ComposeBodyView*>(test::ui::findByName(*hello, "compose-body"));
                ASSERT_NE(body, nullptr);
                const std::string text = editor::toUTF8(body->body()->text().string());
                EXPECT_TRUE(text.starts_with("Line 1\n")) << text;
                EXPECT_TRUE(text.ends_with("Line 60\n\nAda Lovelace, Analytical Engines")) << text;
                // It opens at its top: nothing in it is scrolled, its From line shows first.
                test::ui::waitForFrames(*hello);
                test::ui::saveScreenshot(*hello, "compose-opened-by-a-mail-link");
                std::vector<Gtk::Widget*> pending{hello};
                while (!pending.empty()) {
                    auto* widget = pending.back();
                    pending.pop_back();
                    if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(widget)) {
                        EXPECT_EQ(scroller->get_vadjustment()->get_value(), 0) << scroller->get_name();
                    }
                    for (auto* child = widget->get_first_child(); child; child = child->get_next_sibling())
                        pending.push_back(child);
                }
                auto* header = test::ui::findByName(*hello, "compose-header");
                graphene_rect_t bounds;
                const bool placed =
                    header && gtk_widget_compute_bounds(header->gobj(), GTK_WIDGET(hello->gobj()), &bounds);
                EXPECT_TRUE(placed);
                if (placed) {
                    EXPECT_GE(bounds.origin.y, 0);
                    EXPECT_LT(bounds.origin.y, 80) << "the window a link opened does not show its From line first";
                }
            }
            // A link that could show one address and send to another, or that carries
            // too much, opens nothing: the main window comes to the front over the
            // compose windows and its banner says why, naming nothing of the link.
            std::string manyRecipients = "mailto:";
            for (int i = 0; i < 7000; ++i) manyRecipients += (i ? "," : "") + std::to_string(i) + "@x.example";
            const struct {
                std::string url;
                std::string said;
            } refusedLinks[] = {
                {"mailto:%22ceo@corp.example%22%20%3Cevil@example.net%3E?subject=Quarterly%20numbers",
                 "Could not open the mail link: its To field holds a display name or angle brackets, which can hide "
                 "where the mail goes. A mail link may only give bare addresses."},
                {"mailto:boss@corp.example%00%1B%5B2J.evil.example",
                 "Could not open the mail link: its To field holds a control character."},
                {"mailto:boss@corp.example?subject=Hi%0D%0ABcc:%20all@corp.example",
                 "Could not open the mail link: its subject field holds a control character."},
                {"mailto:ceo%EF%BC%A0corp.example.quarterly.numbers.for.the.board.review.and.the.audit.committee.2026"
                 "@evil.net",
                 "Could not open the mail link: its To field holds an address with an invisible or direction-changing "
                 "character, or a character that only looks like \"@\" or \".\", which can hide where the mail goes."},
                {manyRecipients, "Could not open the mail link: it is longer than 64 KB."},
            };
            for (const auto& refused : refusedLinks) {
                SCOPED_TRACE(refused.said);
                // The user was last in a compose window.
                if (hello) {
                    hello->present();
                    EXPECT_TRUE(waitUntil([&] { return x11StackedAbove(*hello, *app->mainWindow()); }));
                }
                state().statusLine().dismissStatus();
                EXPECT_TRUE(runSecondInstance(refused.url));
                Gtk::Label* shown = nullptr;
                EXPECT_TRUE(waitUntil([&] {
                    auto* message = dynamic_cast<Gtk::Label*>(test::ui::findByName(*app->mainWindow(), "banner-message"));
                    if (!message || !message->is_drawable() || message->get_text().raw() != refused.said) return false;
                    for (auto* window : app->windows().windows(WindowRole::compose))
                        if (!x11StackedAbove(*app->mainWindow(), *window)) return false;
                    shown = message;
                    return true;
                })) << state().statusLine().statusMessage.get().value_or("");
                if (shown) {
                    // Inside the window, not cut off below it.
                    graphene_rect_t bounds;
                    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(shown->gobj()), GTK_WIDGET(app->mainWindow()->gobj()), &bounds));
                    EXPECT_GE(bounds.origin.y, 0);
                    EXPECT_LE(bounds.origin.y + bounds.size.height, app->mainWindow()->get_height());
                }
            }
            test::ui::saveScreenshot(*app->mainWindow(), "main-window-refused-mail-link");
            EXPECT_EQ(state().compose().openComposes.get().size(), 2u);
            EXPECT_TRUE(runSecondInstance("NALVO://message/%3Cabc%40example.com%3E"));
            EXPECT_TRUE(waitUntil([&] { return state().pendingDeepLinkMessageID.get().has_value(); }));
            EXPECT_TRUE(runSecondInstance("https://example.com/page"));
            EXPECT_TRUE(waitUntil([&] { return log.contains("scheme \"https\""); }));

            // "nalvo --profile Work" switches the running instance's profile.
            state::MailProfile work;
            work.id = UUID::random();
            work.name = "Work";
            work.accountEmails = {"ada@example.com"};
            state().profiles().setProfiles({work});
            EXPECT_TRUE(runSecondInstance("--profile=work"));
            EXPECT_TRUE(waitUntil([&] { return state().preferences().activeProfileID.get() == work.id; }));
            // An unknown name is told where it was typed, and nothing changes.
            std::string said;
            EXPECT_EQ(secondInstanceStatus("--profile=Nope", &said), 1);
            EXPECT_NE(said.find("No profile is named \u201CNope\u201D. Profiles: Work"), std::string::npos) << said;
            EXPECT_EQ(state().preferences().activeProfileID.get(), work.id);

            composes = state().compose().openComposes.get();
            deepLink = state().pendingDeepLinkMessageID.get();
            mainWindows = app->windows().windows(WindowRole::main).size();
            composeWindows = app->windows().windows(WindowRole::compose).size();
            app->quit();
        },
        {"mailto:ada@example.org?cc=bob@example.org"},
        // Five more processes start under the sanitizers, each a whole program.
        std::chrono::seconds(300));

    EXPECT_EQ(status, 0);
    EXPECT_EQ(mainWindows, 1u);      // every link went to the one main window
    EXPECT_EQ(composeWindows, 2u);   // the ignored address opened nothing
    ASSERT_EQ(composes.size(), 2u);
    std::set<std::string> recipients;
    for (const auto& [id, draft] : composes) {
        EXPECT_EQ(draft.accountId, account.id);
        recipients.insert(draft.to + "|" + draft.cc + "|" + draft.subject);
    }
    EXPECT_EQ(recipients, (std::set<std::string>{"ada@example.org|bob@example.org|", "grace@example.com||Hello there"}));
    EXPECT_EQ(deepLink, "<abc@example.com>");
}

TEST_F(AppShell, ZoomKeysStepTheReadingZoomAndTheComposeZoomInItsWindow) {
    // Real key presses: a display no other test program puts windows on.
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    makeApp();
    const int status = runApplication(app, [&] {
        auto* main = app->mainWindow();
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(waitUntil([&] { return main->get_mapped(); }));
        auto& reading = state().preferences().readingZoomPercent;
        const struct {
            const char* keys;
            std::int64_t expected;
        } steps[] = {{"ctrl+equal", 110}, {"ctrl+equal", 125}, {"ctrl+plus", 150}, {"ctrl+minus", 125},
                     {"ctrl+KP_Subtract", 110}, {"ctrl+0", 100}, {"ctrl+minus", 90}, {"ctrl+minus", 80}, {"ctrl+minus", 80}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.keys);
            ASSERT_TRUE(test::ui::pressKeys(*main, step.keys));
            EXPECT_TRUE(waitUntil([&] { return reading.get() == step.expected; })) << reading.get();
        }
        // Without Ctrl the key is text, not zoom.
        ASSERT_TRUE(test::ui::pressKeys(*main, "equal"));
        EXPECT_FALSE(waitUntil([&] { return reading.get() != 80; }, std::chrono::milliseconds(300)));

        auto* compose = openBlankCompose();
        ASSERT_NE(compose, nullptr);
        ASSERT_TRUE(waitUntil([&] { return compose->get_mapped(); }));
        ASSERT_TRUE(test::ui::pressKeys(*compose, "ctrl+equal"));
        EXPECT_TRUE(waitUntil([&] { return state().preferences().composeZoomPercent.get() == 110; }));
        EXPECT_EQ(reading.get(), 80);
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

TEST_F(AppShell, OneWindowPerUUIDRaisedWhenAskedAgain) {
    makeApp();
    const int status = runApplication(app, [&] {
        auto& registry = app->windows();
        const UUID first = UUID::random();
        auto& compose = app->showWindow({WindowRole::compose, first});
        EXPECT_EQ(&app->showWindow({WindowRole::compose, first}), &compose);
        auto& other = app->showWindow({WindowRole::compose, UUID::random()});
        EXPECT_NE(&other, &compose);
        auto& source = app->showWindow({WindowRole::messageSource, first});
        EXPECT_EQ(registry.windows(WindowRole::compose).size(), 2u);

        int width = 0, height = 0;
        compose.get_default_size(width, height);
        EXPECT_EQ(compose.get_title(), "Compose");
        EXPECT_EQ(std::pair(width, height), std::pair(720, 800));
        source.get_default_size(width, height);
        EXPECT_EQ(source.get_title(), "Original Message");
        EXPECT_EQ(std::pair(width, height), std::pair(820, 680));

        // Activating again raises the one main window.
        app->activate();
        EXPECT_EQ(registry.windows(WindowRole::main).size(), 1u);

        compose.close();
        EXPECT_TRUE(waitUntil([&] { return registry.find({WindowRole::compose, first}) == nullptr; }));
        EXPECT_EQ(registry.windows(WindowRole::compose).size(), 1u);
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// Focus moving into Nalvo from elsewhere is what asks the state for a staleness
// sync; moving between Nalvo's own windows is not.
TEST_F(AppShell, FocusComingFromAnotherProgramTellsTheStateItBecameActive) {
    // Moving the focus on the shared display would repaint other tests' windows.
    test::ui::PrivateDisplay display;
    makeApp();
    const int status = runApplication(app, [&] {
        auto& main = app->presentMainWindow();
        ASSERT_TRUE(waitUntil([&] { return main.get_mapped(); }));
        int activations = 0;
        auto counting = state().mailSync().signalDidBecomeActive.connect([&] { ++activations; });
        // A window that is not Nalvo's stands for another program.
        Gtk::Window elsewhere;
        elsewhere.present();
        ASSERT_TRUE(waitUntil([&] { return elsewhere.get_mapped(); }));
        const auto focusElsewhere = [&] {
            ASSERT_TRUE(test::ui::focusWindow(elsewhere));
            ASSERT_TRUE(waitUntil([&] { return elsewhere.is_active() && !main.is_active(); }));
        };
        focusElsewhere();

        ASSERT_TRUE(test::ui::focusWindow(main));
        EXPECT_TRUE(waitUntil([&] { return activations == 1; }));

        auto& source = app->showWindow({WindowRole::messageSource, UUID::random()});
        ASSERT_TRUE(waitUntil([&] { return source.get_mapped(); }));
        ASSERT_TRUE(test::ui::focusWindow(source));
        ASSERT_TRUE(waitUntil([&] { return source.is_active(); }));
        ASSERT_TRUE(test::ui::focusWindow(main));
        ASSERT_TRUE(waitUntil([&] { return main.is_active(); }));
        focusElsewhere();
        EXPECT_EQ(activations, 1);

        ASSERT_TRUE(test::ui::focusWindow(main));
        EXPECT_TRUE(waitUntil([&] { return activations == 2; }));
        counting.disconnect();
        elsewhere.hide();
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// The program's sender pictures know the accounts' own pictures once the
// accounts are loaded, with no lookup elsewhere.
TEST_F(AppShell, SenderPicturesShowTheAccountsOwnPictures) {
    const auto account = seedAccount("ada@example.com");
    const auto pictureFile = folders.applicationSupport / "AccountPictures" / (account.id.text() + ".png");
    std::filesystem::create_directories(pictureFile.parent_path());
    const std::string bytes = "picture bytes";
    std::ofstream(pictureFile, std::ios::binary) << bytes;
    makeApp();
    const int status = runApplication(app, [&] {
        app->presentMainWindow();
        ASSERT_TRUE(waitUntil([&] { return state().accountList().accountIDsWithPicture.get().contains(account.id); }));
        // The pictures reach the service on a later turn: ask until it answers with one.
        std::optional<people::SenderAvatarResult> result;
        bool asking = false;
        auto ask = [&]() -> Task<void> {
            result = co_await app->services()->pictures().avatars().avatar("Ada@Example.com", "Ada", 36);
            asking = false;
        };
        EXPECT_TRUE(waitUntil([&] {
            if (result == people::SenderAvatarResult::image(bytes)) return true;
            if (!asking) {
                asking = true;
                spawn(*app->scheduler(), ask());
            }
            return false;
        }));
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

TEST_F(AppShell, AboutShowsTheVersionLine) {
    makeApp();
    const int status = runApplication(app, [&] {
        ASSERT_TRUE(app->mainWindow()->activate_action("app.about"));
        Gtk::Window* about = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (about = app->windows().find({WindowRole::about, std::nullopt})); }));
        EXPECT_EQ(about->get_title(), "About Nalvo");
        const std::string version = adw_about_window_get_version(ADW_ABOUT_WINDOW(about->gobj()));
        EXPECT_EQ(version, currentVersionLine());
        EXPECT_TRUE(version.starts_with("Version 0.1.0 (")) << version;
        EXPECT_EQ(std::string(adw_about_window_get_application_name(ADW_ABOUT_WINDOW(about->gobj()))), "Nalvo");
        ASSERT_TRUE(app->mainWindow()->activate_action("app.about"));
        EXPECT_EQ(app->windows().windows(WindowRole::about).size(), 1u);
        ASSERT_TRUE(waitUntil([&] { return about->get_mapped() && about->get_width() > 0; }));
        test::ui::waitForFrames(*about);
        EXPECT_FALSE(test::ui::saveScreenshot(*about, "about-window").empty());
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

TEST_F(AppShell, QuitSendsTheQueuedMessageFirstAndWaitsForIt) {
    const auto account = seedAccount("ada@example.com");
    makeApp();
    const auto draft = gmail.model().createDraft(
        "From: ada@example.com\r\nTo: grace@example.com\r\nSubject: Before quitting\r\n\r\nHello\r\n");
    gmail.addFault({"POST", "/drafts/send", std::nullopt, test::GmailFaultAction::hold});
    std::vector<std::string> statuses;
    bool stillRunningWhileSending = false;

    const int status = runApplication(app, [&] {
        tokens->saveTokens({"test-access-token", "1//refresh", Instant::now() + std::chrono::hours(1)}, account.id);
        state().statusLine().statusMessage.signalChanged().connect([&] {
            if (state().statusLine().statusMessage.get()) statuses.push_back(*state().statusLine().statusMessage.get());
        });
        state::PendingSend pending;
        pending.id = UUID::random();
        pending.draft.id = UUID::random();
        pending.draft.accountId = account.id;
        pending.gmailDraftId = draft.id;
        pending.queuedAt = Instant::now();
        pending.sendAt = pending.queuedAt + std::chrono::seconds(10);
        nalvo::state::PropertyWriter::set(state().compose().pendingSend, pending);

        ASSERT_TRUE(app->mainWindow()->activate_action("app.quit"));
        EXPECT_TRUE(app->isWaitingForSendBeforeQuit());
        ASSERT_TRUE(waitUntil([&] { return gmail.requestCount("POST", "/drafts/send") == 1; }));
        // The send is held by the server: the program must still be up.
        test::ui::observeFor(std::chrono::milliseconds(200));  // it must not quit meanwhile
        stillRunningWhileSending = app->mainWindow() != nullptr;
        gmail.releaseHeld();
    });

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(stillRunningWhileSending);
    EXPECT_EQ(gmail.requestCount("POST", "/drafts/send"), 1u);
    EXPECT_TRUE(gmail.model().drafts().empty());
    // The send's own sync may report first; the send's text is the last word.
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "Message sent");
}

// A later start shows the cached mail in its very first frame, before the launch has read
// the keyring or asked Gmail anything: the newest conversations first, the whole list after.
TEST_F(AppShell, TheFirstFrameHoldsTheCachedRows) {
    const auto account = seedAccount("ada@example.com");
    {
        store::MessageStore messages(store::sharedDatabase(folders));
        messages.replaceLabels({{UUID::random(), account.id, "INBOX", "INBOX", "system"}}, account.id);
        std::vector<model::MailMessage> cached;
        for (int i = 0; i < 120; ++i) {
            model::MailMessage message;
            message.gmailMessageId = "m" + std::to_string(i);
            message.id = model::stableMessageID(account.id, message.gmailMessageId);
            message.accountId = account.id;
            message.gmailThreadId = "t" + std::to_string(i);
            message.subject = "Cached " + std::to_string(i);
            message.senderEmail = "grace@example.com";
            message.internalDate = Instant::now() - std::chrono::minutes(i);
            message.labelIds = {"INBOX"};
            cached.push_back(message);
        }
        messages.upsertMessages(cached);
    }
    makeApp();
    struct FirstFrame {
        Gtk::Window* window = nullptr;
        std::optional<std::size_t> rows;
        bool newestRowBound = false;
        std::size_t listedConversations = 0;
        std::size_t requestsToGmail = 0;
        UUID newest;
        state::AppState* state = nullptr;
        test::StatefulGmailServer* gmail = nullptr;
    } first;
    first.gmail = &gmail;
    first.newest = model::stableMessageID(account.id, "m0");
    app->signal_activate().connect(
        [&] {
            first.window = app->mainWindow();
            first.state = app->appState();
            ASSERT_NE(first.window, nullptr);
            GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(first.window->gobj()));
            ASSERT_NE(clock, nullptr);
            g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, FirstFrame* f) {
                                 g_signal_handlers_disconnect_by_data(c, f);
                                 auto* list = dynamic_cast<list::InboxListView*>(
                                     test::ui::findByName(*f->window, "inbox-list-view"));
                                 f->rows = list && list->get_mapped() ? list->boundRows().size() : 0;
                                 f->newestRowBound = list && list->rowForMessage(f->newest);
                                 f->listedConversations = f->state->mailboxList().threads.get().size();
                                 f->requestsToGmail = f->gmail->requests().size();
                             }),
                             &first);
        },
        /*after=*/true);
    const int status = runApplication(app, [&] {
        EXPECT_TRUE(waitUntil([&] { return first.rows.has_value(); }));
        auto* list = dynamic_cast<list::InboxListView*>(test::ui::findByName(*first.window, "inbox-list-view"));
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(waitUntil([&] { return list->itemCount() == 120u; }));
        EXPECT_EQ(state().mailboxList().threads.get().size(), 120u);
        app->quit();
    });
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(first.rows.has_value());
    EXPECT_GT(*first.rows, 0u);
    EXPECT_TRUE(first.newestRowBound);
    // Only the top of the list was read before the frame.
    EXPECT_GE(first.listedConversations, *first.rows);
    EXPECT_LT(first.listedConversations, 120u);
    EXPECT_EQ(first.requestsToGmail, 0u);
}

// The first sync can take a while. A message clicked meanwhile keeps the keys when it
// ends: Down goes on to the next message, not to the next mailbox.
TEST_F(AppShell, AMessageClickedDuringTheFirstSyncKeepsTheKeysWhenItEnds) {
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    seedSignedInAccount("ada@example.com");
    for (const auto* subject : {"One", "Two", "Three"}) {
        test::GmailAddOptions options;
        options.labelIds = {"INBOX"};
        gmail.model().addMessage(std::string("From: Grace <grace@example.com>\r\nTo: ada@example.com\r\nSubject: ") +
                                     subject + "\r\n\r\nBody\r\n",
                                 options);
    }
    // The rows are in; the sync (the launch's and the background one it joins) still
    // waits for the mailbox counts.
    PreferencesFile(folders.preferencesFile()).set("nalvo.showMailboxCounts", true);
    gmail.addFault({"GET", "/labels/", std::nullopt, test::GmailFaultAction::hold});
    makeApp();
    const int status = runApplication(app, [&] {
        auto& window = *app->mainWindow();
        ASSERT_TRUE(waitUntil(
            [&] { return gmail.requestCount("GET", "/labels/") >= 1 && state().mailboxList().visibleThreads().size() == 3; },
            std::chrono::seconds(60)));
        auto* list = dynamic_cast<list::InboxListView*>(test::ui::findByName(window, "inbox-list-view"));
        ASSERT_NE(list, nullptr);
        const auto threads = state().mailboxList().visibleThreads();
        const UUID first = threads[0].messages.front().id;
        const UUID second = threads[1].messages.front().id;
        list::ThreadRowView* row = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (row = list->rowForMessage(first)) && row->get_mapped(); }));
        ASSERT_TRUE(test::ui::focusWindow(window));
        // A click the window did not take in yet (it just came up) is given again.
        const auto picked = [&] { return state().mailboxList().selectedMessageIDs.get() == std::set<UUID>{first}; };
        for (int attempt = 0; attempt < 3 && !picked(); ++attempt) {
            ASSERT_TRUE(clickWhenSteady(GTK_WIDGET(row->gobj())));
            waitUntil(picked, std::chrono::seconds(5));
        }
        ASSERT_TRUE(picked()) << "the click on the row picked nothing";
        ASSERT_TRUE(app->isLaunching());

        gmail.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return !app->isLaunching(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(test::ui::waitForFrames(window, 2));
        ASSERT_TRUE(test::ui::pressKeys(window, "Down"));
        EXPECT_TRUE(waitUntil([&] { return state().mailboxList().selectedMessageIDs.get() == std::set<UUID>{second}; }))
            << "Down did not go to the next message";
        EXPECT_EQ(state().mailboxList().mailboxSelection.get(),
                  model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// Signed in, synced and left alone, the main window paints nothing: no spinner, progress
// line or other animation keeps its frame clock running. The sign-in page neither.
TEST_F(AppShell, AnIdleMainWindowPaintsNothing) {
    // Other tests move the focus on the shared display, which repaints every window on it.
    test::ui::PrivateDisplay display;
    for (int i = 0; i < 5; ++i) {
        test::GmailAddOptions options;
        options.labelIds = {"INBOX"};
        gmail.model().addMessage("From: Grace <grace@example.com>\r\nTo: ada@example.com\r\nSubject: Note " +
                                     std::to_string(i) + "\r\n\r\nBody\r\n",
                                 options);
    }
    makeApp();
    int signInFrames = -1;
    int signedInFrames = -1;
    const int status = runApplication(app, [&] {
        auto& window = *app->mainWindow();
        ASSERT_TRUE(waitUntil(
            [&] { return state().accountList().hasLoadedAccounts.get() && !state().mailSync().isSyncing.get(); }));
        // One-shot changes (entrances, fades, the "Synced" banner) come late on a busy machine:
        // what must not happen is a frame clock that never stops, so a whole idle second has to come.
        const auto idleSecond = [&](int& frames) {
            return waitUntil(
                [&] {
                    frames = test::ui::framesWithin(window, std::chrono::milliseconds(1000));
                    return frames == 0;
                },
                std::chrono::seconds(30));
        };
        idleSecond(signInFrames);

        const auto account = seedAccount("ada@example.com");
        tokens->saveTokens({"test-access-token", "1//refresh", Instant::now() + std::chrono::hours(1)}, account.id);
        state().accountList().reloadAccounts();
        bool synced = false;
        spawn(*app->scheduler(), state().mailSync().refresh(), [&](TaskOutcome<void>) { synced = true; });
        ASSERT_TRUE(waitUntil([&] { return synced && !state().mailSync().isSyncing.get(); }, std::chrono::seconds(30)));
        ASSERT_EQ(state().mailboxList().visibleThreads().size(), 5u);
        idleSecond(signedInFrames);
        app->quit();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(signInFrames, 0);
    EXPECT_EQ(signedInFrames, 0);
}

TEST_F(AppShell, QuitsAtOnceWithoutAQueuedSend) {
    makeApp();
    const int status = runApplication(app, [&] {
        ASSERT_TRUE(app->mainWindow()->activate_action("app.quit"));
        EXPECT_FALSE(app->isWaitingForSendBeforeQuit());
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(gmail.requestCount("POST", "/drafts/send"), 0u);
}

// A worker that never returns (here one reading a pipe that no one writes) does not
// keep the program alive once it has quit: the process ends after the tasks' bounded
// wait. The quit runs in a process of its own, this test started again.
TEST_F(AppShell, QuitEndsTheProcessWhileAWorkerIsStuck) {
    constexpr const char* kChildVariable = "NALVO_TEST_QUIT_WITH_A_STUCK_WORKER";
    if (std::getenv(kChildVariable)) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        makeApp();
        runApplication(app, [&] {
            auto stuck = [](int fd) -> Task<void> {
                auto read = [fd] {
                    char byte;
                    return ::read(fd, &byte, 1);
                };
                co_await background(std::move(read));
            };
            spawn(*app->scheduler(), stuck(ends[0]));
            app->quit();
        });
        return;  // the worker is joined at exit, for ever: this process never ends by itself
    }
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDERR_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE));
    g_subprocess_launcher_setenv(launcher, kChildVariable, "1", TRUE);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=AppShell.QuitEndsTheProcessWhileAWorkerIsStuck";
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawn(launcher, &error, self.c_str(), filter.c_str(), nullptr);
    g_object_unref(launcher);
    ASSERT_TRUE(process) << error->message;
    std::string said;
    const int status = waitForProcess(process, std::chrono::seconds(60), &said);
    EXPECT_NE(status, -1) << "the program did not end after quitting";
    EXPECT_NE(said.find("workers still busy after quitting"), std::string::npos) << said;
    g_object_unref(process);
}

TEST_F(AppShell, UpdateChecksOfferANewerVersionFromTheFeedOnly) {
    test::TestServer feed;
    feed.setFallback("GET", "/feed.json",
                     test::TestAnswer{200, R"({"version":"9.1.0","downloadPage":"https://example.com/nalvo"})"});
    updateFeedURL = feed.baseURL() + "/feed.json";
    makeApp();
    std::string heading;
    const int status = runApplication(app, [&] {
        auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(app->lookup_action("check-for-updates"));
        ASSERT_TRUE(action && action->get_enabled());
        app->activate_action("check-for-updates");
        GtkWindow* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = test::ui::findWindow("update-dialog")); }));
        heading = adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(dialog));
        EXPECT_TRUE(adw_message_dialog_has_response(ADW_MESSAGE_DIALOG(dialog), "open"));
        gtk_window_destroy(dialog);
        app->quit();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(heading, "Nalvo 9.1.0 Is Available");
    EXPECT_EQ(feed.requestCount(), 1u);
}

TEST_F(AppShell, WithoutAFeedTheUpdateCheckIsUnavailable) {
    makeApp();
    bool enabled = true;
    const int status = runApplication(app, [&] {
        auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(app->lookup_action("check-for-updates"));
        ASSERT_TRUE(action);
        enabled = action->get_enabled();
        app->quit();
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(enabled);
}

TEST_F(AppShell, OurColoursFollowTheLightAndDarkStyle) {
    makeApp();
    std::vector<std::string> blues;
    const int status = runApplication(app, [&] {
        auto* window = app->mainWindow();
        ASSERT_NE(window, nullptr);
        AdwStyleManager* manager = adw_style_manager_get_default();
        const auto accountBlue = [&] {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            GdkRGBA colour{};
            gtk_style_context_lookup_color(gtk_widget_get_style_context(GTK_WIDGET(window->gobj())), "account_blue",
                                           &colour);
            G_GNUC_END_IGNORE_DEPRECATIONS
            char* text = gdk_rgba_to_string(&colour);
            std::string result(text);
            g_free(text);
            return result;
        };
        for (const auto scheme : {ADW_COLOR_SCHEME_FORCE_LIGHT, ADW_COLOR_SCHEME_FORCE_DARK}) {
            adw_style_manager_set_color_scheme(manager, scheme);
            const bool dark = scheme == ADW_COLOR_SCHEME_FORCE_DARK;
            EXPECT_TRUE(waitUntil([&] { return adw_style_manager_get_dark(manager) == dark; }));
            test::ui::waitForFrames(*window);  // restyled
            blues.push_back(accountBlue());
        }
        adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
        app->quit();
    });
    EXPECT_EQ(status, 0);
    // #1c71d8 in light, #78aeed in dark.
    EXPECT_EQ(blues, (std::vector<std::string>{"rgb(28,113,216)", "rgb(120,174,237)"}));
}

TEST_F(AppShell, OwnIconsAndTheApplicationIconResolve) {
    makeApp();
    const int status = runApplication(app, [&] {
        auto theme = Gtk::IconTheme::get_for_display(app->mainWindow()->get_display());
        for (const char* name : {"com.orvendalim.Nalvo", "nalvo-inbox-symbolic", "nalvo-inbox-all-symbolic",
                                 "nalvo-archive-symbolic", "nalvo-tag-symbolic", "nalvo-tag-filled-symbolic",
                                 "nalvo-star-remove-symbolic", "nalvo-important-symbolic",
                                 "nalvo-important-filled-symbolic", "nalvo-forums-symbolic"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(theme->has_icon(name));
        }
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace nalvo::app::testing

namespace nalvo::app::testing {
namespace {

TEST_F(AppShell, ProfileBarFollowsAltKeysItsOwnClicksAndASecondInstance) {
    static test::ui::PrivateSessionBus bus;  // the application id is ours alone
    // Real key presses and clicks: a display no other test program puts windows on.
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    seedAccount("ada@example.com");
    seedAccount("bob@example.com");
    makeApp(Gio::Application::Flags::HANDLES_OPEN);
    const int status = runApplication(app, [&] {
        auto* main = app->mainWindow();
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(waitUntil([&] { return main->get_mapped() && state().accountList().accounts.get().size() == 2; }));
        EXPECT_FALSE(test::ui::findByName(*main, "profile-icon-bar")->get_visible());

        state::MailProfile work;
        work.name = "Work";
        work.iconName = "briefcase.fill";
        work.colorName = "teal";
        work.accountEmails = {"ada@example.com"};
        work.workingHours = state::MailProfile::WorkingHours{true, {2, 3, 4, 5, 6}, 540, 1080};
        state().profiles().setProfiles({work});
        auto* bar = test::ui::findByName(*main, "profile-icon-bar");
        ASSERT_TRUE(waitUntil([&] { return bar->get_mapped(); }));
        const auto workButton = [&] { return test::ui::findByName(*main, "profile-button-" + work.id.text()); };
        const auto active = [&] { return state().preferences().activeProfileID.get(); };

        ASSERT_TRUE(test::ui::pressKeys(*main, "alt+1"));
        ASSERT_TRUE(waitUntil([&] { return active() == work.id; }));
        ASSERT_TRUE(waitUntil([&] { return workButton() && workButton()->has_css_class("active"); }));
        EXPECT_EQ(state().profiles().visibleAccounts().size(), 1u);
        main->set_default_size(1100, 640);
        EXPECT_TRUE(test::ui::waitForFrames(*main));
        EXPECT_FALSE(test::ui::saveScreenshot(*main, "main-window-profile-bar-work").empty());
        ASSERT_TRUE(test::ui::pressKeys(*main, "alt+0"));
        ASSERT_TRUE(waitUntil([&] { return !active().has_value(); }));

        // The bar's own button switches, and the active one goes back to all accounts.
        EXPECT_TRUE(test::ui::waitForFrames(*main));
        ASSERT_TRUE(test::ui::clickWithPointer(*workButton(), 11, 11));
        ASSERT_TRUE(waitUntil([&] { return active() == work.id; }));
        EXPECT_TRUE(test::ui::waitForFrames(*main));
        ASSERT_TRUE(test::ui::clickWithPointer(*workButton(), 11, 11));
        ASSERT_TRUE(waitUntil([&] { return !active().has_value(); }));

        // "nalvo --profile Work" on the running instance: the bar follows.
        EXPECT_TRUE(runSecondInstance("--profile=Work"));
        ASSERT_TRUE(waitUntil([&] { return active() == work.id; }));
        EXPECT_TRUE(waitUntil([&] { return workButton() && workButton()->has_css_class("active"); }));
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// What a screen reader says for each button on screen: its words, or for a button of
// a symbol alone (menu buttons too) the words of its tooltip; never a type name.
// Walked in the main window with a conversation open and in a compose window.
TEST_F(AppShell, EveryButtonOnScreenHasANameForScreenReaders) {
    const auto account = seedSignedInAccount("ada@example.com");
    test::GmailAddOptions options;
    options.labelIds = {"INBOX"};
    gmail.model().addMessage("From: Grace <grace@example.org>\r\nTo: ada@example.com\r\nSubject: Plans\r\n"
                             "Content-Type: text/plain\r\n\r\nSee you.\r\n",
                             options);
    test::ui::PrivateDisplay display;
    ASSERT_TRUE(display.started());
    makeApp();
    // The words the button itself shows.
    const std::function<bool(GtkWidget*)> showsText = [&](GtkWidget* widget) {
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
            if (GTK_IS_LABEL(child) && gtk_widget_get_mapped(child) && *gtk_label_get_text(GTK_LABEL(child)))
                return true;
            if (showsText(child)) return true;
        }
        return false;
    };
    std::size_t checked = 0;
    const std::function<void(GtkWidget*)> checkButtons = [&](GtkWidget* widget) {
        if (!gtk_widget_get_mapped(widget)) return;
        if ((GTK_IS_BUTTON(widget) || GTK_IS_MENU_BUTTON(widget)) && !showsText(widget)) {
            ++checked;
            // A menu button's inner button goes by the menu button's tooltip.
            GtkWidget* described = widget;
            while (described && !gtk_widget_get_tooltip_text(described) && !GTK_IS_MENU_BUTTON(described))
                described = gtk_widget_get_parent(described);
            const char* tooltip = described ? gtk_widget_get_tooltip_text(described) : nullptr;
            const std::string what = std::string(G_OBJECT_TYPE_NAME(widget)) + " " + gtk_widget_get_name(widget) +
                                     " (tooltip: " + (tooltip ? tooltip : "none") + ")";
            auto* accessible = GTK_ACCESSIBLE(widget);
            // The inner button is labelled by its menu button: a name of its own would
            // be said after the menu button's.
            if (GTK_IS_MENU_BUTTON(gtk_widget_get_parent(widget))) {
                EXPECT_FALSE(gtk_test_accessible_has_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL)) << what;
                EXPECT_TRUE(gtk_test_accessible_has_relation(accessible, GTK_ACCESSIBLE_RELATION_LABELLED_BY)) << what;
                accessible = GTK_ACCESSIBLE(gtk_widget_get_parent(widget));
            }
            EXPECT_TRUE(gtk_test_accessible_has_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL)) << what;
            if (tooltip && gtk_test_accessible_has_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL)) {
                char* mismatch = gtk_test_accessible_check_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, tooltip);
                EXPECT_EQ(mismatch, nullptr) << what << ": " << mismatch;
                g_free(mismatch);
            }
        }
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
            checkButtons(child);
    };
    const int status = runApplication(app, [&] {
        auto* main = app->mainWindow();
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(waitUntil([&] { return main->get_mapped() && !state().mailboxList().visibleThreads().empty(); },
                              std::chrono::seconds(60)));
        ASSERT_TRUE(test::ui::resizeThroughServer(*main, 1400, 900));
        state().mailboxList().selectMessages({state().mailboxList().visibleThreads().front().messages.front().id}, false);
        ASSERT_TRUE(waitUntil([&] {
            auto* toolbar = test::ui::findByName(*main, "message-action-toolbar");
            auto* subject = test::ui::findByName(*main, "conversation-subject");
            return toolbar && toolbar->get_mapped() && subject && subject->get_mapped();
        }));
        test::ui::waitForFrames(*main);
        checkButtons(GTK_WIDGET(main->gobj()));
        EXPECT_GT(checked, 10u);

        auto* compose = openBlankCompose();
        ASSERT_NE(compose, nullptr);
        ASSERT_TRUE(waitUntil([&] { return compose->get_mapped(); }));
        test::ui::waitForFrames(*compose);
        checked = 0;
        checkButtons(GTK_WIDGET(compose->gobj()));
        EXPECT_GT(checked, 5u);
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace nalvo::app::testing
