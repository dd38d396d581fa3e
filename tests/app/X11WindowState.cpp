#include "app/X11WindowState.h"

// Xlib's macros stay inside this file.
#include <gdk/x11/gdkx.h>
#include <X11/Xatom.h>

namespace nalvo::app::testing {

std::vector<std::string> x11WindowStates(Gtk::Window& window) {
    std::vector<std::string> states;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return states;
    GdkDisplay* gdkDisplay = gdk_surface_get_display(surface);
    Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
    XSync(display, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom property = gdk_x11_get_xatom_by_name_for_display(gdkDisplay, "_NET_WM_STATE");
    if (XGetWindowProperty(display, gdk_x11_surface_get_xid(surface), property, 0, 64, False, XA_ATOM, &type, &format,
                           &count, &remaining, &data) != Success)
        return states;
    if (data && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            states.emplace_back(gdk_x11_get_xatom_name_for_display(gdkDisplay, atoms[i]));
    }
    if (data) XFree(data);
    return states;
}

}  // namespace nalvo::app::testing
