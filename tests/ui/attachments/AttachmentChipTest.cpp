/*
 * Shows attachment chips in a real window and checks what they display and how they react to
 * pointer and keys. The chips are told what to do through callbacks, a menu and flags, so the
 * tests count callback runs in local variables that the lambdas capture by reference. Layout and
 * input need a running main loop: each test shows its window, waits until a widget has a width,
 * and then sends events or reads sizes.
 */
#include "ui/attachments/AttachmentChip.h"

#include "ui/common/CommonWidgetsFixture.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/popovermenu.h>

#include <string>

namespace nalvo::ui::testing {
namespace {

using test::ui::clickWithPointer;
using test::ui::waitUntil;

class AttachmentChipTest : public CommonWidgetsFixture {};

TEST_F(AttachmentChipTest, ShowsBadgeNameSizeAndTheTrailingControlItIsGiven) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    box->set_margin(12);
    auto* saving = Gtk::make_managed<AttachmentChip>("Quarterly report with a long name, final version.pdf", 250'000);
    int saves = 0;
    saving->setOnDownload([&] { ++saves; });
    saving->setActivatable(true);
    auto* removing = Gtk::make_managed<AttachmentChip>("notes", 12);
    int removals = 0;
    removing->setOnRemove([&] { ++removals; });
    // Gets a download callback and the loading flag together: the spinner must take the place of
    // the save button, and clearing the flag further down must bring that button back without the
    // callback being set again.
    auto* loading = Gtk::make_managed<AttachmentChip>("photo.jpg", 3'500'000);
    loading->setOnDownload([] {});
    loading->setLoading(true);
    for (auto* chip : {saving, removing, loading}) box->append(*chip);
    Gtk::Window& window = showWindow("attachment-chips", box, 260, 160);
    ASSERT_TRUE(waitUntil([&] { return saving->get_width() > 0; }));

    struct Expected {
        AttachmentChip* chip;
        const char* badge;
        const char* size;
        const char* tooltip;
        bool save, remove, spinner;
    };
    // Sizes are divided by 1024 and shown with one decimal above the byte range: 250,000 / 1024 =
    // 244.1 KB, and 3,500,000 / 1024 / 1024 = 3.3 MB. A name without an extension gets the badge
    // "FILE", and the click hint joins the tooltip just for the activatable chip.
    const Expected table[] = {
        {saving, "PDF", "244.1 KB", "Quarterly report with a long name, final version.pdf: click to preview", true,
         false, false},
        {removing, "FILE", "12 B", "notes", false, true, false},
        {loading, "IMG", "3.3 MB", "photo.jpg", false, false, true},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.chip->filename());
        EXPECT_EQ(e.chip->badgeText(), e.badge);
        EXPECT_EQ(e.chip->sizeText(), e.size);
        EXPECT_EQ(e.chip->get_tooltip_text(), e.tooltip);
        EXPECT_EQ(e.chip->downloadButton().get_visible(), e.save);
        EXPECT_EQ(e.chip->removeButton().get_visible(), e.remove);
        EXPECT_EQ(e.chip->spinner().get_visible(), e.spinner);
        EXPECT_EQ(e.chip->get_height(), 32);
    }
    // The long name is cut, not widening the window.
    EXPECT_LE(saving->get_width(), 260);
    EXPECT_EQ(saving->downloadButton().get_tooltip_text(), "Save Quarterly report with a long name, final version.pdf");
    screenshotLightAndDark(window, "attachment-chips");

    // Done loading: the save button comes back.
    loading->setLoading(false);
    EXPECT_TRUE(loading->downloadButton().get_visible());
    EXPECT_FALSE(loading->spinner().get_visible());
}

TEST_F(AttachmentChipTest, AClickActivatesButAClickOnTheTrailingButtonOnlyRunsIt) {
    auto* chip = Gtk::make_managed<AttachmentChip>("invoice.pdf", 2048);
    int activations = 0;
    int saves = 0;
    chip->signalActivate().connect([&] { ++activations; });
    chip->setOnDownload([&] { ++saves; });
    showWindow("attachment-chip-click", chip, 240, 32);
    // Waits for the button, not the chip, because the click below is aimed at half the button's
    // width and height, which mean nothing before it is laid out.
    ASSERT_TRUE(waitUntil([&] { return chip->downloadButton().get_width() > 0; }));

    // Not activatable: a click does nothing.
    ASSERT_TRUE(clickWithPointer(*chip, 40, 16));
    test::ui::observeFor(std::chrono::milliseconds(700));  // nothing runs, and the next click is no double click
    EXPECT_EQ(activations, 0);

    chip->setActivatable(true);
    ASSERT_TRUE(clickWithPointer(*chip, 40, 16));
    EXPECT_TRUE(waitUntil([&] { return activations == 1; }));

    Gtk::Button& save = chip->downloadButton();
    ASSERT_TRUE(clickWithPointer(save, save.get_width() / 2.0, save.get_height() / 2.0));
    EXPECT_TRUE(waitUntil([&] { return saves == 1; }));
    test::ui::observeFor(std::chrono::milliseconds(200));  // the chip itself is not activated
    EXPECT_EQ(activations, 1);
}

TEST_F(AttachmentChipTest, ASecondaryClickOpensTheCallersMenuWhoseItemsRunTheCallersActions) {
    auto* chip = Gtk::make_managed<AttachmentChip>("archive.zip", 10'000);
    auto group = Gio::SimpleActionGroup::create();
    int opens = 0;
    group->add_action("open", [&] { ++opens; });
    // The group's name is the prefix in the menu's action names: "chip.open" finds the group
    // "chip" on the widget and then its action "open".
    chip->insert_action_group("chip", group);
    auto menu = Gio::Menu::create();
    menu->append("Open", "chip.open");
    chip->setMenu(menu);
    Gtk::Window& window = showWindow("attachment-chip-menu", chip, 240, 120);
    ASSERT_TRUE(waitUntil([&] { return chip->get_width() > 0; }));

    // Key presses go to the focused widget of the active window, so the window needs focus first
    // and the chip second; otherwise Shift+F10 would not reach the chip.
    ASSERT_TRUE(test::ui::focusWindow(window));
    chip->grab_focus();
    ASSERT_TRUE(test::ui::pressKeys(window, "shift+F10"));
    Gtk::Widget* popover = nullptr;
    // The popover is looked up anew on every pass, since it is not there until the keys are
    // handled, and being found is not enough: it must also be mapped.
    ASSERT_TRUE(waitUntil([&] {
        popover = test::ui::findByName(*chip, "attachment-menu");
        return popover && popover->get_mapped();
    }));
    EXPECT_TRUE(test::ui::activateAction(*chip, "chip.open"));
    EXPECT_EQ(opens, 1);
    static_cast<Gtk::Popover*>(popover)->popdown();
    // The closed menu lets go of the chip.
    EXPECT_TRUE(waitUntil([&] { return test::ui::findByName(*chip, "attachment-menu") == nullptr; }));
}

}  // namespace
}  // namespace nalvo::ui::testing
