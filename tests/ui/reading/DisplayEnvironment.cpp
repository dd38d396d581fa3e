#include "app/Styles.h"
#include "support/ui/UiTest.h"

#include <adwaita.h>
#include <gtkmm/init.h>

#include <gtest/gtest.h>

#include <memory>

namespace nalvo::ui {
namespace {

// GTK, libadwaita and our styles once per test program.
class DisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Key presses go to this process's own X server.
        display = std::make_unique<test::ui::PrivateDisplay>();
        gtk_init();
        Gtk::init_gtkmm_internals();
        adw_init();
        app::installStyles();
    }
    void TearDown() override { display.reset(); }

private:
    std::unique_ptr<test::ui::PrivateDisplay> display;
};
[[maybe_unused]] const auto* const displayEnvironment = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

}  // namespace
}  // namespace nalvo::ui
