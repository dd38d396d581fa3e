/*
 * Puts real confirmation sheets on screen and checks which callback ends them, in what order, and
 * how the focus moves on the way. open() shows a parent window, gives the sheet callbacks that
 * append to events, and stores the sheet that press() and focused() work on, so it must run before
 * them. A test then moves the focus, ends the sheet by key, button or window close, and compares
 * events. The long-message test sets sheet itself and measures the layout instead.
 */
#include "ui/common/ConfirmationSheet.h"

#include "CommonWidgetsFixture.h"

#include <gtkmm/button.h>

#include <string>
#include <vector>

namespace nalvo::ui::testing {
namespace {

using test::ui::findByName;
using test::ui::pressKeys;
using test::ui::waitUntil;

class ConfirmationSheetTest : public CommonWidgetsFixture {
protected:
    // Presents a sheet over a fresh window and waits until Cancel holds the keyboard.
    Gtk::Window& open(bool threeButtons, bool withSecondaryAction = true) {
        Gtk::Window& parent = showWindow("sheet-parent");
        ConfirmationSheetOptions options;
        options.title = "Save this message as a draft?";
        options.message = "Your message has not been sent.";
        options.confirmTitle = "Discard";
        options.confirmIsDestructive = true;
        if (threeButtons) options.secondaryTitle = "Save Draft";
        // Set before the sheet exists, so that a callback running ahead of clearPresented is
        // logged with "while presented" and fails the comparison of events.
        presented = true;
        options.clearPresented = [this] {
            presented = false;
            events.push_back("cleared");
        };
        options.onCancel = [this] { events.push_back(presented ? "cancel while presented" : "cancel"); };
        options.onConfirm = [this] { events.push_back(presented ? "confirm while presented" : "confirm"); };
        // Without this, the secondary title can still be set while its action stays empty, the
        // combination that must leave only two buttons.
        if (withSecondaryAction)
            options.onSecondary = [this] { events.push_back(presented ? "secondary while presented" : "secondary"); };
        sheet = presentConfirmationSheet(parent, std::move(options));
        // focused() looks inside sheet, so the wait can only start after the assignment above.
        // Keys sent before Cancel has the focus would start the Tab order from an unknown place.
        EXPECT_TRUE(waitUntil([&] { return sheet->get_mapped() && focused() == "confirmation-cancel"; }));
        return *sheet;
    }

    // The button with the focus ring, which must also hold the keyboard focus.
    std::string focused() {
        for (const char* name : {"confirmation-cancel", "confirmation-secondary", "confirmation-confirm"}) {
            auto* button = findByName(*sheet, name);
            // Both conditions count: a ring drawn on one button while the keyboard is on another
            // matches neither, and the waits on focused() go on polling.
            if (button && button->has_css_class("nalvo-focused") && button->has_focus()) return name;
        }
        return "";
    }

    bool press(const std::string& keys) { return pressKeys(*sheet, keys); }

    // A failed ASSERT here leaves only this helper, and the calling test goes on; the trace names
    // the step that failed.
    void expectFocusAfter(const std::string& keys, const std::string& name) {
        SCOPED_TRACE(keys + " -> " + name);
        ASSERT_TRUE(press(keys));
        EXPECT_TRUE(waitUntil([&] { return focused() == name; })) << focused();
    }

    // An ending logs two entries, "cleared" and then the action, so one entry means the action is
    // still to come. It says nothing about the window itself; tests that need it gone look it up
    // by name.
    bool closed() { return events.size() >= 2; }

    // Nothing here resets this pointer when the sheet closes, so after an ending the tests search
    // for the window by name and leave the pointer alone.
    Gtk::Window* sheet = nullptr;
    bool presented = false;
    std::vector<std::string> events;
};

TEST_F(ConfirmationSheetTest, OpensOnCancelAndReturnCancelsAfterClearingTheFlag) {
    open(false);
    EXPECT_EQ(findByName(*sheet, "confirmation-secondary"), nullptr);
    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"cleared", "cancel"}));
}

TEST_F(ConfirmationSheetTest, TabAndShiftTabAlternateBetweenTwoButtons) {
    open(false);
    expectFocusAfter("Tab", "confirmation-confirm");
    expectFocusAfter("Tab", "confirmation-cancel");
    expectFocusAfter("shift+Tab", "confirmation-confirm");
    expectFocusAfter("shift+Tab", "confirmation-cancel");
    // Ends on Confirm, so that Return has to follow the focus; a Return that still meant Cancel
    // would log "cancel".
    expectFocusAfter("Tab", "confirmation-confirm");
    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"cleared", "confirm"}));
}

TEST_F(ConfirmationSheetTest, TabAndShiftTabCycleThroughThreeButtons) {
    open(true);
    test::ui::saveScreenshot(*sheet, "confirmation-sheet-three-buttons-focus-on-cancel");
    expectFocusAfter("Tab", "confirmation-secondary");
    expectFocusAfter("Tab", "confirmation-confirm");
    expectFocusAfter("Tab", "confirmation-cancel");
    // Cancel is the first of the three, so going back from it wraps to Confirm, then Secondary,
    // then Cancel. The two further steps back end on Secondary, whose action Return must run.
    expectFocusAfter("shift+Tab", "confirmation-confirm");
    expectFocusAfter("shift+Tab", "confirmation-secondary");
    test::ui::saveScreenshot(*sheet, "confirmation-sheet-focus-on-secondary");
    expectFocusAfter("shift+Tab", "confirmation-cancel");
    expectFocusAfter("shift+Tab", "confirmation-confirm");
    expectFocusAfter("shift+Tab", "confirmation-secondary");
    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"cleared", "secondary"}));
}

TEST_F(ConfirmationSheetTest, EscapeCancelsWhereverTheFocusIs) {
    open(true);
    expectFocusAfter("Tab", "confirmation-secondary");
    // With the focus on Confirm, an Escape that merely activated the focused button would log
    // "confirm".
    expectFocusAfter("Tab", "confirmation-confirm");
    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"cleared", "cancel"}));
    // The sheet is gone, and its parent is usable again.
    EXPECT_TRUE(waitUntil([&] { return test::ui::findWindow("confirmation-sheet") == nullptr; }));
}

TEST_F(ConfirmationSheetTest, ASecondaryTitleWithoutAnActionShowsTwoButtons) {
    open(true, /*withSecondaryAction=*/false);
    // The title alone creates no button, and Tab goes from Cancel straight to Confirm and back.
    EXPECT_EQ(findByName(*sheet, "confirmation-secondary"), nullptr);
    expectFocusAfter("Tab", "confirmation-confirm");
    expectFocusAfter("Tab", "confirmation-cancel");
    ASSERT_TRUE(press("Escape"));
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"cleared", "cancel"}));
}

TEST_F(ConfirmationSheetTest, ClosingTheSheetFromOutsideCancels) {
    open(false);
    sheet->close();  // the window manager, or the caller's flag turned off
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"cleared", "cancel"}));
    EXPECT_TRUE(waitUntil([&] { return test::ui::findWindow("confirmation-sheet") == nullptr; }));
}

TEST_F(ConfirmationSheetTest, ClickingAButtonClearsTheFlagFirst) {
    open(true);
    auto* confirm = dynamic_cast<Gtk::Button*>(findByName(*sheet, "confirmation-confirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->has_css_class("destructive-action"));
    // Activates the button directly, with no key press and without moving the focus there first.
    confirm->activate();
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"cleared", "confirm"}));
}

TEST_F(ConfirmationSheetTest, ALongMessageWrapsWithinTheMaximumWidth) {
    Gtk::Window& parent = showWindow("sheet-parent", nullptr, 900, 600);
    ConfirmationSheetOptions options;
    options.title = "Delete 12 conversations forever?";
    // The address and the 80 letters make one run of 100 characters without a space, so wrapping
    // between words alone could not keep the text narrow.
    options.message = "https://example.com/" + std::string(80, 'w') +
                      " These conversations are deleted from Gmail for good; this cannot be undone, and "
                      "nothing of them stays in Trash or in any other mailbox of this account.";
    options.confirmTitle = "Delete Forever";
    options.confirmIsDestructive = true;
    // No callbacks are set here, so events stays empty and closed() would never turn true; the end
    // is seen by the window's disappearance.
    sheet = presentConfirmationSheet(parent, std::move(options));
    ASSERT_TRUE(waitUntil([&] { return sheet->get_mapped() && sheet->get_width() > 0; }));
    test::ui::saveScreenshot(*sheet, "confirmation-sheet-long-message");
    // The limits are for the sheet's content, not its window: 320 to 420 wide, well under the
    // parent's 900.
    EXPECT_GE(sheet->get_child()->get_width(), 320);
    EXPECT_LE(sheet->get_child()->get_width(), 420);
    EXPECT_GT(sheet->get_height(), 150);
    FatalWarnings fatal;  // the sheet goes with everything it holds
    ASSERT_TRUE(press("Escape"));
    EXPECT_TRUE(waitUntil([&] { return test::ui::findWindow("confirmation-sheet") == nullptr; }));
    // fatal is still alive during this wait, so a warning from late cleanup aborts the program
    // too.
    test::ui::observeFor(std::chrono::milliseconds(50));  // nothing warns as it goes
}

}  // namespace
}  // namespace nalvo::ui::testing
