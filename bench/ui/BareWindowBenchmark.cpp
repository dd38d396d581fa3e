// The first-frame benchmark's second line (its yardstick is nalvo-bench-adwaita-window):
// a bare gtkmm window of the main window's size, in a program that links gtkmm and nothing
// else, so its start-up is what any gtkmm program pays. Prints milliseconds from main() to the first painted frame.
//
//   nalvo-bench-bare-window [--stop-at-frame]

#include "FirstFrame.h"

int main(int argc, char* argv[]) {
    firstframe::started = firstframe::Clock::now();
    firstframe::readStopAtFrame(argc, argv);
    auto application = Gtk::Application::create("com.orvendalim.NalvoBench.Bare", Gio::Application::Flags::NON_UNIQUE);
    return firstframe::runBareWindow(application, argv[0]);
}
