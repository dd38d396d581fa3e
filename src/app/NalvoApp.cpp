#include "app/NalvoApp.h"

#include "app/core/AppConfig.h"

#include <adwaita.h>
#include <glibmm/miscutils.h>

namespace nalvo::app {

Glib::RefPtr<NalvoApp> NalvoApp::create(Gio::Application::Flags flags) {
    return Glib::make_refptr_for_instance<NalvoApp>(new NalvoApp(flags));
}

NalvoApp::NalvoApp(Gio::Application::Flags flags) : Gtk::Application(kApplicationID, flags) {
    Glib::set_application_name("Nalvo");
}

void NalvoApp::on_startup() {
    Gtk::Application::on_startup();
    adw_init();

    add_action("quit", [this] { quit(); });
    set_accel_for_action("app.quit", "<Control>q");
    set_accel_for_action("window.close", "<Control>w");
}

void NalvoApp::on_activate() { ensureMainWindow().present(); }

void NalvoApp::on_open(const type_vec_files&, const Glib::ustring&) {
    // mailto: links arrive here; until compose exists they just bring the window up.
    ensureMainWindow().present();
}

Gtk::ApplicationWindow& NalvoApp::ensureMainWindow() {
    if (!mainWindow_) {
        mainWindow_ = std::make_unique<Gtk::ApplicationWindow>();
        mainWindow_->set_title("Nalvo");
        mainWindow_->set_default_size(960, 640);
        mainWindow_->set_child(*Gtk::manage(buildWelcome()));
        add_window(*mainWindow_);
        mainWindow_->signal_hide().connect([this] {
            // The main window closing ends the program.
            if (mainWindow_) remove_window(*mainWindow_);
        });
    }
    return *mainWindow_;
}

Gtk::Widget* NalvoApp::buildWelcome() {
    // Without a Google client nothing can sign in; say so and how to fix it.
    const app::AppConfig config = app::AppConfig::standard();
    GtkWidget* page = adw_status_page_new();
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(page), "mail-unread-symbolic");
    if (config.isGoogleSignInConfigured()) {
        adw_status_page_set_title(ADW_STATUS_PAGE(page), "Nalvo");
    } else {
        adw_status_page_set_title(ADW_STATUS_PAGE(page), "Sign-in is not configured");
        // Plain text, never markup.
        adw_status_page_set_description(ADW_STATUS_PAGE(page), nullptr);
        GtkWidget* label = gtk_label_new(config.signInNotConfiguredText().c_str());
        gtk_label_set_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_use_markup(GTK_LABEL(label), FALSE);
        gtk_label_set_selectable(GTK_LABEL(label), TRUE);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 70);
        gtk_widget_set_name(label, "sign-in-not-configured");
        adw_status_page_set_child(ADW_STATUS_PAGE(page), label);
    }
    return Glib::wrap(page);
}

}  // namespace nalvo::app
