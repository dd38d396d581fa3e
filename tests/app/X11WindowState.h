#pragma once

#include <gtkmm/window.h>

#include <string>
#include <vector>

namespace nalvo::app::testing {

// The atoms of the window's _NET_WM_STATE property as the X server holds it
// ("_NET_WM_STATE_SKIP_TASKBAR", ...); empty when it has none or is not on X11.
std::vector<std::string> x11WindowStates(Gtk::Window& window);

// Whether `upper` is stacked above `lower` on the X server (both mapped top-level windows).
bool x11StackedAbove(Gtk::Window& upper, Gtk::Window& lower);

// What a window manager does with a window's requests to change its _NET_WM_STATE
// (full screen and the rest): the test display has none, so this writes the property
// as asked, on a connection of its own, while it lives.
class WindowStateAnswerer {
public:
    explicit WindowStateAnswerer(Gtk::Window& anyWindowOnTheDisplay);
    ~WindowStateAnswerer();
    WindowStateAnswerer(const WindowStateAnswerer&) = delete;
    WindowStateAnswerer& operator=(const WindowStateAnswerer&) = delete;
    bool started() const { return connection_ != nullptr; }

private:
    void answerPending();

    void* connection_ = nullptr;  // Display*
    unsigned source_ = 0;
};

}  // namespace nalvo::app::testing
