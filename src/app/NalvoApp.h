#pragma once

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

#include <memory>

namespace nalvo::app {

// The application object: owns the main window and quits when asked.
class NalvoApp : public Gtk::Application {
public:
    static constexpr const char* kApplicationID = "com.orvendalim.Nalvo";

    static Glib::RefPtr<NalvoApp> create(Gio::Application::Flags flags = Gio::Application::Flags::HANDLES_OPEN);

    // The main window, created on first activation; null before that.
    Gtk::ApplicationWindow* mainWindow() const { return mainWindow_.get(); }

protected:
    explicit NalvoApp(Gio::Application::Flags flags);

    void on_startup() override;
    void on_activate() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;

private:
    Gtk::ApplicationWindow& ensureMainWindow();
    Gtk::Widget* buildWelcome();

    std::unique_ptr<Gtk::ApplicationWindow> mainWindow_;
};

}  // namespace nalvo::app
