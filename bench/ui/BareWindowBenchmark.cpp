// The yardstick of the first-frame benchmark: a bare gtkmm window of the main window's
// size, in a program that links gtkmm and nothing else, so its start-up is what any
// gtkmm program pays. Prints milliseconds from main() to the first painted frame.
//
//   nalvo-bench-bare-window [--stop-at-frame]

#include "FirstFrame.h"

#include <gtkmm/applicationwindow.h>
#include <gtkmm/label.h>

#include <memory>

int main(int argc, char* argv[]) {
    firstframe::started = firstframe::Clock::now();
    firstframe::readStopAtFrame(argc, argv);
    auto application = Gtk::Application::create("com.orvendalim.NalvoBench.Bare", Gio::Application::Flags::NON_UNIQUE);
    std::unique_ptr<Gtk::ApplicationWindow> window;
    application->signal_activate().connect([&] {
        window = std::make_unique<Gtk::ApplicationWindow>();
        window->set_title("Nalvo");
        window->set_default_size(960, 640);
        window->set_child(*Gtk::make_managed<Gtk::Label>("Nalvo"));
        application->add_window(*window);
        firstframe::quitAfterFirstFrame(*window, application);
        window->present();
    });
    char* args[] = {argv[0], nullptr};
    return application->run(1, args);
}
