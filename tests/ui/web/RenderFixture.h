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

// Iterates the main context for `duration` (for asserting that nothing happens).
void settle(std::chrono::milliseconds duration);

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
    // Waits until the web view is laid out at the body's reported height and the window
    // painted frames since: what a screenshot of the body needs.
    bool waitForPaint();

    std::size_t loadsFinished = 0;
    std::optional<std::vector<std::string>> lastBlocked;
    std::size_t blockedCalls = 0;

private:
    Gtk::Window window_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL};
    std::unique_ptr<HTMLBodyView> view_;
};

}  // namespace nalvo::render::testing
