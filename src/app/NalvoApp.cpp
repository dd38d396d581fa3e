#include "app/NalvoApp.h"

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
        add_window(*mainWindow_);
        mainWindow_->signal_hide().connect([this] {
            // The main window closing ends the program.
            if (mainWindow_) remove_window(*mainWindow_);
        });
    }
    return *mainWindow_;
}

}  // namespace nalvo::app
