/*
 * Tests how mail profiles are edited and switched, from the settings pane to the icon bar and the
 * settings view around the pane. The widgets work on the shared state, so a test acts on a widget
 * and reads the profile list from the preferences, or changes the state and checks that the widget
 * follows. Two choices stay separate throughout: the profile picked for editing belongs to the
 * pane, while the active profile is a preference that decides which accounts are visible. Presses
 * are followed by a settle or a wait before their results are read.
 */
#include "SettingsPanesFixture.h"

#include "ui/common/FormLabelRow.h"
#include "ui/main/ProfileSwitcher.h"
#include "ui/settings/ProfilesSettingsView.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/settings/ProfileRules.h"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/label.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/switch.h>

#include <algorithm>
#include <vector>

namespace nalvo::ui {
namespace {

using test::ui::waitUntil;

class ProfilesPane : public testing::SettingsPanesFixture {
protected:
    // This is a reference to the live list, so a profile needed after later edits must be copied,
    // as the first test does with its "work" profile.
    const std::vector<state::MailProfile>& profiles() { return state->preferences().profiles.get(); }
    // The second argument limits the search to one widget's children, which is needed for names
    // that repeat in each row, such as the delete button. A failed ASSERT leaves only this helper,
    // so the calling test still goes on.
    void pressNamed(const std::string& name, Gtk::Widget* within = nullptr) {
        auto* button = dynamic_cast<Gtk::Button*>(within ? test::ui::findByName(*within, name) : find(name));
        ASSERT_NE(button, nullptr) << name;
        press(*button);
        settle();
    }
    Gtk::CheckButton* accountCheck(const model::MailAccount& account) {
        return find<Gtk::CheckButton>("profile-account-" + account.id.text());
    }
};

TEST_F(ProfilesPane, AddEditAndDeleteProfiles) {
    auto& pane = host(Gtk::make_managed<ProfilesSettingsView>(*state));
    EXPECT_FALSE(find("profile-editor")->get_visible());
    EXPECT_EQ(find("profile-rows")->get_first_child(), nullptr);

    // The first profile is "Work", picked, with the defaults in the editor.
    pressNamed("profile-add");
    ASSERT_EQ(profiles().size(), 1u);
    const auto work = profiles()[0];
    EXPECT_EQ(work.name, "Work");
    EXPECT_EQ(pane.selectedID(), work.id);
    // Adding a profile picks it for editing but does not switch to it.
    EXPECT_EQ(state->preferences().activeProfileID.get(), std::nullopt);
    EXPECT_TRUE(find("profile-editor")->get_visible());
    EXPECT_EQ(find<Gtk::Entry>("profile-name")->get_text(), "Work");
    EXPECT_TRUE(find("profile-icon-person.fill")->has_css_class("selected"));
    EXPECT_FALSE(find("profile-icon-house.fill")->has_css_class("selected"));
    // The mark of the picked colour sits two levels down in its button, so these checks depend on
    // that nesting.
    EXPECT_TRUE(find("profile-color-blue")->get_first_child()->get_first_child()->get_visible());
    EXPECT_FALSE(find("profile-color-teal")->get_first_child()->get_first_child()->get_visible());
    EXPECT_FALSE(find<Gtk::Switch>("profile-quiet-hours")->get_active());
    // Mapped is stricter than visible: a widget can be visible by its own flag while a hidden
    // parent keeps it off the screen.
    EXPECT_FALSE(find("profile-days")->get_mapped());
    EXPECT_FALSE(accountCheck(ann)->get_active());
    EXPECT_FALSE(accountCheck(bob)->get_active());
    EXPECT_EQ(accountCheck(ann)->get_label(), "ann  ann@example.com");

    pressNamed("profile-add");
    ASSERT_EQ(profiles().size(), 2u);
    // The name comes from the profile's place in the list: one existed already, so this is number
    // 2.
    EXPECT_EQ(profiles()[1].name, "Profile 2");
    EXPECT_EQ(pane.selectedID(), profiles()[1].id);

    // Editing writes through at once: name, icon, colour, accounts, hours.
    pane.select(work.id);
    find<Gtk::Entry>("profile-name")->set_text("Office");
    EXPECT_EQ(profiles()[0].name, "Office");
    pressNamed("profile-icon-briefcase.fill");
    pressNamed("profile-color-teal");
    EXPECT_EQ(profiles()[0].iconName, "briefcase.fill");
    EXPECT_EQ(profiles()[0].colorName, "teal");
    // The picked icon takes on the profile's colour, so this class needs both presses above.
    EXPECT_TRUE(find("profile-icon-briefcase.fill")->has_css_class("nalvo-profile-teal"));
    accountCheck(bob)->set_active(true);
    EXPECT_EQ(profiles()[0].accountEmails, (std::vector<std::string>{"bob@example.com"}));

    find<Gtk::Switch>("profile-quiet-hours")->set_active(true);
    ASSERT_TRUE(profiles()[0].workingHours.has_value());
    // Times are kept as minutes from midnight: 540 is 9 × 60 and 1080 is 18 × 60, so a new range
    // runs from 9:00 to 18:00 on days 2 to 6.
    EXPECT_EQ(*profiles()[0].workingHours, (state::MailProfile::WorkingHours{true, {2, 3, 4, 5, 6}, 540, 1080}));
    ASSERT_TRUE(waitUntil([&] { return find("profile-days")->get_mapped(); }));
    // A day button toggles. Day 7 was not in the set and is added, day 2 was and is removed, so 2
    // to 6 becomes 3 to 7.
    pressNamed("profile-day-7");
    pressNamed("profile-day-2");
    EXPECT_EQ(profiles()[0].workingHours->days, (std::set<std::int64_t>{3, 4, 5, 6, 7}));
    // 22 × 60 gives 1320 and 6 × 60 gives 360. A start later than the end is kept as entered, not
    // swapped or refused, so a range can run past midnight.
    find<Gtk::SpinButton>("profile-from-hour")->set_value(22);
    find<Gtk::SpinButton>("profile-to-hour")->set_value(6);
    EXPECT_EQ(profiles()[0].workingHours->start, 1320);
    EXPECT_EQ(profiles()[0].workingHours->end, 360);
    // Off keeps the days and times.
    find<Gtk::Switch>("profile-quiet-hours")->set_active(false);
    EXPECT_EQ(*profiles()[0].workingHours, (state::MailProfile::WorkingHours{false, {3, 4, 5, 6, 7}, 1320, 360}));
    find<Gtk::Switch>("profile-quiet-hours")->set_active(true);
    // Being active is what the badge check and the deletion further down depend on; until here the
    // profile was only picked.
    state->profiles().setActiveProfileID(work.id);
    screenshotsLightAndDark("settings-profiles-editor");

    // The row shows the name and the addresses; the active badge is opaque.
    auto* row = find("profile-row-" + work.id.text());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(test::ui::findByName(*row, "profile-row-title"))->get_text(), "Office");
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(test::ui::findByName(*row, "profile-row-addresses"))->get_text(),
              "bob@example.com");
    EXPECT_FALSE(test::ui::findByName(*row, "profile-badge")->has_css_class("inactive"));
    // The second profile is neither active nor has accounts, so its row covers the inactive badge
    // and the text for an empty list.
    auto* other = find("profile-row-" + profiles()[1].id.text());
    EXPECT_TRUE(test::ui::findByName(*other, "profile-badge")->has_css_class("inactive"));
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(test::ui::findByName(*other, "profile-row-addresses"))->get_text(),
              "No accounts");

    // A click on the picked row closes the editor; on another row moves it there.
    ASSERT_TRUE(test::ui::clickWithPointer(*row, 80, row->get_height() / 2.0));
    ASSERT_TRUE(waitUntil([&] { return !pane.selectedID().has_value(); }));
    EXPECT_FALSE(find("profile-editor")->get_visible());
    settle();  // the rows move up once the editor is gone
    // The row is looked up again, since an earlier pointer may belong to a row the pane has
    // replaced, and its place has changed with the layout.
    other = find("profile-row-" + profiles()[1].id.text());
    ASSERT_TRUE(test::ui::clickWithPointer(*other, 80, other->get_height() / 2.0));
    ASSERT_TRUE(waitUntil([&] { return pane.selectedID() == profiles()[1].id; }));

    // Deleting the active profile returns to all accounts; the picked one stays picked.
    pressNamed("profile-delete", find("profile-row-" + work.id.text()));
    // The list has moved up: index 0 is now the profile that was at index 1, the one picked by the
    // click above. The pick is held by id, so it survives the shift.
    ASSERT_EQ(profiles().size(), 1u);
    EXPECT_EQ(state->preferences().activeProfileID.get(), std::nullopt);
    EXPECT_EQ(pane.selectedID(), profiles()[0].id);
    // Deleting the picked one closes the editor.
    pressNamed("profile-delete", find("profile-row-" + profiles()[0].id.text()));
    EXPECT_TRUE(profiles().empty());
    EXPECT_EQ(pane.selectedID(), std::nullopt);
    EXPECT_FALSE(find("profile-editor")->get_visible());
}

// The profile editor's rows share one label column: "Working hours" wraps in it, and
// its controls start at the same x as those of the short-labelled rows.
TEST_F(ProfilesPane, ALongLabelKeepsItsRowsControlsInTheColumn) {
    host(Gtk::make_managed<ProfilesSettingsView>(*state));
    pressNamed("profile-add");
    find<Gtk::Switch>("profile-quiet-hours")->set_active(true);
    ASSERT_TRUE(waitUntil([&] { return find("profile-days")->get_mapped(); }));
    // The rows are found by type in a walk over the whole window, with a stack of widgets still to
    // visit. Unmapped rows are left out, as they have no place on the screen to compare. The order
    // of the result does not matter, because rows are looked up by their label.
    std::vector<FormLabelRow*> rows;
    std::vector<Gtk::Widget*> stack{window.get()};
    while (!stack.empty()) {
        auto* widget = stack.back();
        stack.pop_back();
        if (auto* row = dynamic_cast<FormLabelRow*>(widget); row && row->get_mapped()) rows.push_back(row);
        for (auto* child = widget->get_first_child(); child; child = child->get_next_sibling()) stack.push_back(child);
    }
    const auto labelled = [&](const std::string& text) {
        // raw() compares the bytes of the text, while the string class's own comparison follows
        // the locale's collation.
        const auto found = std::ranges::find_if(rows, [&](auto* row) { return row->label().get_text().raw() == text; });
        return found == rows.end() ? nullptr : *found;
    };
    auto* hours = labelled("Working hours");
    ASSERT_NE(hours, nullptr);
    screenshotsLightAndDark("settings-profiles-label-column");
    // The control is the widget right after the label. Its bounds are taken relative to the
    // window, so values from rows with different parents can be compared.
    const auto contentX = [&](FormLabelRow& row) {
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(row.label().get_next_sibling()->gobj(), GTK_WIDGET(window->gobj()),
                                              &bounds));
        return bounds.origin.x;
    };
    // The width and the line count belong together: a label that stretched the column would fail
    // the first check, and one cut to a single line would fail the second.
    EXPECT_EQ(hours->label().get_width(), 64);
    EXPECT_GT(pango_layout_get_line_count(hours->label().get_layout()->gobj()), 1);
    for (const char* text : {"Name", "Icon", "Colour", "Accounts"}) {
        // The trace adds the row's label to a failure message, which would otherwise not tell
        // which pass of the loop failed.
        SCOPED_TRACE(text);
        auto* row = labelled(text);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->label().get_width(), 64);
        EXPECT_EQ(contentX(*hours), contentX(*row));
    }
}

TEST_F(ProfilesPane, AccountTogglesKeepOneAddressAsTheAccountSpellsIt) {
    state::MailProfile profile;
    profile.name = "Home";
    // One address differs from an account only in case, the other belongs to no account. The
    // editor would not produce either, so the profile is set directly on the state.
    profile.accountEmails = {"ANN@example.COM", "gone@example.com"};
    state->profiles().setProfiles({profile});
    auto& pane = host(Gtk::make_managed<ProfilesSettingsView>(*state));
    pane.select(profile.id);
    // A case variant counts; an address of no account has no toggle.
    EXPECT_TRUE(accountCheck(ann)->get_active());
    EXPECT_FALSE(accountCheck(bob)->get_active());
    // There are two accounts, so a third child would be a toggle for the unknown address.
    EXPECT_EQ(find("profile-accounts")->get_first_child()->get_next_sibling()->get_next_sibling(), nullptr);
    accountCheck(ann)->set_active(false);
    EXPECT_EQ(profiles()[0].accountEmails, (std::vector<std::string>{"gone@example.com"}));
    accountCheck(ann)->set_active(true);
    // The address comes back at the end of the list and in the account's spelling, so the earlier
    // variant is neither restored nor doubled.
    EXPECT_EQ(profiles()[0].accountEmails, (std::vector<std::string>{"gone@example.com", "ann@example.com"}));
    // A change from elsewhere shows at once.
    auto replaced = profiles();
    // The edit is made on a copy, because the list is read-only here and a change goes in as a
    // whole through setProfiles.
    replaced[0].accountEmails = {"Bob@Example.com"};
    state->profiles().setProfiles(replaced);
    EXPECT_FALSE(accountCheck(ann)->get_active());
    EXPECT_TRUE(accountCheck(bob)->get_active());
}

TEST_F(ProfilesPane, SwitcherBarSwitchesAndFollowsTheActiveProfile) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* title = Gtk::make_managed<Gtk::Label>("All Inboxes");
    title->add_css_class("title-3");
    box->append(*title);
    // 22 is the button size that the circles are measured against further down.
    auto* bar = Gtk::make_managed<ProfileIconBar>(state->profiles(), state->preferences(), 22);
    box->append(*bar);
    box->set_margin_start(12);
    box->set_margin_end(12);
    window->set_default_size(320, 60);
    host(box);
    EXPECT_FALSE(bar->get_visible());  // no profiles, no bar
    // Every icon a profile can take is drawn: the desktop's or our own.
    auto theme = Gtk::IconTheme::get_for_display(window->get_display());
    for (const auto name : settings::profileIconNames)
        EXPECT_TRUE(theme->has_icon(symbolicIconName(name))) << name;

    state::MailProfile work;
    work.name = "Work";
    work.iconName = "briefcase.fill";
    work.colorName = "teal";
    work.accountEmails = {"ann@example.com"};
    state::MailProfile games;
    games.name = "Games";
    games.iconName = "gamecontroller.fill";
    games.colorName = "purple";
    state->profiles().setProfiles({work, games});
    EXPECT_TRUE(bar->get_visible());
    // The button is looked up at every use instead of being kept, since the bar may rebuild its
    // buttons when the profiles or the active one change. The wait after the first press tests for
    // null for the same reason.
    const auto button = [&](const std::string& id) { return dynamic_cast<Gtk::Button*>(find("profile-button-" + id)); };
    ASSERT_NE(button("all"), nullptr);
    EXPECT_TRUE(button("all")->has_css_class("active"));
    // The shortcut number is the profile's place in the list, starting at 1; 0 stands for all
    // accounts.
    EXPECT_EQ(button(work.id.text())->get_tooltip_text(), "Switch to Work (Alt+1)");
    EXPECT_EQ(button(games.id.text())->get_tooltip_text(), "Switch to Games (Alt+2)");

    // Round buttons of the bar's size, also in a header bar.
    GtkWidget* header = adw_header_bar_new();
    auto* headerBar = Gtk::make_managed<ProfileIconBar>(state->profiles(), state->preferences(), 22);
    adw_header_bar_pack_start(ADW_HEADER_BAR(header), GTK_WIDGET(headerBar->gobj()));
    box->append(*Glib::wrap(header));
    // Widgets have no size before they are laid out, so the circles can be measured only after
    // some frames.
    EXPECT_TRUE(test::ui::waitForFrames(*window));
    for (auto* child = headerBar->get_first_child(); child; child = child->get_next_sibling()) {
        auto* circle = test::ui::findByName(*child, "profile-circle");
        ASSERT_NE(circle, nullptr);
        EXPECT_EQ(circle->get_width(), 22);
        EXPECT_EQ(circle->get_height(), 22);
    }
    // The second bar holds buttons with the same names. It must be gone before the next lookup by
    // name, which could otherwise return a button of the wrong bar.
    box->remove(*Glib::wrap(header));

    press(*button(work.id.text()));
    ASSERT_TRUE(waitUntil([&] { return state->preferences().activeProfileID.get() == work.id; }));
    ASSERT_TRUE(waitUntil([&] { return button(work.id.text()) && button(work.id.text())->has_css_class("active"); }));
    EXPECT_EQ(button(work.id.text())->get_tooltip_text(), "Work: click for All Accounts (Alt+0)");
    EXPECT_FALSE(button("all")->has_css_class("active"));
    // The active profile lists only ann's address, so bob's account drops out.
    EXPECT_EQ(state->profiles().visibleAccounts().size(), 1u);
    screenshotsLightAndDark("profile-switcher-bar");

    // The active profile's button goes back to all accounts; a switch made
    // elsewhere shows at once.
    press(*button(work.id.text()));
    ASSERT_TRUE(waitUntil([&] { return !state->preferences().activeProfileID.get().has_value(); }));
    // This goes past the buttons and needs no wait: the bar follows the state within the call.
    state->profiles().setActiveProfileID(games.id);
    EXPECT_TRUE(button(games.id.text())->has_css_class("active"));
    press(*button("all"));
    ASSERT_TRUE(waitUntil([&] { return !state->preferences().activeProfileID.get().has_value(); }));
}

}  // namespace
}  // namespace nalvo::ui

#include "ui/settings/AccountsSettingsView.h"
#include "ui/settings/SettingsRootView.h"

namespace nalvo::ui {
namespace {

TEST_F(ProfilesPane, TheSettingsViewShowsTheAccountsAndProfilesPanes) {
    // The context is given only the state; its other members keep their defaults, which is enough
    // for the two panes shown here.
    auto& root = host(Gtk::make_managed<SettingsRootView>(SettingsPaneContext{*state}));
    state->showSettings(state::SettingsSection::accounts);
    // The pane is recognised by its type. Waiting for it keeps the screenshots from showing the
    // pane that was there before.
    ASSERT_TRUE(waitUntil([&] { return dynamic_cast<AccountsSettingsView*>(root.pane()) != nullptr; }));
    window->set_default_size(1100, 720);
    screenshotsLightAndDark("settings-view-accounts");
    state->showSettings(state::SettingsSection::profiles);
    ASSERT_TRUE(waitUntil([&] { return dynamic_cast<ProfilesSettingsView*>(root.pane()) != nullptr; }));
    screenshotsLightAndDark("settings-view-profiles");
}

}  // namespace
}  // namespace nalvo::ui
