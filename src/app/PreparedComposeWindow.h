#pragma once

#include "base/UUID.h"

#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <functional>
#include <memory>

namespace nalvo::app {

// One compose window built ahead and kept hidden, so that New Message shows its window
// without building it first. It is built when the program is idle after a window has
// painted its first frame, and handed over with the draft of the next compose request;
// the next one is built the same way after that window shows.
class PreparedComposeWindow {
public:
    // Builds a hidden window whose child is a prepared ui::ComposeWindow.
    using Factory = std::function<Gtk::Window*()>;

    explicit PreparedComposeWindow(Factory make);
    ~PreparedComposeWindow();
    PreparedComposeWindow(const PreparedComposeWindow&) = delete;
    PreparedComposeWindow& operator=(const PreparedComposeWindow&) = delete;

    // Once `shown` has painted its first frame, builds one when idle, unless one is ready.
    void prepareAfterFirstFrame(Gtk::Window& shown);
    // The prepared window, now showing the open draft `draftID` (the caller owns it),
    // or null: none ready, or the draft needs a window made for it.
    Gtk::Window* take(const UUID& draftID);
    bool isReady() const { return window_ != nullptr; }

private:
    bool prepareWhenIdle();

    Factory make_;
    Gtk::Window* window_ = nullptr;
    sigc::connection pending_;  // the pause, then the idle turn of the build
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace nalvo::app
