/*
 * Opens a context menu on one drawing area by pointer and by keyboard, and records where each
 * opening was asked for. The handler only stores the coordinates, so no real menu appears. After
 * the four ways in, the menu is attached once more with its keys left to another widget, and only
 * the right click may still open it.
 */
#include "ui/common/ContextMenuTrigger.h"

#include "CommonWidgetsFixture.h"

#include <gtkmm/box.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/drawingarea.h>

#include <string>
#include <vector>

namespace nalvo::ui::testing {
namespace {

using test::ui::waitUntil;

class ContextMenuTriggerTest : public CommonWidgetsFixture {};

// A right click, a long press and the two keys each open the menu once, at the
// pointer or the widget's centre; the primary button that made the long press
// neither clicks on its release; attaching again replaces the earlier way in.
TEST_F(ContextMenuTriggerTest, EveryWayInOpensTheMenuOnce) {
    auto* box = Gtk::make_managed<Gtk::Box>();
    auto* target = Gtk::make_managed<Gtk::DrawingArea>();
    target->set_content_width(200);
    target->set_content_height(60);
    target->set_focusable(true);
    box->append(*target);
    Gtk::Window& window = showWindow("context-menu-trigger", box, 240, 100);
    ASSERT_TRUE(waitUntil([&] { return target->get_width() > 0; }));
    std::vector<std::pair<double, double>> opened;
    // This handler records nothing, so each entry in opened comes from the one attached next.
    attachContextMenu(*target, [&](double, double) { return false; });
    attachContextMenu(*target, [&](double x, double y) {
        opened.emplace_back(x, y);
        return true;
    });
    // Never reset between rounds, so the check after the loop covers all four. A GestureClick
    // listens to the primary button by default, so the right click does not count here.
    int clicks = 0;
    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([&](int, double, double) { ++clicks; });
    target->add_controller(click);

    for (const std::string way : {"right click", "long press", "shift+F10", "Menu"}) {
        SCOPED_TRACE(way);
        opened.clear();
        if (way == "right click") {
            ASSERT_TRUE(test::ui::clickWithPointer(*target, 30, 20, 3));
        } else if (way == "long press") {
            // The button stays down until the menu has opened; released sooner, it would be a
            // short click.
            ASSERT_TRUE(test::ui::pressWithPointer(*target, 30, 20));
            EXPECT_TRUE(waitUntil([&] { return !opened.empty(); }));
            ASSERT_TRUE(test::ui::releasePointer());
        } else {
            // The keys are sent to the window and reach the target only while it has the focus.
            ASSERT_TRUE(target->grab_focus());
            ASSERT_TRUE(test::ui::pressKeys(window, way));
        }
        ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
        // The wait ends at the first opening; handling the remaining events lets a second one show
        // up before the count.
        test::ui::drainEvents();
        ASSERT_EQ(opened.size(), 1u);
        const bool pointer = way == "right click" || way == "long press";
        // Keys carry no position, so the centre is expected: x = 100 for a target 200 wide. The
        // size is read live because layout may stretch the target beyond what it asked for.
        EXPECT_NEAR(opened[0].first, pointer ? 30 : target->get_width() / 2.0, 1);
        EXPECT_NEAR(opened[0].second, pointer ? 20 : target->get_height() / 2.0, 1);
    }
    EXPECT_EQ(clicks, 0) << "the long press ended in a click";

    // Keys left to another widget do nothing here.
    opened.clear();
    attachContextMenu(
        *target,
        [&](double x, double y) {
            opened.emplace_back(x, y);
            return true;
        },
        ContextMenuKeys::elsewhere);
    target->grab_focus();
    ASSERT_TRUE(test::ui::pressKeys(window, "shift+F10"));
    // The click follows the key press, so its opening also marks that the key had its chance. Had
    // shift+F10 opened the menu as well, opened would hold two entries.
    ASSERT_TRUE(test::ui::clickWithPointer(*target, 30, 20, 3));
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
    test::ui::drainEvents();
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace nalvo::ui::testing
