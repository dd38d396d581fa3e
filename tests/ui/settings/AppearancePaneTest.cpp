/*
 * Tests the appearance settings pane: the defaults it shows, the rows that depend on a switch, and
 * its pickers. Each test opens the pane, acts on its widgets or on the state, and compares the
 * rows with the preferences in memory or with the stored JSON. Preferences that a test wants to
 * start from have to be written before the state is made and the pane opened.
 */
#include "ui/settings/SettingsFixture.h"

#include "ui/settings/SettingsPage.h"

#include <gtkmm/checkbutton.h>

namespace nalvo::ui {
namespace {

using state::SettingsSection;
using test::ui::waitUntil;

// Adds readers for the two kinds of control that the tests here look at most, choice pickers and
// tick boxes.
class AppearancePaneTest : public testing::SettingsFixture {
protected:
    // Returns the text the user sees, not the index, so the tests don't depend on the order of the
    // choices. A picker with nothing selected gives an empty string. The picker's model has to be
    // a string list.
    std::string shownChoice(const std::string& picker) {
        auto& dropDown = find<SettingsChoicePicker>(picker);
        const auto selected = dropDown.get_selected();
        if (selected == GTK_INVALID_LIST_POSITION) return "";
        auto list = std::dynamic_pointer_cast<Gtk::StringList>(dropDown.get_model());
        return list->get_string(selected);
    }
    bool ticked(const std::string& name) { return find<Gtk::CheckButton>(name).get_active(); }
};

// No preferences are written first, so every value here is a default.
TEST_F(AppearancePaneTest, AFirstStartShowsTheDefaults) {
    openPane(SettingsSection::appearance);
    EXPECT_EQ(shownChoice("settings-thread-order"), "Newest first");
    EXPECT_EQ(shownChoice("settings-reading-zoom"), "100% (normal)");
    EXPECT_EQ(shownChoice("settings-compose-zoom"), "100% (normal)");
    EXPECT_EQ(shownChoice("settings-search-button"), "Sidebar footer");
    EXPECT_TRUE(isOn("settings-sender-pictures"));
    EXPECT_FALSE(isOn("settings-gravatar"));
    EXPECT_FALSE(isOn("settings-inbox-categories"));
    // The category rows are hidden because the inbox categories are off; the next test turns them
    // on.
    EXPECT_FALSE(isShown("settings-category-toggles"));
    struct Box {
        const char* name;
        bool on;
    };
    // The unified mailboxes and those under each account have separate boxes. UNREAD appears only
    // in the unified group.
    const Box boxes[] = {
        {"settings-unified-mailbox-UNREAD", true},     {"settings-unified-mailbox-STARRED", true},
        {"settings-unified-mailbox-IMPORTANT", false}, {"settings-unified-mailbox-DRAFT", true},
        {"settings-unified-mailbox-SENT", true},       {"settings-unified-mailbox-ARCHIVE", false},
        {"settings-unified-mailbox-SPAM", false},      {"settings-unified-mailbox-TRASH", true},
        {"settings-account-mailbox-STARRED", true},    {"settings-account-mailbox-IMPORTANT", false},
        {"settings-account-mailbox-DRAFT", true},      {"settings-account-mailbox-SENT", true},
        {"settings-account-mailbox-ARCHIVE", false},   {"settings-account-mailbox-SPAM", false},
        {"settings-account-mailbox-TRASH", true},
    };
    for (const auto& box : boxes) EXPECT_EQ(ticked(box.name), box.on) << box.name;
    // Searched with `findByName`, which gives null for a missing widget, because here the absence
    // of the row is the expected result.
    EXPECT_EQ(test::ui::findByName(*root, "settings-unified-mailbox-SNOOZED"), nullptr);
    // Until the account mailboxes are switched on, their column is disabled and a note is shown in
    // its place beside it.
    EXPECT_FALSE(isEnabled("settings-account-mailbox-column"));
    EXPECT_TRUE(isShown("settings-account-mailbox-note"));
    testing::screenshotLightAndDark(*window, "settings-appearance");
    screenshotPaneEnd("settings-appearance-end");
}

TEST_F(AppearancePaneTest, DependentRowsFollowTheirSwitchesWithoutChangingStoredValues) {
    openPane(SettingsSection::appearance);
    // Turned on first, so the step below can show that disabling the row leaves its stored value
    // at true.
    flip("settings-gravatar");
    ASSERT_TRUE(state->preferences().gravatarPictures.get());

    flip("settings-sender-pictures");
    EXPECT_FALSE(isEnabled("settings-gravatar"));
    EXPECT_FALSE(isEnabled("settings-site-icons"));
    EXPECT_TRUE(state->preferences().gravatarPictures.get());
    EXPECT_EQ(storedPreferences()["nalvo.showSenderPictures"], false);

    flip("settings-inbox-categories");
    EXPECT_TRUE(isShown("settings-category-toggles"));
    flip("settings-category-promotions");
    // The setting lists what is hidden, so switching promotions off adds an entry. The primary
    // category has no switch at all.
    EXPECT_EQ(storedPreferences()["nalvo.hiddenInboxCategories"], nlohmann::json::array({"promotions"}));
    EXPECT_EQ(test::ui::findByName(*root, "settings-category-primary"), nullptr);

    flip("settings-account-mailboxes");
    EXPECT_TRUE(isEnabled("settings-account-mailbox-column"));
    EXPECT_FALSE(isShown("settings-account-mailbox-note"));
    find<Gtk::CheckButton>("settings-account-mailbox-TRASH").set_active(false);
    // The second argument selects the account mailboxes when true and the unified ones when false.
    // Unticking TRASH for accounts leaves the unified one shown, and the stored entry carries the
    // prefix "account." to keep them apart.
    EXPECT_FALSE(state->sidebar().isUnifiedMailboxShown("TRASH", true));
    EXPECT_TRUE(state->sidebar().isUnifiedMailboxShown("TRASH", false));
    EXPECT_TRUE(storedPreferences()["nalvo.hiddenSidebarMailboxes"].get<std::set<std::string>>().contains("account.TRASH"));
    testing::screenshotLightAndDark(*window, "settings-appearance-changed");
}

TEST_F(AppearancePaneTest, PickersFollowTheZoomKeysAndReadUnknownSizesAsNormal) {
    // 95 is not among the offered zoom levels, which is what makes it an unknown size. The thread
    // order is a valid value and shows that the file was read.
    writePreferences({{"nalvo.readingZoomPercent", 95}, {"nalvo.threadMessageOrder", "oldestFirst"}});
    make();
    openPane(SettingsSection::appearance);
    EXPECT_EQ(shownChoice("settings-reading-zoom"), "100% (normal)");
    EXPECT_EQ(shownChoice("settings-thread-order"), "Oldest first");
    // One step up counts from the level shown and not from the stored 95, so 100% becomes 110%.
    // The open picker has to follow.
    state->adjustZoom(1, false);
    EXPECT_EQ(shownChoice("settings-reading-zoom"), "110%");
    // Picking stores the level.
    find<SettingsChoicePicker>("settings-compose-zoom").set_selected(5);
    EXPECT_EQ(state->preferences().composeZoomPercent.get(), 150);
    // Index 0 is the sidebar footer, the default, and index 1 the toolbar.
    find<SettingsChoicePicker>("settings-search-button").set_selected(1);
    EXPECT_TRUE(state->preferences().searchButtonInToolbar.get());
}

}  // namespace
}  // namespace nalvo::ui
