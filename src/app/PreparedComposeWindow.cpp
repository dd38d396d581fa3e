#include "app/PreparedComposeWindow.h"

#include "ui/compose/ComposeWindow.h"

#include <glibmm/main.h>

namespace nalvo::app {

namespace {
constexpr unsigned kPauseMs = 400;
}  // namespace

PreparedComposeWindow::PreparedComposeWindow(Factory make) : make_(std::move(make)) {}

PreparedComposeWindow::~PreparedComposeWindow() {
    pending_.disconnect();
    delete window_;
}

void PreparedComposeWindow::prepareAfterFirstFrame(Gtk::Window& shown) {
    if (window_ || pending_.connected()) return;
    // The build waits for the window's first frame and then a pause, so that it holds
    // back neither that frame nor the ones right after it (the caret, a focus moved).
    std::weak_ptr<int> alive = alive_;
    shown.add_tick_callback([this, alive](const Glib::RefPtr<Gdk::FrameClock>&) {
        if (!alive.expired() && !window_ && !pending_.connected())
            pending_ = Glib::signal_timeout().connect([this] { return prepareWhenIdle(); }, kPauseMs);
        return false;
    });
}

bool PreparedComposeWindow::prepareWhenIdle() {
    pending_ = Glib::signal_idle().connect(
        [this] {
            // Built only: a surface made now would show later with stale focus and
            // user-time details, and the window then may not get the keyboard.
            if (!window_) window_ = make_();
            return false;
        },
        Glib::PRIORITY_LOW);
    return false;
}

Gtk::Window* PreparedComposeWindow::take(const UUID& draftID) {
    if (!window_) return nullptr;
    auto* content = dynamic_cast<ui::ComposeWindow*>(window_->get_child());
    if (!content || !content->adopt(draftID)) return nullptr;
    return std::exchange(window_, nullptr);
}

}  // namespace nalvo::app
