#include "app/PreparedComposeWindow.h"

#include "ui/compose/ComposeWindow.h"
#include "viewrules/app/WindowScenes.h"

#include <glibmm/main.h>

namespace nalvo::app {

namespace {
constexpr unsigned kPauseMs = 400;
}  // namespace

PreparedComposeWindow::PreparedComposeWindow(Factory make) : make_(std::move(make)) {}

PreparedComposeWindow::~PreparedComposeWindow() {
    pending_.disconnect();
    if (!window_) return;
    // The form goes now, while the state it watches is there; the window itself on the
    // next turn, after what GDK queued for its new surface (a size computation that
    // would otherwise reach a freed window).
    window_->unset_child();
    Glib::signal_idle().connect_once([window = window_] { delete window; });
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
            if (window_) return false;
            window_ = make_();
            if (window_) {
                // Its surface too: showing it then only maps it.
                const auto& scene = windowScene(WindowRole::compose);
                window_->set_default_size(scene.defaultWidth, scene.defaultHeight);
                gtk_widget_realize(GTK_WIDGET(window_->gobj()));
            }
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
