#include "app/NalvoApp.h"

#include "base/CancelledError.h"
#include "base/Sleep.h"
#include "base/Task.h"

#include <gtest/gtest.h>

#include <glibmm/main.h>
#include <gtkmm/label.h>

#include <cstdlib>

namespace nalvo::app {
namespace {

Gtk::Widget* findByName(Gtk::Widget& root, const Glib::ustring& name) {
    if (root.get_name() == name) return &root;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = findByName(*child, name)) return found;
    return nullptr;
}

// Starts the real application under the test display and checks that the main
// window comes up with its title and size, then quits through the app action.
TEST(NalvoApp, OpensTheMainWindowAndQuitsWhenAsked) {
    // No Google client configured: the window must say so instead of failing.
    unsetenv("NALVO_GOOGLE_CLIENT_ID");
    setenv("XDG_CONFIG_HOME", "/nonexistent/nalvo-test-config", 1);
    auto application = NalvoApp::create(Gio::Application::Flags::NON_UNIQUE);
    bool sawWindow = false;
    Glib::ustring title;
    int width = 0, height = 0;
    Glib::ustring notConfiguredText;

    application->signal_activate().connect(
        [&] {
            // Runs after the window is presented; give the main loop a turn to map it.
            Glib::signal_idle().connect_once([&] {
                auto* window = application->mainWindow();
                ASSERT_NE(window, nullptr);
                sawWindow = window->get_visible();
                title = window->get_title();
                window->get_default_size(width, height);
                if (auto* label = dynamic_cast<Gtk::Label*>(findByName(*window, "sign-in-not-configured")))
                    notConfiguredText = label->get_text();
                application->activate_action("quit");
            });
        },
        /*after=*/true);

    // A watchdog so a broken start fails instead of hanging.
    auto watchdog = Glib::signal_timeout().connect_seconds(
        [&] {
            application->quit();
            return false;
        },
        30);

    char arg0[] = "nalvo";
    char* argv[] = {arg0, nullptr};
    const int status = application->run(1, argv);
    watchdog.disconnect();

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(title, "Nalvo");
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 640);
    EXPECT_NE(notConfiguredText.raw().find("NALVO_GOOGLE_CLIENT_ID"), std::string::npos) << notConfiguredText;
}

struct Flags {
    bool lateStarted = false;
    bool lateEnded = false;
};

Task<void> lateTask(Flags* flags) {
    flags->lateStarted = true;
    struct Ended {
        Flags* flags;
        ~Ended() { flags->lateEnded = true; }
    } ended{flags};
    co_await sleepFor(std::chrono::hours(1));
}

// Ending, it queues work that starts another task, as a view refreshing for a
// property the ending changed does.
Task<void> taskThatStartsAnotherAsItEnds(Scheduler* scheduler, Flags* flags) {
    try {
        co_await sleepFor(std::chrono::hours(1));
    } catch (const CancelledError&) {
        Glib::signal_idle().connect_once([scheduler, flags] { spawn(*scheduler, lateTask(flags)); });
        throw;
    }
}

// Quitting cancels running tasks; a task started while they end is cancelled too,
// on a scheduler that still exists.
TEST(NalvoApp, TasksStartedWhileQuittingEndTooBeforeTheSchedulerGoes) {
    unsetenv("NALVO_GOOGLE_CLIENT_ID");
    setenv("XDG_CONFIG_HOME", "/nonexistent/nalvo-test-config", 1);
    auto application = NalvoApp::create(Gio::Application::Flags::NON_UNIQUE);
    Flags flags;
    application->signal_activate().connect(
        [&] {
            Glib::signal_idle().connect_once([&] {
                auto* scheduler = application->scheduler();
                ASSERT_NE(scheduler, nullptr);
                spawn(*scheduler, taskThatStartsAnotherAsItEnds(scheduler, &flags));
                application->activate_action("quit");
            });
        },
        /*after=*/true);
    auto watchdog = Glib::signal_timeout().connect_seconds(
        [&] {
            application->quit();
            return false;
        },
        60);
    char arg0[] = "nalvo";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(application->run(1, argv), 0);
    watchdog.disconnect();
    EXPECT_TRUE(flags.lateStarted);
    EXPECT_TRUE(flags.lateEnded);
}

}  // namespace
}  // namespace nalvo::app
