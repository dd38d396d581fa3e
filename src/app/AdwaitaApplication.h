#pragma once

#include <gtkmm/application.h>

namespace nalvo::app {

// A Gtk::Application whose object is an AdwApplication: on start-up libadwaita
// initialises itself and loads style.css from our resource bundle, and style-dark.css
// over it while the appearance is dark, following the colour scheme.
class AdwaitaApplication : public Gtk::Application {
public:
    // Where the stylesheets and icons live, whatever the application's ID.
    static constexpr const char* kResourceBasePath = "/com/orvendalim/Nalvo";

    // Registers one plain application of the process (no ID, so no bus name) without
    // running it: GTK, libadwaita, our stylesheets and icons, as the program has them,
    // for windows shown without the program (tests, benchmarks). Once per process.
    static Gtk::Application& startStandalone();

    ~AdwaitaApplication() override;

protected:
    AdwaitaApplication(const Glib::ustring& applicationID, Gio::Application::Flags flags);

private:
    GDBusConnection* sessionBus_ = nullptr;
};

}  // namespace nalvo::app
