#pragma once

#include <gtkmm/application.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::test::ui {

// Iterates the default main context until `predicate` holds; false after `timeout`.
bool waitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits until the widget's window has painted `frames` more frames after this call (a
// redraw is asked for): what a screenshot of settled content needs, with a generous
// deadline instead of a pause. False if no frame came in time.
bool waitForFrames(Gtk::Widget& widget, int frames = 2, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits until the widget's window draws nothing for `quiet` (its animations ended);
// false if it still animates at `timeout`.
bool waitUntilQuiet(Gtk::Widget& widget, std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs what is already due on the main context (idles, finished I/O) until nothing is
// pending, so a view's queued work is done before it is destroyed. Bounded by `timeout`.
void drainEvents(std::chrono::milliseconds timeout = std::chrono::seconds(2));

// Runs the main context for a fixed window of time in which nothing should happen: the
// pause is the observation itself (no frames, no second call), not a wait for a result.
void observeFor(std::chrono::milliseconds duration);

// Frame cycles of the widget's frame clock while the main context runs for `duration`: a
// window at rest has none.
int framesWithin(Gtk::Widget& widget, std::chrono::milliseconds duration);

// The first widget in the tree under `root` (itself included) with that name.
Gtk::Widget* findByName(Gtk::Widget& root, std::string_view name);
// What draws over something else under `root`: a shown child reaching out of its
// parent's allocation ("a [x,y wxh] out of b [...]"), and pairs of leaves (widgets with
// no shown child) whose allocations, in `root`'s coordinates and cut to what their
// ancestors show, overlap ("a [...] over b [...]"). Widgets are named by CSS name, widget
// name and text. Empty when nothing does.
std::vector<std::string> overlappingLeaves(Gtk::Widget& root);

// The first row of a menu under `root` whose text, mnemonic marks left out, is `text`;
// with `mappedOnly`, only a row on screen.
GtkWidget* findMenuRow(GtkWidget* root, std::string_view text, bool mappedOnly = false);
// The first toplevel window with that name, or holding a widget of that name. Plain
// GTK: no gtkmm wrapper is made for windows built through the C API (dialogs).
GtkWindow* findWindow(std::string_view name);

// Activates "app.<name>" / "win.<name>" (or any prefix the widget's groups know).
bool activateAction(Gtk::Widget& widget, const std::string& detailedName);

// An X server of the test's own (Xvfb), made the display of this process: key
// presses go to the focused window of a display, and test programs running beside
// each other share the session's display. Create it before GTK opens a display.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    // A server of its own, or the display GTK already had.
    bool started() const { return pid_ != 0; }

private:
    int pid_ = 0;
};

// A D-Bus session bus of the test program's own (dbus-daemon), made the session bus of
// this process: a name the program owns (a stand-in settings portal, the application id)
// is not seen by the test programs running beside it on the shared session bus. Create it
// before GLib first connects to the session bus; GLib keeps that connection for the
// process, so it ends with the program.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    bool started() const { return pid_ > 0; }

private:
    int pid_ = 0;
};

// For a program whose tests own session-bus names: registered as
//   ::testing::AddGlobalTestEnvironment(new test::ui::SessionBusEnvironment);
// it starts the program's own bus before the first test.
class SessionBusEnvironment : public ::testing::Environment {
public:
    void SetUp() override;

private:
    std::unique_ptr<PrivateSessionBus> bus_;
};

// Starts GTK, libadwaita and the program's styles on a display of the test program's
// own. A view test program registers one:
//   ::testing::AddGlobalTestEnvironment(new test::ui::DisplayEnvironment);
class DisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<PrivateDisplay> display_;
};

// Real key presses through the X server (xdotool under Xvfb): focuses the window,
// then types `keys` in xdotool's form ("ctrl+equal", "ctrl+minus"). The effects
// arrive while the main context is iterated, so follow with waitUntil.
bool pressKeys(Gtk::Window& window, const std::string& keys);
// Gives the window the keyboard focus through the X server, as a click would.
bool focusWindow(Gtk::Window& window);
// Brings the window above the others and gives it the keyboard, as a user's click on
// it would: a click meant for it then lands on it, not on a window left over it.
bool raiseWindow(Gtk::Window& window);
// The same for a window that has no C++ wrapper (a dialog GTK made).
bool pressKeys(GtkWindow* window, const std::string& keys);
// Resizes the window through the X server, as a tiling desktop or a user with xdotool
// can, also below the size the window asks for; waits for the window to see it.
bool resizeThroughServer(Gtk::Window& window, int width, int height);
// Moves the window on the screen through the X server (its top-left corner to x, y).
bool moveThroughServer(Gtk::Window& window, int x, int y);
// Where the X server shows `native` (a window, a popover): its rectangle on the screen,
// its shadow left out, and the monitor holding most of it (its geometry). None before
// it is mapped, or off X11.
struct ScreenPlace {
    GdkRectangle shown;
    GdkRectangle monitor;
    bool onMonitor() const {
        return shown.x >= monitor.x && shown.y >= monitor.y && shown.x + shown.width <= monitor.x + monitor.width &&
               shown.y + shown.height <= monitor.y + monitor.height;
    }
};
std::optional<ScreenPlace> screenPlace(Gtk::Widget& native);

// Types `text` as key presses (xdotool type): one key per character, Return for "\n".
bool typeText(Gtk::Window& window, const std::string& text);
bool typeText(GtkWindow* window, const std::string& text);

// Real wheel steps through the X server at a point of the widget: X button 4 up, 5
// down, 6 left, 7 right, `steps` times. Runs in the background like a drag.
bool scrollWithPointer(Gtk::Widget& widget, double x, double y, int button, int steps);

// A real pointer drag through the X server (xdotool under Xvfb), from a point of
// `from` to a point of `to` (widget coordinates; negative counts from the far edge).
// Each step is taken in by the program before the next; the drop's effect may still
// come later: iterate the main context (waitUntil) for it.
bool dragWithPointer(Gtk::Widget& from, double fromX, double fromY, Gtk::Widget& to, double toX, double toY);
// Moves the real pointer over a point of the widget, in the background.
bool movePointerTo(Gtk::Widget& widget, double x, double y);
// Moves the real pointer to the screen's far corner, off the windows a test opens, and
// waits until the program took the move in.
bool movePointerAway();
// A real click through the X server at a point of the widget, in the background;
// `button` 3 is a right click.
bool clickWithPointer(Gtk::Widget& widget, double x, double y, int button = 1);

// A real press through the X server at a point of the widget that stays down until
// releasePointer: a long press is a press, a wait for its effect, then the release.
bool pressWithPointer(Gtk::Widget& widget, double x, double y, int button = 1);
bool releasePointer(int button = 1);

// $NALVO_SCREENSHOT_DIR, else the build's screenshots folder.
std::filesystem::path screenshotDirectory();
// Renders the widget (once it is laid out) into <screenshot dir>/<name>.png and returns
// the path; empty when it never became drawable.
// Name it after what it shows ("main-window-signed-in").
std::filesystem::path saveScreenshot(Gtk::Widget& widget, const std::string& name);

// The colour the widget draws at (x, y) in its own coordinates (opaque when the
// widget is), rendered by its window's renderer; none before it is laid out.
std::optional<GdkRGBA> pixelAt(Gtk::Widget& widget, int x, int y);
// Whether two colours differ by at most `tolerance` (0..1) in every channel.
bool sameColor(const GdkRGBA& a, const GdkRGBA& b, double tolerance = 0.02);

// The whole widget rendered once by its window's renderer, for reading many pixels.
struct RenderedPixels {
    int width = 0, height = 0;
    std::vector<GdkRGBA> pixels;  // row by row, not premultiplied
    const GdkRGBA& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // The colour that stands out most from `background` inside the rectangle: the ink of
    // text drawn there.
    GdkRGBA mostDifferentFrom(const GdkRGBA& background, int x, int y, int w, int h) const;
};
// None before the widget is laid out.
std::optional<RenderedPixels> renderPixels(Gtk::Widget& widget);

// The size in points of the font the label's first line is set in, its attributes
// applied; none before it has text.
std::optional<double> shownFontSize(Gtk::Widget& label);
// The desktop's font size in points (its "gtk-font-name").
double desktopFontSize();
// The zoom level of the first web view inside `root`, none without one.
std::optional<double> webViewZoom(Gtk::Widget& root);

// Runs the application's main loop with the command-line `arguments` (after the
// program name) and starts `body` on the first idle turn, after the application
// handled its activation or opened files; the body ends the loop with quit(). A
// watchdog quits after `limit` so a broken start fails instead of hanging.
int runApplication(const Glib::RefPtr<Gtk::Application>& application, const std::function<void()>& body,
                   std::vector<std::string> arguments = {}, std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace nalvo::test::ui
