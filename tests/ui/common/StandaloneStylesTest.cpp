#include "CommonWidgetsFixture.h"

#include <gtkmm/icontheme.h>
#include <gtkmm/label.h>

#include <string>

namespace nalvo::ui::testing {
namespace {

class StandaloneStylesTest : public CommonWidgetsFixture {};

std::string colourNamed(Gtk::Widget& widget, const char* name) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkRGBA colour{};
    if (!gtk_style_context_lookup_color(gtk_widget_get_style_context(widget.gobj()), name, &colour)) return "none";
    G_GNUC_END_IGNORE_DEPRECATIONS
    char* text = gdk_rgba_to_string(&colour);
    std::string result(text);
    g_free(text);
    return result;
}

// Windows shown without the program (the view tests, the benchmarks) get the program's
// stylesheets from the application libadwaita starts, the dark one only while dark.
TEST_F(StandaloneStylesTest, OurStylesheetsAndIconsWithoutTheProgram) {
    auto* label = Gtk::make_managed<Gtk::Label>("Blue");
    Gtk::Window& window = showWindow("standalone-styles", label);
    const struct {
        bool dark;
        const char* accountBlue;
    } cases[] = {{false, "rgb(28,113,216)"}, {true, "rgb(120,174,237)"}, {false, "rgb(28,113,216)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        setDark(c.dark);
        ASSERT_TRUE(waitFrames(window));
        EXPECT_EQ(colourNamed(*label, "account_blue"), c.accountBlue);
    }
    auto theme = Gtk::IconTheme::get_for_display(window.get_display());
    EXPECT_TRUE(theme->has_icon("nalvo-archive-symbolic"));
}

}  // namespace
}  // namespace nalvo::ui::testing
