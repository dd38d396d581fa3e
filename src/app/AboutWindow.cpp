/*
 * Builds the libadwaita About window from fixed texts, the current version line and the maker's
 * credit, and returns it as a gtkmm window paired with the function that deletes it, which its
 * holder must use to end the window.
 */
#include "app/AboutWindow.h"

#include "viewrules/app/AboutText.h"

#include <adwaita.h>

namespace nalvo::app {

WindowRegistry::Made makeAboutWindow() {
    GtkWidget* about = adw_about_window_new();
    AdwAboutWindow* window = ADW_ABOUT_WINDOW(about);
    adw_about_window_set_application_name(window, "Nalvo");
    adw_about_window_set_application_icon(window, "com.orvendalim.Nalvo");
    adw_about_window_set_version(window, currentVersionLine().c_str());
    adw_about_window_set_developer_name(window, kMakerCredit);
    adw_about_window_set_website(window, kMakerWebsite);
    gtk_window_set_title(GTK_WINDOW(about), "About Nalvo");
    gtk_widget_set_name(about, "about-window");
    // The gtkmm wrapper holds the window; deleting it destroys the window too.
    return {Glib::wrap(GTK_WINDOW(about)), [](Gtk::Window* w) { delete w; }};
}

}  // namespace nalvo::app
