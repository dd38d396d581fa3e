// Process start to the main window's first painted frame.
//
//   nalvo-bench-ui          Nalvo (its application, services and state object over an
//                           empty throwaway home), exits after the first frame
//   nalvo-bench-ui --bare   a bare gtkmm window of the same size, the yardstick
//   nalvo-bench-ui --home DIR   Nalvo over an existing home (the database is there)
//   nalvo-bench-ui --bare-adwaita   the same with libadwaita initialised (its stylesheet)
//
// Each run prints its own figure (milliseconds from main() to the first frame); for
// whole-process figures time the two commands against each other from outside, e.g.
//   /usr/bin/time -v nalvo-bench-ui; /usr/bin/time -v nalvo-bench-ui --bare
// under the same display and GSK_RENDERER.

#include "app/NalvoApp.h"
#include "gmail/TokenStore.h"

#include <adwaita.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/label.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point started;

struct FrameContext {
    Glib::RefPtr<Gtk::Application> application;
};

void afterPaint(GdkFrameClock* clock, gpointer data) {
    auto* context = static_cast<FrameContext*>(data);
    const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    std::printf("first frame after %.1f ms\n", elapsed);
    g_signal_handlers_disconnect_by_data(clock, data);
    context->application->quit();
    delete context;
}

// Quits the application once the window has painted its first frame.
void quitAfterFirstFrame(Gtk::Window& window, const Glib::RefPtr<Gtk::Application>& application) {
    const auto attach = [&window, application] {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
        g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), new FrameContext{application});
    };
    if (window.get_realized())
        attach();
    else
        window.signal_realize().connect(attach);
}

int runBare(int argc, char* argv[], bool adwaita) {
    auto application = Gtk::Application::create("com.orvendalim.NalvoBench.Bare", Gio::Application::Flags::NON_UNIQUE);
    if (adwaita) application->signal_startup().connect([] { adw_init(); });
    std::unique_ptr<Gtk::ApplicationWindow> window;
    application->signal_activate().connect([&] {
        window = std::make_unique<Gtk::ApplicationWindow>();
        window->set_title("Nalvo");
        window->set_default_size(960, 640);
        window->set_child(*Gtk::make_managed<Gtk::Label>("Nalvo"));
        application->add_window(*window);
        quitAfterFirstFrame(*window, application);
        window->present();
    });
    return application->run(argc, argv);
}

int runNalvo(int argc, char* argv[], const char* keptHome) {
    char pattern[] = "/tmp/nalvo-bench-ui.XXXXXX";
    const std::filesystem::path home = keptHome ? keptHome : mkdtemp(pattern);
    nalvo::app::NalvoApp::Options options;
    options.flags = Gio::Application::Flags::NON_UNIQUE;
    options.setup = [home] {
        nalvo::app::ServiceSetup setup;
        setup.folders = nalvo::Folders::under(home);
        setup.credentials = [] { return nalvo::gmail::OAuthClientCredentials{"bench", ""}; };
        setup.gmailBaseURL = "http://127.0.0.1:9/gmail/v1/users/me";
        setup.tokenStore = std::make_unique<nalvo::gmail::InMemoryTokenStore>();
        return setup;
    };
    auto application = nalvo::app::NalvoApp::create(std::move(options));
    application->signal_activate().connect(
        [application] {
            if (auto* window = application->mainWindow()) {
                Glib::RefPtr<Gtk::Application> base = application;
                quitAfterFirstFrame(*window, base);
            }
        },
        /*after=*/true);
    const int status = application->run(argc, argv);
    if (!keptHome) std::filesystem::remove_all(home);
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    started = Clock::now();
    const bool bare = argc > 1 && std::strcmp(argv[1], "--bare") == 0;
    const bool bareAdwaita = argc > 1 && std::strcmp(argv[1], "--bare-adwaita") == 0;
    char* args[] = {argv[0], nullptr};
    // --home DIR: start over an existing home (a later start: the database exists).
    const char* home = argc > 2 && std::strcmp(argv[1], "--home") == 0 ? argv[2] : nullptr;
    return bare || bareAdwaita ? runBare(1, args, bareAdwaita) : runNalvo(1, args, home);
}
