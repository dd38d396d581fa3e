#include "app/AdwaitaApplication.h"

#include "ui/common/Accessible.h"
#include "ui/common/Resources.h"

#include <adwaita.h>
#include <glibmm/class.h>
#include <gtkmm/init.h>
#include <gtkmm/private/application_p.h>

#include <clocale>
#include <locale>
#include <stdexcept>

namespace nalvo::app {

namespace {

// The GType behind AdwaitaApplication: derived from AdwApplication, with gtkmm's
// Gtk::Application class set-up, so the C++ overrides (on_startup and the rest) are
// called and chain up to libadwaita's.
class AdwaitaApplicationClass : public Glib::Class {
public:
    const Glib::Class& init() {
        if (!gtype_) {
            class_init_func_ = &Gtk::Application_Class::class_init_function;
            register_derived_type(adw_application_get_type());
        }
        return *this;
    }
};

const Glib::Class& adwaitaApplicationClass() {
    static AdwaitaApplicationClass adwaitaClass;
    Gtk::init_gtkmm_internals();
    return adwaitaClass.init();
}

class PlainApplication : public AdwaitaApplication {
public:
    PlainApplication() : AdwaitaApplication({}, Gio::Application::Flags::NON_UNIQUE) {}
};

}  // namespace

AdwaitaApplication::AdwaitaApplication(const Glib::ustring& applicationID, Gio::Application::Flags flags)
    : Gtk::Application(Glib::ConstructParams(adwaitaApplicationClass(), "application-id",
                                             applicationID.empty() ? nullptr : applicationID.c_str(), "flags",
                                             static_cast<GApplicationFlags>(flags), nullptr)) {
    // GLib keeps the session bus only while someone holds it: GTK's look at the settings
    // portal in gtk_init would drop it, and registering would connect a second time
    // (where no bus is known, start a second dbus-launch). Held for the application.
    sessionBus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // What Gtk::Application's own constructor does: GTK ready at once, and the C++
    // locale the same as the C locale GTK chose.
    gtk_init();
    try {
        std::locale::global(std::locale(std::setlocale(LC_ALL, nullptr)));
    } catch (const std::runtime_error&) {
        // An unknown locale name: C++ keeps the classic locale.
    }
    ui::registerResources();
    ui::makeImagesDecorative();
    set_resource_base_path(kResourceBasePath);
}

AdwaitaApplication::~AdwaitaApplication() {
    if (sessionBus_) g_object_unref(sessionBus_);
}

Gtk::Application& AdwaitaApplication::startStandalone() {
    // Kept to the end of the process: the stylesheets stay on the display with it.
    static auto* const application = new Glib::RefPtr<PlainApplication>(
        Glib::make_refptr_for_instance<PlainApplication>(new PlainApplication));
    if (!(*application)->is_registered()) (*application)->register_application();
    return **application;
}

}  // namespace nalvo::app
