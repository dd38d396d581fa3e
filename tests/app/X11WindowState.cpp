/*
 * Reads window state and stacking order straight from the X server, and answers state requests on
 * a display without a window manager. The two free functions use GDK's own connection and sync it
 * before they ask. WindowStateAnswerer listens on a second connection and polls it from the GLib
 * main loop, so requests are answered only while that loop runs. The two sides meet in the
 * _NET_WM_STATE property: what answerPending writes there is what x11WindowStates reads back.
 */
#include "app/X11WindowState.h"

// Xlib's macros stay inside this file.
#include <gdk/x11/gdkx.h>
#include <X11/Xatom.h>

#include <algorithm>

namespace nalvo::app::testing {

std::vector<std::string> x11WindowStates(Gtk::Window& window) {
    std::vector<std::string> states;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return states;
    GdkDisplay* gdkDisplay = gdk_surface_get_display(surface);
    Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
    // Sends what GDK has queued and waits until the server has processed it, so the read below
    // sees the effect of earlier calls.
    XSync(display, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom property = gdk_x11_get_xatom_by_name_for_display(gdkDisplay, "_NET_WM_STATE");
    // The length counts 32-bit units, so at most 64 atoms are read. The False leaves the property
    // in place.
    if (XGetWindowProperty(display, gdk_x11_surface_get_xid(surface), property, 0, 64, False, XA_ATOM, &type, &format,
                           &count, &remaining, &data) != Success)
        return states;
    // A window without the property still gives Success, but with no type and format 0, so the
    // list stays empty.
    if (data && type == XA_ATOM && format == 32) {
        // Xlib hands over format 32 data as an array of C longs, even where a long has 64 bits,
        // which is why the cast to Atom is right.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            states.emplace_back(gdk_x11_get_xatom_name_for_display(gdkDisplay, atoms[i]));
    }
    if (data) XFree(data);
    return states;
}

bool x11StackedAbove(Gtk::Window& upper, Gtk::Window& lower) {
    GdkSurface* upperSurface = gtk_native_get_surface(GTK_NATIVE(upper.gobj()));
    GdkSurface* lowerSurface = gtk_native_get_surface(GTK_NATIVE(lower.gobj()));
    if (!upperSurface || !lowerSurface || !GDK_IS_X11_SURFACE(upperSurface) || !GDK_IS_X11_SURFACE(lowerSurface))
        return false;
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(upperSurface));
    XSync(display, False);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are listed. A window that is not among them keeps the index
    // -1 below, and the answer is then false. With the children {a, lower, b, upper} the indexes
    // are 1 and 3, so upper is above.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
    // Bottom to top.
    const ::Window upperID = gdk_x11_surface_get_xid(upperSurface), lowerID = gdk_x11_surface_get_xid(lowerSurface);
    int upperAt = -1, lowerAt = -1;
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == upperID) upperAt = static_cast<int>(i);
        if (children[i] == lowerID) lowerAt = static_cast<int>(i);
    }
    if (children) XFree(children);
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

// Each early return leaves connection_ null and no timer running, which is what started() reports.
WindowStateAnswerer::WindowStateAnswerer(Gtk::Window& anyWindowOnTheDisplay) {
    GdkDisplay* gdkDisplay = gtk_widget_get_display(GTK_WIDGET(anyWindowOnTheDisplay.gobj()));
    if (!GDK_IS_X11_DISPLAY(gdkDisplay)) return;
    // Events are selected per connection, so a separate one keeps these out of GDK's queue and
    // leaves GDK's own selection on the root window untouched.
    Display* display = XOpenDisplay(DisplayString(gdk_x11_display_get_xdisplay(gdkDisplay)));
    if (!display) return;
    connection_ = display;
    // Requests to the window manager are sent to the root window for substructure listeners.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // The selection is in force on the server before the constructor returns, so a request made
    // right afterwards is not missed.
    XSync(display, False);
    // The timer holds a bare pointer to this object, so the object must stay at its address until
    // the destructor removes the source.
    source_ = g_timeout_add(
        20,
        +[](gpointer self) -> gboolean {
            static_cast<WindowStateAnswerer*>(self)->answerPending();
            return G_SOURCE_CONTINUE;
        },
        this);
}

WindowStateAnswerer::~WindowStateAnswerer() {
    // The timer goes first, so that no callback can run on a closed connection.
    if (source_) g_source_remove(source_);
    if (connection_) XCloseDisplay(static_cast<Display*>(connection_));
}

void WindowStateAnswerer::answerPending() {
    auto* display = static_cast<Display*>(connection_);
    const Atom stateAtom = XInternAtom(display, "_NET_WM_STATE", False);
    // XNextEvent blocks on an empty queue, so it is called only while events are pending;
    // otherwise the main loop would stall.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // The mask also brings in windows being created, mapped or moved, and these are skipped.
        if (event.type != ClientMessage || event.xclient.message_type != stateAtom || event.xclient.format != 32)
            continue;
        const ::Window window = event.xclient.window;
        // The present states are read first because a request names only what changes. A window
        // without the property starts from an empty list.
        std::vector<Atom> states;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, stateAtom, 0, 64, False, XA_ATOM, &type, &format, &count, &remaining,
                               &data) == Success &&
            data && type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            states.assign(atoms, atoms + count);
        }
        if (data) XFree(data);
        // 0 remove, 1 add, 2 toggle; one or two states.
        const long action = event.xclient.data.l[0];
        // With the states {A, B}, a toggle of B and C removes B and adds C, leaving {A, C}. Adding
        // a state that is already there changes nothing, so no duplicates arise.
        for (const long changed : {event.xclient.data.l[1], event.xclient.data.l[2]}) {
            if (changed == 0) continue;
            const auto found = std::find(states.begin(), states.end(), static_cast<Atom>(changed));
            const bool has = found != states.end();
            if ((action == 0 || action == 2) && has) states.erase(found);
            else if ((action == 1 || action == 2) && !has) states.push_back(static_cast<Atom>(changed));
        }
        // The whole list is replaced, even when it is now empty. Format 32 expects an array of
        // longs, which the Atom vector is.
        XChangeProperty(display, window, stateAtom, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
        XFlush(display);
    }
}

}  // namespace nalvo::app::testing
