/*
 * Checks how SettingsRootView follows the state and the sidebar: which section it selects, which
 * pane it holds and how wide its columns are. A request travels through the state, the view takes
 * it up and empties it, and the sidebar row and pane change with it; a choice by hand goes to the
 * view directly. The selection checks read the outcome right after acting, without waiting, so the
 * view has to react within the call.
 */
#include "ui/settings/SettingsFixture.h"

#include "ui/common/EmptyStateView.h"
#include "viewrules/settings/SettingsSidebarRows.h"

#include <gtkmm/listbox.h>

namespace nalvo::ui {
namespace {

using state::SettingsSection;
using test::ui::waitUntil;

class SettingsRootViewTest : public testing::SettingsFixture {};

TEST_F(SettingsRootViewTest, OpensAtGeneralWithItsRowMarkedAndTheRowsInSidebarOrder) {
    state->showSettings();
    showSettingsView();
    EXPECT_EQ(root->selection(), SettingsSection::general);
    EXPECT_EQ(selectedRow(), sidebarRow("general"));
    EXPECT_EQ(paneName(), "settings-pane-general");

    auto* list = dynamic_cast<Gtk::ListBox*>(test::ui::findByName(*root, "settings-sidebar"));
    ASSERT_NE(list, nullptr);
    const auto rows = settingsSidebarRows();
    // The index ties each row's place to the order of the rules, and the name is the title in
    // lower case, so General becomes settings-row-general.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* row = list->get_row_at_index(static_cast<int>(i));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->get_name(), "settings-row-" + Glib::ustring(std::string(rows[i].title)).lowercase());
    }
    testing::screenshotLightAndDark(*window, "settings-general");
}

// Each step acts, then the view shows `expected` and the request is empty again.
TEST_F(SettingsRootViewTest, RequestsAreHonouredOnceAndCleared) {
    struct Step {
        const char* what;
        std::function<void(state::AppState&, SettingsRootView&)> act;
        std::optional<SettingsSection> expected;
    };
    // Both factories capture the section by value, as the closures run after the factory call has
    // returned.
    const auto request = [](SettingsSection section) {
        return [section](state::AppState& s, SettingsRootView&) { s.showSettings(section); };
    };
    const auto byHand = [](std::optional<SettingsSection> section) {
        return [section](state::AppState&, SettingsRootView& view) { view.select(section); };
    };
    // The steps share one view and build on each other, so their order matters. Privacy is asked
    // for twice with Appearance in between: the second request has to bring the pane back although
    // it names the same section.
    const Step steps[] = {
        {"a request made before settings show", request(SettingsSection::templates), SettingsSection::templates},
        {"leaving and coming back starts at General",
         [](state::AppState& s, SettingsRootView&) {
             // Templates was open before this, so ending at General shows that the last section is
             // not kept.
             s.leaveSettings();
             s.showSettings();
         },
         SettingsSection::general},
        {"the user picks Appearance", byHand(SettingsSection::appearance), SettingsSection::appearance},
        {"a request while shown switches at once", request(SettingsSection::privacy), SettingsSection::privacy},
        {"back to Appearance by hand", byHand(SettingsSection::appearance), SettingsSection::appearance},
        {"the same request a second time", request(SettingsSection::privacy), SettingsSection::privacy},
        {"deselecting shows the placeholder", byHand(std::nullopt), std::nullopt},
        {"a request ends the placeholder", request(SettingsSection::updates), SettingsSection::updates},
    };
    showSettingsView();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*state, *root);
        EXPECT_EQ(root->selection(), step.expected);
        EXPECT_FALSE(state->requestedSettingsSection.get().has_value());
        if (step.expected) {
            EXPECT_EQ(selectedRow(), sidebarRow(Glib::ustring(std::string(settingsSidebarRow(*step.expected).title)).lowercase()));
        } else {
            EXPECT_EQ(selectedRow(), nullptr);
            // With no section chosen the pane is a placeholder widget, not null; null is for
            // settings that have been left.
            auto* placeholder = dynamic_cast<EmptyStateView*>(root->pane());
            ASSERT_NE(placeholder, nullptr);
            EXPECT_EQ(placeholder->title(), "Select a setting");
        }
    }
}

TEST_F(SettingsRootViewTest, ARequestForTheShownPaneKeepsItAndAnotherSectionMakesItAfresh) {
    state->showSettings(SettingsSection::privacy);
    showSettingsView();
    // The address is kept to tell a pane left in place from a new one of the same kind.
    Gtk::Widget* privacy = root->pane();
    state->showSettings(SettingsSection::privacy);
    EXPECT_EQ(root->pane(), privacy);
    EXPECT_FALSE(state->requestedSettingsSection.get().has_value());

    // Choosing rows in the sidebar swaps panes; coming back builds a new one.
    sidebarRow("general")->activate();
    EXPECT_EQ(root->selection(), SettingsSection::general);
    sidebarRow("privacy")->activate();
    EXPECT_EQ(root->selection(), SettingsSection::privacy);
    EXPECT_EQ(paneName(), "settings-pane-privacy");
    EXPECT_EQ(root->pane()->get_parent()->get_name(), "settings-detail");

    // Hidden settings hold no pane.
    state->leaveSettings();
    EXPECT_EQ(root->pane(), nullptr);
}

TEST_F(SettingsRootViewTest, TheSidebarKeepsItsWidthInNarrowAndWideWindows) {
    state->showSettings();
    // Each round builds a new view over the same state, where settings are still open from the
    // call above.
    for (const int width : {640, 1400}) {
        SCOPED_TRACE(width);
        showSettingsView(testContext(), width, 500);
        auto* sidebar = test::ui::findByName(*root, "settings-sidebar");
        auto* detail = test::ui::findByName(*root, "settings-detail");
        ASSERT_TRUE(sidebar && detail);
        ASSERT_TRUE(waitUntil([&] { return window->get_width() > 0 && detail->get_width() > 0; }));
        // The fixed width belongs to the container two levels above the list, so that is what gets
        // measured.
        EXPECT_EQ(sidebar->get_parent()->get_parent()->get_width(), SettingsRootView::sidebarWidth);
        // The detail column takes the rest of the window, with up to two pixels of slack.
        EXPECT_GE(detail->get_width(), window->get_width() - SettingsRootView::sidebarWidth - 2);
    }
}

}  // namespace
}  // namespace nalvo::ui
