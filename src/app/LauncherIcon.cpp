#include "app/LauncherIcon.h"

// Xlib's macros stay inside this file.
#include <gdk/x11/gdkx.h>

namespace nalvo::app {

void setSkipsTaskbar(Gtk::Window& window, bool skips) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (surface && GDK_IS_X11_SURFACE(surface)) gdk_x11_surface_set_skip_taskbar_hint(surface, skips);
}

}  // namespace nalvo::app
