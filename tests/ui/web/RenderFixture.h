#pragma once

#include "ui/webkit/HTMLBodyView.h"
#include "ui/webkit/WebViewFactory.h"
#include "support/ui/UiTest.h"

#include <gtest/gtest.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace nalvo::render::testing {

// The factory of this test program. Its fetcher refuses loopback like the program's,
// except while allowLoopback() is set (the tests' recording server is on loopback).
std::atomic<bool>& allowLoopback();
WebViewFactory& testFactory();

// Runs the main context until an idle queued now at the lowest priority has run: the
// work that was already due (a report posted on idle, a deferred release) has run too.
bool runDueWork();

// Waits until the page in `view` has done all it does by itself: its load event has
// fired, its fonts have loaded and the timers due by then (a refresh after 0 s) have
// run. The answer comes back through the web process after every message it sent
// before (navigation decisions, image requests), so those have been handled as well.
// Checks that something did not happen come after this.
bool waitUntilPageAtRest(WebKitWebView* view);

// Runs `script` in the page and returns its result as text (none on failure).
std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script);

// A window with a scrolled column holding one body view, as the reading pane has.
class BodyViewHarness {
public:
    explicit BodyViewHarness(bool foldsQuotedText = true, int width = 640, int height = 480);
    ~BodyViewHarness();

    HTMLBodyView& view() { return *view_; }
    Gtk::Window& window() { return window_; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }

    // Updates and waits until the document has loaded and (when asked) reported a new height.
    bool load(const std::string& html, const BodyViewOptions& options, bool waitForHeight = true);
    // waitUntilPageAtRest, and every resource load the page started has ended.
    bool waitUntilAtRest();
    // Waits until the web view is laid out at the body's reported height, shows its
    // document (more than its background) and the window painted frames since: what a
    // screenshot of the body needs.
    bool waitForPaint();

    std::size_t loadsFinished = 0;
    std::optional<std::vector<std::string>> lastBlocked;
    std::size_t blockedCalls = 0;

private:
    struct ResourceLoads {
        std::size_t started = 0;
        std::size_t ended = 0;
    };
    std::shared_ptr<ResourceLoads> resourceLoads_ = std::make_shared<ResourceLoads>();

    Gtk::Window window_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL};
    std::unique_ptr<HTMLBodyView> view_;
};

}  // namespace nalvo::render::testing
