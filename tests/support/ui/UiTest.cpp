/*
 * Drives GTK windows as a user would and reads back what they show. Input goes through xdotool to
 * an X server, usually one started for the test program, while the waiting helpers run the default
 * main context so that the widgets can react. Results come from the widget tree, from rendered
 * pixels or from the X server. Keys and pointer steps need a window that already has an X11
 * surface. The private display and bus pass on their addresses through environment variables, so
 * they have to be set up before GTK or GIO connects.
 */
#include "support/ui/UiTest.h"

#include "app/AdwaitaApplication.h"
#include "support/Bounds.h"

#include <adwaita.h>
#include <gtkmm/init.h>

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/widgetpaintable.h>

#include <gtest/gtest.h>

// After gtest: X11 defines None and Bool.
#include <gdk/x11/gdkx.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace nalvo::test::ui {

// Runs the default main context until the predicate holds or the stretched timeout passes, and
// returns the predicate's last value. The predicate is tried once before any iteration, so a
// condition that already holds returns without dispatching anything. It runs on this thread
// between dispatches and may therefore touch widgets.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + test::bound(timeout);
    GMainContext* context = g_main_context_default();
    // A wake-up source so a blocking iteration never sleeps past the deadline.
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = predicate();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(context, TRUE);
        held = predicate();
    }
    // Left in place, the 10 ms source would go on waking the context after the wait.
    g_source_remove(tick);
    return held;
}

// Counts the after-paint signals of the widget's frame clock. A widget that is not realized has no
// clock yet, so one is awaited first; that wait and the counting each get the full timeout, and
// the call can last about twice as long.
bool waitForFrames(Gtk::Widget& widget, int frames, std::chrono::milliseconds timeout) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget.gobj());
    if (!clock) {
        if (!waitUntil([&] { return gtk_widget_get_frame_clock(widget.gobj()) != nullptr; }, timeout)) return false;
        clock = gtk_widget_get_frame_clock(widget.gobj());
    }
    int painted = 0;
    const gulong handler = g_signal_connect_swapped(
        clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &painted);
    // A window with nothing new to show paints no frame by itself. With frames = 2, this request
    // brings painted to 1, the predicate then queues another draw, and the second frame ends the
    // wait.
    widget.queue_draw();
    const bool done = waitUntil(
        [&] {
            // Each frame asks for the next, so a window at rest still reaches the count.
            if (painted > 0 && painted < frames) widget.queue_draw();
            return painted >= frames;
        },
        timeout);
    // The handler writes to painted on this stack frame, so it has to go before the function
    // returns.
    g_signal_handler_disconnect(clock, handler);
    return done;
}

// Watches one stretch of length quiet after another until one passes without a painted frame. The
// deadline is checked only between stretches, so the call can overrun it by one. A widget without
// a frame clock counts as quiet, because framesWithin gives 0 for it.
bool waitUntilQuiet(Gtk::Widget& widget, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + test::bound(timeout);
    while (std::chrono::steady_clock::now() < deadline)
        if (framesWithin(widget, quiet) == 0) return true;
    return false;
}

// Dispatches what is ready now and never blocks. The deadline ends the loop when sources keep
// becoming ready, as an idle handler that returns true does.
void drainEvents(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    GMainContext* context = g_main_context_default();
    while (g_main_context_pending(context) && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(context, FALSE);
}

// Runs the main context for the whole duration, with no condition that ends it early, which suits
// checking that something does not happen. The duration is not stretched by test::bound as the
// timeout of waitUntil is.
void observeFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    GMainContext* context = g_main_context_default();
    // A wake-up source so the last iteration never sleeps past the window's end.
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (std::chrono::steady_clock::now() < end) g_main_context_iteration(context, TRUE);
    g_source_remove(tick);
}

// Only listens to the clock and asks for no draw, so the count shows frames that were wanted
// anyway, by an animation for example. The clock is shared by the whole window: a frame caused by
// another widget in it counts too.
int framesWithin(Gtk::Widget& widget, std::chrono::milliseconds duration) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget.gobj());
    if (!clock) return 0;
    int frames = 0;
    const gulong handler = g_signal_connect_swapped(
        clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &frames);
    observeFor(duration);
    g_signal_handler_disconnect(clock, handler);
    return frames;
}

// Matches any widget that has a "text" property, whatever its type. Underscores mark mnemonics and
// are dropped before comparing, so "_Open" is found as "Open" and the text passed in must have
// none. Children are pushed in order and popped from the end, so among equal rows under one parent
// the last one is returned.
GtkWidget* findMenuRow(GtkWidget* root, std::string_view text, bool mappedOnly) {
    std::vector<GtkWidget*> pending{root};
    while (!pending.empty()) {
        GtkWidget* widget = pending.back();
        pending.pop_back();
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(widget), "text")) {
            gchar* label = nullptr;
            g_object_get(widget, "text", &label, nullptr);
            std::string shown = label ? label : "";
            // g_object_get handed over a copy of the string, which is ours to free.
            g_free(label);
            std::erase(shown, '_');
            if (shown == text && (!mappedOnly || gtk_widget_get_mapped(widget))) return widget;
        }
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
            pending.push_back(child);
    }
    return nullptr;
}

// Goes depth first in child order, root included, and returns the first match. GTK reports the
// type name for a widget that was given no name, so a type name can match as well.
Gtk::Widget* findByName(Gtk::Widget& root, std::string_view name) {
    if (root.get_name().raw() == name) return &root;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = findByName(*child, name)) return found;
    return nullptr;
}

namespace {

// A widget without shown children, with the part of it that its ancestors leave visible, in root
// coordinates.
struct Leaf {
    GtkWidget* widget;
    graphene_rect_t bounds;
};

// Gives text such as: label#title "Hello" [10,20 80x16]. The name is left out when it equals the
// type name, which is what GTK reports for an unnamed widget.
std::string describe(GtkWidget* widget, const graphene_rect_t& r) {
    std::string text = gtk_widget_get_css_name(widget);
    const char* name = gtk_widget_get_name(widget);
    if (name && *name && std::string_view(name) != G_OBJECT_TYPE_NAME(widget)) text += std::string("#") + name;
    if (GTK_IS_LABEL(widget)) text += std::string(" \"") + gtk_label_get_text(GTK_LABEL(widget)) + "\"";
    char where[96];
    std::snprintf(where, sizeof where, " [%.0f,%.0f %.0fx%.0f]", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return text + where;
}

// `clip` is what the ancestors leave visible, in root coordinates. A shown child that
// reaches out of its parent is noted in `faults`.
void collectLeaves(GtkWidget* root, GtkWidget* widget, graphene_rect_t clip, std::vector<Leaf>& leaves,
                   std::vector<std::string>& faults) {
    // A native, such as a popover, has a surface of its own and may lie over the content, so it is
    // left out together with its subtree, as hidden widgets are.
    if (!gtk_widget_get_visible(widget) || !gtk_widget_get_child_visible(widget) || GTK_IS_NATIVE(widget)) return;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget, root, &bounds)) return;
    graphene_rect_t shown;
    // Nothing of the widget is left inside the clip, as with a row scrolled out of its viewport,
    // and its subtree is skipped with it.
    if (!graphene_rect_intersection(&bounds, &clip, &shown)) return;
    // Children may draw outside a widget unless it hides its overflow, so only then does the clip
    // narrow. The clip is passed by value, which leaves the widget's siblings unaffected.
    if (gtk_widget_get_overflow(widget) == GTK_OVERFLOW_HIDDEN) clip = shown;
    bool hasShownChild = false;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (!gtk_widget_get_visible(child) || GTK_IS_NATIVE(child)) continue;
        // Set before the child is examined further: a container whose children turn out clipped
        // away or not child-visible, like the inactive pages of a stack, is still not a leaf.
        hasShownChild = true;
        // The child is held against its parent's unclipped bounds. In a parent that spans 0 to
        // 100, a right edge at 100.6 passes and one at 102 is a fault.
        graphene_rect_t inner;
        // Rounding may let a child pass its parent's edge by a fraction of a pixel.
        if (gtk_widget_get_child_visible(child) && gtk_widget_compute_bounds(child, root, &inner) &&
            inner.size.width >= 1 && inner.size.height >= 1 &&
            (inner.origin.x < bounds.origin.x - 1 || inner.origin.y < bounds.origin.y - 1 ||
             inner.origin.x + inner.size.width > bounds.origin.x + bounds.size.width + 1 ||
             inner.origin.y + inner.size.height > bounds.origin.y + bounds.size.height + 1))
            faults.push_back(describe(child, inner) + " out of " + describe(widget, bounds));
        collectLeaves(root, child, clip, leaves, faults);
    }
    if (!hasShownChild && shown.size.width >= 1 && shown.size.height >= 1) leaves.push_back({widget, shown});
}

}  // namespace

// Returns one message for each fault, first the children that reach out of their parents, then the
// pairs of leaves that cover each other. Only leaves are compared, so a child lying inside its
// parent is no overlap, but a widget placed over another on purpose is reported too. The pairs
// grow with the square of the number of leaves.
std::vector<std::string> overlappingLeaves(Gtk::Widget& root) {
    std::vector<Leaf> leaves;
    std::vector<std::string> faults;
    // Reaches a million pixels each way from the origin, so the root starts out practically
    // unclipped.
    const graphene_rect_t everything = GRAPHENE_RECT_INIT(-1e6f, -1e6f, 2e6f, 2e6f);
    collectLeaves(root.gobj(), root.gobj(), everything, leaves, faults);
    for (std::size_t i = 0; i < leaves.size(); ++i)
        for (std::size_t j = i + 1; j < leaves.size(); ++j) {
            // Leaves at [0,0 100x20] and [95,0 50x20] share 5x20 and are reported; if the second
            // began at 99.5, the shared half pixel would pass.
            graphene_rect_t common;
            // Rounding may let neighbours share a fraction of a pixel.
            if (graphene_rect_intersection(&leaves[i].bounds, &leaves[j].bounds, &common) &&
                common.size.width >= 1 && common.size.height >= 1)
                faults.push_back(describe(leaves[i].widget, leaves[i].bounds) + " over " +
                                 describe(leaves[j].widget, leaves[j].bounds));
        }
    return faults;
}

namespace {
// Does the search of findByName on plain GTK pointers and tells only whether there is a match.
bool holdsName(GtkWidget* widget, std::string_view name) {
    if (name == gtk_widget_get_name(widget)) return true;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (holdsName(child, name)) return true;
    return false;
}
}  // namespace

// A window matches when it or a widget inside it has the name, so a dialog can be found through
// its content. The pointer is borrowed: it lasts only as long as GTK keeps the window.
GtkWindow* findWindow(std::string_view name) {
    GListModel* toplevels = gtk_window_get_toplevels();
    const guint count = g_list_model_get_n_items(toplevels);
    GtkWindow* found = nullptr;
    for (guint i = 0; i < count && !found; ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (holdsName(GTK_WIDGET(window), name)) found = window;
        // The list model hands out a reference with each item. It is dropped for the match as
        // well, since GTK holds its own reference to a toplevel until the window is destroyed.
        g_object_unref(window);
    }
    return found;
}

// GTK looks for the action on the widget and then up through its ancestors, so the result depends
// on where in the tree the call starts; false when no such action is found.
bool activateAction(Gtk::Widget& widget, const std::string& detailedName) {
    return widget.activate_action(detailedName);
}

void DisplayEnvironment::SetUp() {
    // Key presses go to this process's own X server.
    display_ = std::make_unique<PrivateDisplay>();
    // Stays after the display, so that whatever opens one from here on finds DISPLAY set.
    app::AdwaitaApplication::startStandalone();
}

void DisplayEnvironment::TearDown() { display_.reset(); }

namespace {

// Starts a server of the test program's own that writes one line (its display number, its
// address) once it accepts connections; the line, empty when it did not start.
std::string startServer(const gchar* const* argv, int& pid) {
    gint out = -1;
    GPid started = 0;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                  nullptr, &started, nullptr, &out, nullptr, &error)) {
        ADD_FAILURE() << argv[0] << " did not start: " << (error ? error->message : "");
        if (error) g_error_free(error);
        return {};
    }
    // Stored before the line is read, so a server that started but said nothing is still stopped
    // by its owner's destructor.
    pid = started;
    std::string line;
    // The read blocks until the line is complete, which is how the caller knows that the server
    // accepts connections. A server that dies closes the pipe and ends the loop too.
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out);
    if (line.empty()) ADD_FAILURE() << argv[0] << " said nothing";
    return line;
}

void stopServer(int pid) {
    // 0 means that nothing was started and -1 that an existing display was kept. The check matters
    // because kill() takes 0 as the whole process group and -1 as every process it may signal.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace

PrivateDisplay::PrivateDisplay() {
    // GTK already talks to a display (several tests in one process): keep it, so the
    // key presses reach the windows; each test under ctest has a process of its own.
    if (gdk_display_get_default()) {
        // Tells stopServer that there is no server of ours to end.
        pid_ = -1;
        return;
    }
    // With -displayfd 1 the server picks a free display number and writes it to its standard
    // output, so tests running side by side do not collide. A line "99" becomes DISPLAY=":99",
    // which xdotool inherits from this process.
    const gchar* argv[] = {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
    const auto number = startServer(argv, pid_);
    if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() { stopServer(pid_); }

PrivateSessionBus::PrivateSessionBus() {
    // --nofork keeps the daemon in the process that was spawned, so pid_ is the one to signal, and
    // --print-address=1 writes the address where startServer reads it.
    const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    const auto address = startServer(argv, pid_);
    // Has to be set before anything asks GIO for the session bus, because GIO reads the variable
    // when it connects and then shares that connection.
    if (!address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() { stopServer(pid_); }

// Left running to the end: the process's session connection closes with the daemon,
// and GLib ends a process whose session bus goes away.
void SessionBusEnvironment::SetUp() {
    // A repeated SetUp keeps the daemon that is already running.
    if (!bus_) bus_ = std::make_unique<PrivateSessionBus>();
}

namespace {

// Runs xdotool on the window: "windowfocus --sync <window>" then `more`.
bool xdotoolOnWindow(GtkWindow* window, const std::vector<std::string>& more) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    // A window that is not realized has no surface, and other backends have no window id to give
    // to xdotool.
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
    const auto xid = std::to_string(gdk_x11_surface_get_xid(surface));
    // Flush our pending requests so the server knows the window is mapped.
    gdk_display_sync(gdk_surface_get_display(surface));
    // xdotool carries out chained commands in order, so the steps in `more` run after the focus
    // has been set.
    std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", xid};
    argv.insert(argv.end(), more.begin(), more.end());
    std::vector<char*> raw;
    // The pointers lead into the strings of argv, which must not change from here until the spawn
    // has returned.
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    gint status = 0;
    GError* error = nullptr;
    // Blocks this thread until xdotool has ended, so the window handles none of the input before
    // the main context runs again. Callers that need the effect wait for it afterwards.
    const gboolean ran = g_spawn_sync(nullptr, raw.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                      nullptr, &status, &error);
    if (error) g_error_free(error);
    // True says that xdotool ran and exited with 0, not that the window has reacted.
    return ran && g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

bool pressKeys(Gtk::Window& window, const std::string& keys) { return pressKeys(window.gobj(), keys); }

// Has the X server change the size instead of asking GTK, so the window meets it as a resize from
// outside. It then waits for the surface to take the new width and for frames after that, so the
// new layout has been painted when it returns true.
bool resizeThroughServer(Gtk::Window& window, int width, int height) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
    const auto xid = std::to_string(gdk_x11_surface_get_xid(surface));
    if (!xdotoolOnWindow(window.gobj(), {"windowsize", xid, std::to_string(width), std::to_string(height)})) return false;
    return waitUntil([&] { return gdk_surface_get_width(surface) == width; }) && waitForFrames(window);
}

// GTK 4 has no call that places a window, so the X server does it. With --sync xdotool waits for
// the move itself, but GTK learns of it only when the main context runs.
bool moveThroughServer(Gtk::Window& window, int x, int y) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
    const auto xid = std::to_string(gdk_x11_surface_get_xid(surface));
    return xdotoolOnWindow(window.gobj(), {"windowmove", "--sync", xid, std::to_string(x), std::to_string(y)});
}

// Gives the area a window or popover shows, in root window pixels, and the geometry of its
// monitor, so a test can check that the one lies within the other. None when the widget is not a
// native or its surface is not mapped.
std::optional<ScreenPlace> screenPlace(Gtk::Widget& native) {
    if (!GTK_IS_NATIVE(native.gobj())) return std::nullopt;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(native.gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface) || !gdk_surface_get_mapped(surface)) return std::nullopt;
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    const ::Window xid = gdk_x11_surface_get_xid(surface);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, xid, &attributes)) return std::nullopt;
    // Translating the surface's corner (0,0) gives its place on the root even when a window
    // manager has put the window inside a frame, where the x and y of the attributes would be
    // relative to that frame.
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(display, xid, attributes.root, 0, 0, &rootX, &rootY, &child)) return std::nullopt;
    // The surface has room for the shadow around what it shows: its children are what shows.
    double offsetX = 0, offsetY = 0;
    // The transform tells where the widget's origin lies inside the surface. With rootX 100,
    // offsetX 12 and a child that starts at 0, shown.x becomes 112.
    gtk_native_get_surface_transform(GTK_NATIVE(native.gobj()), &offsetX, &offsetY);
    // The native's own size stands only when it has no visible child with bounds.
    graphene_rect_t drawn = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(native.get_width()),
                                               static_cast<float>(native.get_height()));
    bool first = true;
    for (GtkWidget* child = gtk_widget_get_first_child(native.gobj()); child; child = gtk_widget_get_next_sibling(child)) {
        graphene_rect_t bounds;
        if (!gtk_widget_get_visible(child) || !gtk_widget_compute_bounds(child, native.gobj(), &bounds)) continue;
        // The first child replaces the starting rectangle instead of joining it; a union with the
        // native's full size would hide how little the children cover.
        if (first) drawn = bounds;
        else graphene_rect_union(&drawn, &bounds, &drawn);
        first = false;
    }
    ScreenPlace place{};
    place.shown = GdkRectangle{rootX + static_cast<int>(offsetX + drawn.origin.x),
                               rootY + static_cast<int>(offsetY + drawn.origin.y), static_cast<int>(drawn.size.width),
                               static_cast<int>(drawn.size.height)};
    GdkMonitor* monitor = gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface);
    if (!monitor) return std::nullopt;
    gdk_monitor_get_geometry(monitor, &place.monitor);
    return place;
}

// The string is passed as a single argument, so it names one key or chord, such as "ctrl+s".
// --clearmodifiers lifts modifiers that are held down so they do not mix into it.
bool pressKeys(GtkWindow* window, const std::string& keys) {
    return xdotoolOnWindow(window, {"key", "--clearmodifiers", keys});
}

// With no further steps only the windowfocus command is left.
bool focusWindow(Gtk::Window& window) { return xdotoolOnWindow(window.gobj(), {}); }

bool raiseWindow(Gtk::Window& window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
    // The focus step comes first here as well, so the raised window also gets the keys.
    return xdotoolOnWindow(window.gobj(), {"windowraise", std::to_string(gdk_x11_surface_get_xid(surface))});
}

bool typeText(Gtk::Window& window, const std::string& text) { return typeText(window.gobj(), text); }

// Stops at the first step that fails, so after false a part of the text may already be typed.
bool typeText(GtkWindow* window, const std::string& text) {
    // xdotool types no line breaks: each one is a Return of its own.
    std::size_t start = 0;
    while (true) {
        // "a\nb" types a, presses Return and types b. "a\n" ends with an empty piece, which is not
        // typed. The -- before the text lets a line start with a dash.
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && !xdotoolOnWindow(window, {"type", "--clearmodifiers", "--delay", "15", "--", line}))
            return false;
        if (end == std::string::npos) return true;
        if (!xdotoolOnWindow(window, {"key", "--clearmodifiers", "Return"})) return false;
        start = end + 1;
    }
}

std::filesystem::path screenshotDirectory() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("NALVO_SCREENSHOT_DIR"); dir && *dir) return dir;
    return NALVO_DEFAULT_SCREENSHOT_DIR;
}

// Returns the path of the PNG, or an empty path when the widget did not become drawable, drew
// nothing in time or could not be saved. The widget is drawn anew by its window's renderer, so
// whatever covers it on the screen is not in the picture. An existing file of that name is
// replaced.
std::filesystem::path saveScreenshot(Gtk::Widget& widget, const std::string& name) {
    const auto dir = screenshotDirectory();
    std::filesystem::create_directories(dir);
    const auto path = dir / (name + ".png");
    // A loaded machine may not have laid the window out yet: wait for its first frame.
    const auto drawable = [&] {
        GtkNative* native = gtk_widget_get_native(widget.gobj());
        return widget.get_mapped() && widget.get_width() > 0 && widget.get_height() > 0 && native &&
               gtk_native_get_renderer(native);
    };
    // A widget whose layout is still pending draws nothing: try again after a frame.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    GskRenderNode* node = nullptr;
    int width = 0, height = 0;
    while (!node && std::chrono::steady_clock::now() < deadline) {
        // Asks only for the time left until the deadline, so repeated attempts share the ten
        // seconds instead of each starting afresh.
        if (!waitUntil(drawable, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())))
            return {};
        // Read anew on each attempt, since a pending layout may change the size; the render below
        // uses the size of the attempt that drew something.
        width = widget.get_width();
        height = widget.get_height();
        auto paintable = Gtk::WidgetPaintable::create(widget);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), GDK_SNAPSHOT(snapshot), width, height);
        node = gtk_snapshot_free_to_node(snapshot);
        if (!node) waitForFrames(widget, 1, std::chrono::seconds(1));
    }
    if (!node) return {};
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    // Fixes the picture to the widget's size, whatever area the node covers: a shadow that spills
    // over is cut off and empty margins stay.
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(native), node, &bounds);
    const bool saved = gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
    return saved ? path : std::filesystem::path{};
}

// Runs the application with body as idle work after start-up and returns the exit status. body
// runs inside the main loop, so the waiting helpers can be used in it. It has to bring the
// application to an end, by quitting or closing its windows; otherwise the watchdog records a
// failure and quits.
int runApplication(const Glib::RefPtr<Gtk::Application>& application, const std::function<void()>& body,
                   std::vector<std::string> arguments, std::chrono::seconds limit) {
    // Activation and opened files are handled right after start-up, before the loop
    // runs; the idle turn comes after both.
    auto started = application->signal_startup().connect(
        [&] { Glib::signal_idle().connect_once([&] { body(); }); }, /*after=*/true);
    // The limit grows with the machine's load, as every other wait's bound does.
    auto watchdog = Glib::signal_timeout().connect(
        [&] {
            // Records the failure without leaving the callback, so quit() still follows and run()
            // can return.
            ADD_FAILURE_AT(__FILE__, __LINE__);
            application->quit();
            return false;
        },
        static_cast<unsigned>(test::bound(limit).count()));
    // Takes the place of the program name. From the loop below on, argv points into these strings,
    // so the vector must stay unchanged until run() has returned.
    arguments.insert(arguments.begin(), "nalvo");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    // The closing null is not counted: two arguments from the caller make argc 3 and four pointers
    // in argv.
    argv.push_back(nullptr);
    const int status = application->run(static_cast<int>(arguments.size()), argv.data());
    // Both handlers refer to locals of this call and must not fire after it has returned.
    watchdog.disconnect();
    started.disconnect();
    return status;
}

}  // namespace nalvo::test::ui

namespace nalvo::test::ui {

namespace {

// The widget drawn by its window's renderer, the part in `viewport` (widget coordinates);
// null while it has no size or no window.
GdkTexture* renderWidget(Gtk::Widget& widget, const graphene_rect_t& viewport) {
    const int width = widget.get_width(), height = widget.get_height();
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    // Without a renderer there is nothing to draw with, which is the case before the window is
    // realized.
    if (width <= 0 || height <= 0 || !renderer) return nullptr;
    GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
    GtkSnapshot* snapshot = gtk_snapshot_new();
    // Records the widget at its full size; the viewport decides only which part becomes the
    // texture. Even a single pixel therefore costs a whole snapshot.
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    // A widget that draws nothing gives no node, which callers cannot tell from a widget without a
    // window.
    if (!node) return nullptr;
    // The caller owns the texture and has to unref it.
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    return texture;
}

// A downloaded pixel: premultiplied ARGB32 in native order, so B, G, R, A bytes.
GdkRGBA unpremultiplied(const guchar* bgra) {
    // Bytes 0, 0, 128, 128 are a half transparent red: alpha is 128/255 = 0.502, and red is 0.502
    // / 0.502 = 1. At alpha 0 the colour is lost, so the channels become 0 instead of being
    // divided by zero.
    const double alpha = bgra[3] / 255.0;
    const auto channel = [&](int at) { return static_cast<float>(alpha > 0 ? bgra[at] / 255.0 / alpha : 0.0); };
    return GdkRGBA{channel(2), channel(1), channel(0), static_cast<float>(alpha)};
}

}  // namespace

// The coordinates are the widget's own, and there is no pixel outside it. Each call draws the
// widget again, so for many pixels renderPixels costs less.
std::optional<GdkRGBA> pixelAt(Gtk::Widget& widget, int x, int y) {
    if (x < 0 || y < 0 || x >= widget.get_width() || y >= widget.get_height()) return std::nullopt;
    const graphene_rect_t viewport = GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y), 1, 1);
    GdkTexture* texture = renderWidget(widget, viewport);
    if (!texture) return std::nullopt;
    guchar bytes[4] = {};
    // The 1x1 viewport makes a texture of one pixel, so four bytes hold it and the row stride is 4
    // as well.
    gdk_texture_download(texture, bytes, 4);
    g_object_unref(texture);
    return unpremultiplied(bytes);
}

std::optional<RenderedPixels> renderPixels(Gtk::Widget& widget) {
    const graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(widget.get_width()), static_cast<float>(widget.get_height()));
    GdkTexture* texture = renderWidget(widget, viewport);
    if (!texture) return std::nullopt;
    // Taken from the texture and not from the widget, so the buffer matches what the download
    // writes.
    const int texWidth = gdk_texture_get_width(texture), texHeight = gdk_texture_get_height(texture);
    std::vector<guchar> bytes(static_cast<size_t>(texWidth) * texHeight * 4);
    gdk_texture_download(texture, bytes.data(), static_cast<gsize>(texWidth) * 4);
    g_object_unref(texture);
    RenderedPixels rendered{texWidth, texHeight, {}};
    rendered.pixels.reserve(static_cast<size_t>(texWidth) * texHeight);
    // The rows were downloaded without padding, so pixel (x, y) ends up at index y * width + x.
    for (size_t i = 0; i < bytes.size(); i += 4) rendered.pixels.push_back(unpremultiplied(&bytes[i]));
    return rendered;
}

// Finds the colour of text or an icon in an area: smoothed edge pixels lie between ink and
// background, so the farthest pixel is the most fully inked. The distance adds up the red, green
// and blue differences and leaves alpha out. The area is cut to the picture, and the background
// itself comes back when nothing of it is left.
GdkRGBA RenderedPixels::mostDifferentFrom(const GdkRGBA& background, int x, int y, int w, int h) const {
    GdkRGBA best = background;
    double bestDistance = -1;
    for (int row = std::max(y, 0); row < std::min(y + h, height); ++row) {
        for (int column = std::max(x, 0); column < std::min(x + w, width); ++column) {
            const GdkRGBA& pixel = at(column, row);
            const double distance = std::abs(pixel.red - background.red) + std::abs(pixel.green - background.green) +
                                    std::abs(pixel.blue - background.blue);
            // Strictly greater, so the first of several equally distant pixels, row by row, is
            // kept.
            if (distance > bestDistance) {
                bestDistance = distance;
                best = pixel;
            }
        }
    }
    return best;
}

// Each channel is compared by itself, alpha included. With a tolerance of 0.02, reds of 0.50 and
// 0.51 match, while 0.50 and 0.53 make the colours differ however close the other channels are.
bool sameColor(const GdkRGBA& a, const GdkRGBA& b, double tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

}  // namespace nalvo::test::ui

namespace nalvo::test::ui {

namespace {

// The point of `widget` in its X window's coordinates, and that window; none unshown.
std::optional<std::pair<std::string, std::pair<int, int>>> windowPoint(Gtk::Widget& widget, double x, double y) {
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
    // Negative coordinates count from the far edge: in a widget 200 wide, x = -10 means 190.
    if (x < 0) x += widget.get_width();
    if (y < 0) y += widget.get_height();
    graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t inNative{};
    if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native), &point, &inNative)) return std::nullopt;
    double offsetX = 0, offsetY = 0;
    // The X window has room for the shadow around the content, so the point needs this offset on
    // top of its place in the native widget.
    gtk_native_get_surface_transform(native, &offsetX, &offsetY);
    // xdotool is a separate client of the X server, so our pending requests have to be handled
    // before it aims at the window.
    gdk_display_sync(gdk_surface_get_display(surface));
    return std::pair{std::to_string(gdk_x11_surface_get_xid(surface)),
                     std::pair{static_cast<int>(inNative.x + offsetX), static_cast<int>(inNative.y + offsetY)}};
}

// Returns once the program has been started, so true does not mean that the pointer has moved. The
// caller runs the main context until the effect shows. GLib reaps the child itself, as no flag
// asks it to leave that to us.
bool spawnInBackground(std::vector<std::string> argv) {
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    GError* error = nullptr;
    const gboolean started = g_spawn_async(nullptr, raw.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                           &error);
    if (error) g_error_free(error);
    return started;
}

}  // namespace

// Runs one xdotool step and lets the program take in what it did before the next: a
// whole gesture sent at once reaches a busy program as one burst, and a drag then never
// starts or drops before its target has seen the pointer.
static bool pointerStep(std::vector<std::string> argv) {
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    // The flag leaves the child's exit to the watch below. Waiting through the main context lets
    // the program handle events while xdotool is still running, which the blocking spawn in
    // xdotoolOnWindow does not.
    if (!g_spawn_async(nullptr, raw.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                       &pid, &error)) {
        if (error) g_error_free(error);
        return false;
    }
    bool ended = false;
    g_child_watch_add(
        pid,
        [](GPid child, gint, gpointer ended) {
            g_spawn_close_pid(child);
            *static_cast<bool*>(ended) = true;
        },
        &ended);
    if (!waitUntil([&] { return ended; }, std::chrono::seconds(30))) return false;
    // The end of xdotool does not mean that GTK has received the events, so they get a moment to
    // arrive and to cause hover and layout changes.
    observeFor(std::chrono::milliseconds(150));
    drainEvents();
    // The exit status is not looked at: true says only that xdotool ended in time.
    return true;
}

bool dragWithPointer(Gtk::Widget& from, double fromX, double fromY, Gtk::Widget& to, double toX, double toY) {
    const auto start = windowPoint(from, fromX, fromY);
    const auto end = windowPoint(to, toX, toY);
    // The moves are given relative to one X window, so both ends must lie in the same one. A
    // target in a popover, which has a surface of its own, gives false.
    if (!start || !end || start->first != end->first) return false;
    const auto xid = start->first;
    const auto [x1, y1] = start->second;
    const auto [x2, y2] = end->second;
    // From (100,100) to (300,200) the pointer goes to 100,100, is pressed, and passes 108,108,
    // then 200,150, then 298,200 and 300,200 before the release. A step that fails ends the chain
    // and can leave the button down.
    const auto move = [&](int x, int y) {
        return pointerStep({"xdotool", "mousemove", "--window", xid, std::to_string(x), std::to_string(y)});
    };
    // Press and at once move past the drag threshold, as a hand does (held still, the
    // press would become a long press), then in steps hover over the target, release.
    return move(x1, y1) &&
           pointerStep({"xdotool", "mousedown", "1", "mousemove", "--window", xid, std::to_string(x1 + 8),
                        std::to_string(y1 + 8)}) &&
           move((x1 + x2) / 2, (y1 + y2) / 2) && move(x2 - 2, y2) && move(x2, y2) &&
           pointerStep({"xdotool", "mouseup", "1"});
}

// X reports the wheel as buttons: 4 is up, 5 is down, 6 and 7 are sideways. One background xdotool
// does it all, with a pause of 0.2 s so that the pointer has arrived before the first click. The
// scrolling shows only while the caller runs the main context.
bool scrollWithPointer(Gtk::Widget& widget, double x, double y, int button, int steps) {
    const auto point = windowPoint(widget, x, y);
    if (!point) return false;
    const auto& [xid, xy] = *point;
    return spawnInBackground({"xdotool", "mousemove", "--window", xid, std::to_string(xy.first),
                              std::to_string(xy.second), "sleep", "0.2", "click", "--repeat", std::to_string(steps),
                              "--delay", "15", std::to_string(button)});
}

// Does not wait for the pointer to arrive, unlike the click and press functions; the caller waits
// for the hover it expects.
bool movePointerTo(Gtk::Widget& widget, double x, double y) {
    const auto point = windowPoint(widget, x, y);
    if (!point) return false;
    const auto& [xid, xy] = *point;
    return spawnInBackground(
        {"xdotool", "mousemove", "--window", xid, std::to_string(xy.first), std::to_string(xy.second)});
}

bool movePointerAway() {
    GdkDisplay* display = gdk_display_get_default();
    GListModel* monitors = display ? gdk_display_get_monitors(display) : nullptr;
    GdkMonitor* monitor = monitors ? static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0)) : nullptr;
    if (!monitor) return false;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    g_object_unref(monitor);
    // Without --window the coordinates are the screen's. On a monitor of 1280x1024 at the origin
    // the pointer goes to (1279,1023), the last pixel, where it hovers over a widget only if a
    // window reaches that corner.
    return pointerStep({"xdotool", "mousemove", std::to_string(area.x + area.width - 1),
                        std::to_string(area.y + area.height - 1)});
}

bool clickWithPointer(Gtk::Widget& widget, double x, double y, int button) {
    const auto point = windowPoint(widget, x, y);
    if (!point) return false;
    const auto& [xid, xy] = *point;
    // The pointer arrives and is taken in (hover, layout) before the press, as a hand's would.
    return pointerStep({"xdotool", "mousemove", "--window", xid, std::to_string(xy.first), std::to_string(xy.second)}) &&
           pointerStep({"xdotool", "click", std::to_string(button)});
}

// Leaves the button held, so that a long press or a pressed look can be observed. releasePointer
// with the same button has to follow, or later pointer steps start with it still down.
bool pressWithPointer(Gtk::Widget& widget, double x, double y, int button) {
    const auto point = windowPoint(widget, x, y);
    if (!point) return false;
    const auto& [xid, xy] = *point;
    return pointerStep({"xdotool", "mousemove", "--window", xid, std::to_string(xy.first), std::to_string(xy.second)}) &&
           pointerStep({"xdotool", "mousedown", std::to_string(button)});
}

// Releases wherever the pointer is by then, which need not be where it was pressed.
bool releasePointer(int button) { return pointerStep({"xdotool", "mouseup", std::to_string(button)}); }

// Asks Pango for the font it chose for the text, so styles applied to the label are included. None
// for other widgets and for a label whose first line has no text.
std::optional<double> shownFontSize(Gtk::Widget& label) {
    if (!GTK_IS_LABEL(label.gobj())) return std::nullopt;
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label.gobj()));
    PangoLayoutLine* line = layout ? pango_layout_get_line_readonly(layout, 0) : nullptr;
    if (!line || !line->runs) return std::nullopt;
    // Only the first run of the first line is read; markup that changes the size later in the
    // label does not show.
    auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
    if (!run->item || !run->item->analysis.font) return std::nullopt;
    PangoFontDescription* description = pango_font_describe(run->item->analysis.font);
    // Pango counts sizes in units of 1/PANGO_SCALE, which is 1024: 11264 becomes 11.
    const double size = double(pango_font_description_get_size(description)) / PANGO_SCALE;
    pango_font_description_free(description);
    return size;
}

// Takes the size out of the gtk-font-name setting, so "Sans 11" gives 11. GTK must have a default
// display by then, since the settings belong to it.
double desktopFontSize() {
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
    PangoFontDescription* description = pango_font_description_from_string(name ? name : "");
    const double size = double(pango_font_description_get_size(description)) / PANGO_SCALE;
    pango_font_description_free(description);
    g_free(name);
    return size;
}

std::optional<double> webViewZoom(Gtk::Widget& root) {
    // By type name: the web layer may be a module this program does not link.
    if (std::string_view(G_OBJECT_TYPE_NAME(root.gobj())) == "WebKitWebView") {
        double zoom = 0;
        // g_object_get writes through the pointer without checking its type, so the variable has
        // to be a double, as the property is.
        g_object_get(root.gobj(), "zoom-level", &zoom, nullptr);
        return zoom;
    }
    // Depth first, so the first web view in child order decides. The type name is compared
    // exactly, so a subclass under another name is not taken for one, though its children are
    // still searched.
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto zoom = webViewZoom(*child)) return zoom;
    return std::nullopt;
}

}  // namespace nalvo::test::ui
