#include "app/Styles.h"

#include <adwaita.h>
#include <gtk/gtk.h>

extern "C" void nalvo_register_resource(void);

namespace nalvo::app {

namespace {

void followDark(AdwStyleManager* manager, GParamSpec*, gpointer provider) {
    GdkDisplay* display = gdk_display_get_default();
    auto* dark = GTK_STYLE_PROVIDER(provider);
    gtk_style_context_remove_provider_for_display(display, dark);
    if (adw_style_manager_get_dark(manager))
        gtk_style_context_add_provider_for_display(display, dark, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

}  // namespace

void installStyles() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    nalvo_register_resource();
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    GtkCssProvider* light = gtk_css_provider_new();
    gtk_css_provider_load_from_resource(light, "/com/orvendalim/Nalvo/style.css");
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(light), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    GtkCssProvider* dark = gtk_css_provider_new();
    gtk_css_provider_load_from_resource(dark, "/com/orvendalim/Nalvo/style-dark.css");
    AdwStyleManager* manager = adw_style_manager_get_default();
    g_signal_connect(manager, "notify::dark", G_CALLBACK(followDark), dark);
    followDark(manager, nullptr, dark);
    // Our icons, also when the application's own resource path is not in use.
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(display), "/com/orvendalim/Nalvo/icons");
}

}  // namespace nalvo::app
