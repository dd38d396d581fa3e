#include "ui/common/Tooltip.h"
#include "ui/common/TooltipGuard.h"

#include "CommonWidgetsFixture.h"

#include <giomm/menu.h>
#include <gtkmm/box.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

#include <cstring>

namespace nalvo::ui::testing {
namespace {

using test::ui::waitUntil;

// GTK keeps a window's tooltip as a child of that window.
bool tooltipShown(Gtk::Widget& window) {
    for (auto* child = window.get_first_child(); child; child = child->get_next_sibling())
        if (std::strcmp(G_OBJECT_TYPE_NAME(child->gobj()), "GtkTooltipWindow") == 0 && child->get_mapped()) return true;
    return false;
}

class TooltipTest : public CommonWidgetsFixture {};

// The pointer rests on a menu button until its tooltip shows; the menu opens from
// the keyboard, as F10 opens the main menu: the tooltip goes and stays away while
// the menu shows, instead of covering its first item.
TEST_F(TooltipTest, AnOpeningMenuTakesTheTooltipAwayUntilItCloses) {
    hideTooltipsWhilePopoversShow();
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->set_halign(Gtk::Align::START);
    box->set_valign(Gtk::Align::START);
    box->set_margin_start(20);
    box->set_margin_top(20);
    auto* button = Gtk::make_managed<Gtk::MenuButton>();
    button->set_icon_name("open-menu-symbolic");
    setTooltip(*button, "Main Menu");
    auto menu = Gio::Menu::create();
    menu->append("First Item", "win.none");
    menu->append("Second Item", "win.none");
    button->set_menu_model(menu);
    box->append(*button);
    Gtk::Window& window = showWindow("tooltip-and-menu", box);
    ASSERT_TRUE(waitUntil([&] { return button->get_mapped() && button->get_width() > 0; }));
    ASSERT_TRUE(test::ui::movePointerTo(*button, button->get_width() / 2.0, button->get_height() / 2.0));
    ASSERT_TRUE(waitUntil([&] { return tooltipShown(window); }));

    button->popup();
    auto* popover = button->get_popover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(waitUntil([&] { return popover->get_mapped(); }));
    EXPECT_TRUE(waitUntil([&] { return !tooltipShown(window); }));
    test::ui::observeFor(std::chrono::milliseconds(1500));  // longer than a tooltip's delay
    EXPECT_FALSE(tooltipShown(window));

    button->popdown();
    ASSERT_TRUE(waitUntil([&] { return !popover->get_mapped(); }));
    // The button has its tooltip again.
    EXPECT_TRUE(button->get_has_tooltip());
    EXPECT_EQ(button->get_tooltip_text().raw(), "Main Menu");
}

}  // namespace
}  // namespace nalvo::ui::testing
