#pragma once

#include "app/AdwaitaApplication.h"
#include "state/AppStateFixture.h"
#include "support/ui/UiTest.h"

#include <adwaita.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

namespace nalvo::ui::testing {

// GTK, libadwaita and our stylesheet, once per test program, on an X server of the
// program's own so real key presses reach our windows only.
inline void startGtk() {
    static test::ui::PrivateDisplay display;  // before GTK opens a display; ends with the program
    static bool started = false;
    if (started) return;
    started = true;
    app::AdwaitaApplication::startStandalone();
}

inline void setDark(bool dark) {
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                       dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
}

inline void setAnimations(bool enabled) {
    Gtk::Settings::get_default()->property_gtk_enable_animations() = enabled;
}

// While it lives, a GLib warning or critical (a widget finalized with children left,
// a reference dropped twice) aborts the test program instead of scrolling by.
class FatalWarnings {
public:
    FatalWarnings()
        : previous_(g_log_set_always_fatal(
              static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL))) {}
    ~FatalWarnings() { g_log_set_always_fatal(previous_); }
    FatalWarnings(const FatalWarnings&) = delete;
    FatalWarnings& operator=(const FatalWarnings&) = delete;

private:
    GLogLevelFlags previous_;
};

// Waits for `frames` frames of the widget's window: style changes show only then.
inline bool waitFrames(Gtk::Widget& widget, int frames = 2) {
    int seen = 0;
    const guint id = gtk_widget_add_tick_callback(
        widget.gobj(),
        [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            ++*static_cast<int*>(data);
            return G_SOURCE_CONTINUE;
        },
        &seen, nullptr);
    const bool done = test::ui::waitUntil([&] { return seen >= frames; });
    gtk_widget_remove_tick_callback(widget.gobj(), id);
    return done;
}

// Saves the widget in the light and the dark style, "<name>-light" and "<name>-dark".
inline void screenshotLightAndDark(Gtk::Widget& widget, const std::string& name) {
    for (const bool dark : {false, true}) {
        setDark(dark);
        waitFrames(widget);
        // A restyled window may be laid out again before it can be drawn.
        EXPECT_TRUE(test::ui::waitUntil(
            [&] { return !test::ui::saveScreenshot(widget, name + (dark ? "-dark" : "-light")).empty(); }));
    }
    setDark(false);
}

// A state object (temporary folder, manual scheduler, stand-in Gmail) and real windows.
class CommonWidgetsFixture : public state::testing::AppStateFixture {
protected:
    void SetUp() override {
        startGtk();
        setDark(false);
        setAnimations(true);
    }

    void TearDown() override {
        windows.clear();
        test::ui::drainEvents();
        AppStateFixture::TearDown();
    }

    // A shown top-level window holding `child` (or nothing), mapped before it returns.
    Gtk::Window& showWindow(const std::string& name, Gtk::Widget* child = nullptr, int width = 480, int height = 320) {
        auto window = std::make_unique<Gtk::Window>();
        window->set_name(name);
        window->set_title(name);
        window->set_default_size(width, height);
        if (child) window->set_child(*child);
        window->present();
        Gtk::Window& shown = *window;
        windows.push_back(std::move(window));
        EXPECT_TRUE(test::ui::waitUntil([&] { return shown.get_mapped(); }));
        return shown;
    }

    std::vector<std::unique_ptr<Gtk::Window>> windows;
};

}  // namespace nalvo::ui::testing
