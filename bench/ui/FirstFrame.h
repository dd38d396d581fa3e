#pragma once

// Timing of a start up to the first painted frame, shared by the Nalvo benchmark and the
// bare gtkmm window (which links gtkmm and nothing of ours).

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace firstframe {

using Clock = std::chrono::steady_clock;
inline Clock::time_point started;
// --stop-at-frame: the process ends at the first frame, without the orderly quit, so a
// timer outside sees exec to first frame (both programs are run the same way).
inline bool stopsAtFrame = false;

// Takes --stop-at-frame out of the arguments.
inline void readStopAtFrame(int& argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stop-at-frame") != 0) continue;
        stopsAtFrame = true;
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        return;
    }
}

struct FrameContext {
    Glib::RefPtr<Gtk::Application> application;
    Gtk::Window* window = nullptr;
    // How many message rows the frame held (the bare window has none).
    std::function<std::size_t(Gtk::Window&)> rows;
};

inline void afterPaint(GdkFrameClock* clock, gpointer data) {
    auto* context = static_cast<FrameContext*>(data);
    const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    const std::size_t rows = context->rows ? context->rows(*context->window) : 0;
    std::printf("first frame after %.1f ms, %zu rows\n", elapsed, rows);
    std::fflush(stdout);
    if (stopsAtFrame) _exit(0);
    g_signal_handlers_disconnect_by_data(clock, data);
    context->application->quit();
    delete context;
}

// Quits the application once the window has painted its first frame.
inline void quitAfterFirstFrame(Gtk::Window& window, const Glib::RefPtr<Gtk::Application>& application,
                                std::function<std::size_t(Gtk::Window&)> rows = {}) {
    const auto attach = [&window, application, rows] {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
        auto* context = new FrameContext{application, &window, rows};
        g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), context);
    };
    if (window.get_realized())
        attach();
    else
        window.signal_realize().connect(attach);
}

// Runs a bare window of the main window's size until its first frame.
inline int runBareWindow(const Glib::RefPtr<Gtk::Application>& application, char* program) {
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
    char* args[] = {program, nullptr};
    return application->run(1, args);
}

}  // namespace firstframe
