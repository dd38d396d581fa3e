/*
 * Checks the notifications, shortcuts, privacy and updates panes, and renders every section of the
 * sidebar in both colour schemes. The updates pane gets its facts from functions in a context,
 * which the tests replace with lambdas over local variables to steer what the pane is told and to
 * record what it writes. Opened pages are read back from a list of addresses. Changes to
 * preferences are checked straight after, while clicks and layout are waited for.
 */
#include "ui/settings/SettingsFixture.h"

#include "ui/settings/UpdatesSettingsPane.h"
#include "viewrules/app/AboutText.h"
#include "viewrules/settings/SettingsSidebarRows.h"

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

namespace nalvo::ui {
namespace {

using state::SettingsSection;
using test::ui::waitUntil;

class SmallPanesTest : public testing::SettingsFixture {
protected:
    // Lists the name of each host row's first child, from top to bottom. The names carry the on or
    // off state, and the tests address a row by its position.
    std::vector<std::string> dots() {
        std::vector<std::string> names;
        auto& hosts = find<Gtk::Box>("privacy-hosts");
        for (auto* row = hosts.get_first_child(); row; row = row->get_next_sibling())
            names.push_back(row->get_first_child()->get_name());
        return names;
    }
};

TEST_F(SmallPanesTest, EveryPaneRendersInTheLightAndTheDark) {
    state->showSettings();
    showSettingsView(testContext(), 900, 700);
    // The list is the sidebar's own, so a new section is covered without a change here. It also
    // ties names together: a section titled "Privacy" must have a pane named
    // "settings-pane-privacy".
    for (const auto& row : settingsSidebarRows()) {
        const std::string name = Glib::ustring(std::string(row.title)).lowercase();
        SCOPED_TRACE(name);
        root->select(row.section);
        ASSERT_TRUE(waitUntil([&] { return root->pane() && root->pane()->get_mapped(); }));
        EXPECT_EQ(std::string(root->pane()->get_name()), "settings-pane-" + name);
        testing::screenshotLightAndDark(*window, "settings-pane-" + name);
    }
}

TEST_F(SmallPanesTest, NotificationsStartOnOnOffAndStoreAtOnce) {
    openPane(SettingsSection::notifications);
    EXPECT_TRUE(isOn("settings-mail-notifications"));
    EXPECT_TRUE(isOn("settings-mail-sound"));
    EXPECT_FALSE(isOn("settings-sent-sound"));
    flip("settings-mail-notifications");
    EXPECT_EQ(storedPreferences()["nalvo.mailNotificationsEnabled"], false);
    // A change made elsewhere (an import) shows at once.
    state->preferences().assign(&state::PreferencesState::sentSoundEnabled, true);
    EXPECT_TRUE(isOn("settings-sent-sound"));
}

TEST_F(SmallPanesTest, ShortcutsListTwelveRowsWithTheCloseNote) {
    openPane(SettingsSection::shortcuts);
    auto& rows = find<Gtk::Box>("settings-shortcut-rows");
    std::vector<std::string> lines;
    int dividers = 0;
    // The box is flattened into lines so that order and wording are compared at once. A separator
    // is only counted, a label directly in the box is a note, and anything else is a row with its
    // title first and its keys last.
    for (auto* child = rows.get_first_child(); child; child = child->get_next_sibling()) {
        if (dynamic_cast<Gtk::Separator*>(child)) {
            ++dividers;
        } else if (auto* note = dynamic_cast<Gtk::Label*>(child)) {
            lines.push_back("note: " + std::string(note->get_text()));
        } else {
            auto* title = dynamic_cast<Gtk::Label*>(child->get_first_child());
            auto* keys = dynamic_cast<Gtk::Label*>(child->get_last_child());
            lines.push_back(std::string(title->get_text()) + " = " + std::string(keys->get_text()));
        }
    }
    const std::vector<std::string> expected = {
        "Compose mail = Ctrl+N", "Reply = Ctrl+R", "Reply All = Ctrl+Shift+R", "Forward = Ctrl+Shift+F",
        "Delete = Delete", "Edit Labels = Ctrl+→", "Move to = Ctrl+←", "Synchronise Mailboxes = Ctrl+S",
        "Search Mail = Ctrl+F", "Close message = Ctrl+W",
        "note: Ctrl+W closes Compose or Settings when open, or hides Nalvo otherwise.",
        "Load More = Ctrl+Shift+M", "Paste and Match Style = Ctrl+Shift+V"};
    EXPECT_EQ(lines, expected);
    // Twelve rows have eleven gaps. The note adds a thirteenth line but no divider, as it belongs
    // to the row above it.
    EXPECT_EQ(dividers, 11);
}

TEST_F(SmallPanesTest, PrivacyRowsFollowThePicturePreferencesLive) {
    openPane(SettingsSection::privacy);
    // Positions count from 0. The last two rows follow the picture preferences changed below,
    // which leaves position 3 as the update row.
    const std::vector<std::string> defaults = {"privacy-dot-on", "privacy-dot-on", "privacy-dot-on", "privacy-dot-off",
                                               "privacy-dot-on", "privacy-dot-off", "privacy-dot-off"};
    // This build names no update feed, so the update row is not in use.
    EXPECT_EQ(dots(), defaults);
    state->preferences().assign(&state::PreferencesState::gravatarPictures, true);
    EXPECT_EQ(dots()[5], "privacy-dot-on");
    state->preferences().assign(&state::PreferencesState::domainIconPictures, true);
    EXPECT_EQ(dots()[6], "privacy-dot-on");
    // This preference overrules the two above: both rows go off although their own preferences are
    // still true.
    state->preferences().assign(&state::PreferencesState::showSenderPictures, false);
    EXPECT_EQ(dots()[5], "privacy-dot-off");
    EXPECT_EQ(dots()[6], "privacy-dot-off");
    EXPECT_EQ(std::string(find<Gtk::Label>("privacy-commands").get_text()), "apt-cache policy nalvo\ndpkg --verify nalvo");
    find<Gtk::Button>("privacy-permissions").activate();
    ASSERT_TRUE(waitUntil([&] { return !openedURLs.empty(); }));
    EXPECT_EQ(openedURLs, std::vector<std::string>{"https://myaccount.google.com/permissions"});
}

TEST_F(SmallPanesTest, UpdatesOffersTheCheckAndShowsTheReleaseNotes) {
    bool canCheck = false;
    bool automatic = true;
    int checks = 0;
    std::vector<bool> writes;
    sigc::signal<void()> changed;
    auto context = testContext();
    context.updates.hasFeed = [] { return true; };
    context.updates.canCheck = [&] { return canCheck; };
    context.updates.checkNow = [&] { ++checks; };
    context.updates.automaticChecks = [&] { return automatic; };
    // The setter only records and leaves the local variable true, so the recorded values come from
    // the row's own state: off first, then on.
    context.updates.setAutomaticChecks = [&](bool on) { writes.push_back(on); };
    context.updates.lastCheckDate = [] { return std::chrono::system_clock::now(); };
    context.updates.changed = &changed;
    context.releaseNotes = [] {
        return std::string("# Notes\n## [1.0.0] - 2026-12-01\n- First **release** with `code` and a [page](https://example.org)\n"
                           "## [v0.9]\n- Earlier\n## 1.0.0\n- A repeated heading\n");
    };
    openPane(SettingsSection::updates, std::move(context));
    auto& check = find<Gtk::Button>("settings-check-updates");
    EXPECT_FALSE(check.is_sensitive());
    // The pane does not watch the value. It asks again when the signal is emitted, so the order of
    // these two lines matters.
    canCheck = true;
    changed.emit();
    EXPECT_TRUE(check.is_sensitive());
    check.activate();
    EXPECT_TRUE(waitUntil([&] { return checks == 1; }));
    EXPECT_TRUE(std::string(find<Gtk::Label>("settings-last-checked").get_text()).starts_with("Last checked "));
    // Showing writes nothing; each change writes once.
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(isOn("settings-automatic-checks"));
    flip("settings-automatic-checks");
    flip("settings-automatic-checks");
    EXPECT_EQ(writes, (std::vector<bool>{false, true}));

    auto& notes = find<WhatsNewTextView>("whats-new-text");
    // The text view takes its height once its lines are laid out, a frame or more later.
    ASSERT_TRUE(waitUntil([&] { return notes.get_height() > 0; }));
    const std::string text = notes.get_buffer()->get_text();
    // The title line is dropped, the brackets around a version go, and bold, code and link marks
    // leave only their text. "v0.9" keeps its letter. "Installed" follows both 1.0.0 headings, so
    // a repeated heading is treated like the first.
    EXPECT_EQ(text, "1.0.0   2026-12-01   Installed\n•\tFirst release with code and a page\nv0.9\n•\tEarlier\n"
                    "1.0.0   Installed\n•\tA repeated heading\n");
    // Buffer offsets count characters, hence the search in a ustring. In a plain string the bullet
    // before the link takes three bytes, which would put the position two too far.
    const auto link = notes.get_buffer()->get_iter_at_offset(static_cast<int>(Glib::ustring(text).find("page")));
    EXPECT_EQ(notes.linkAt(link), "https://example.org");
    // A click on the link opens it, once the pane has stopped moving (the notes are laid out
    // a few lines at a time, and the rows above them may still wrap).
    ASSERT_TRUE(test::ui::waitUntilQuiet(*window));
    Gdk::Rectangle place;
    notes.get_iter_location(link, place);
    int x = 0, y = 0;
    // The location is in buffer coordinates, which ignore scrolling and margins, while the pointer
    // needs widget coordinates. Four pixels in and half the line's height down land inside the
    // link's first letters.
    notes.buffer_to_window_coords(Gtk::TextWindowType::WIDGET, place.get_x() + 4, place.get_y() + place.get_height() / 2, x, y);
    ASSERT_TRUE(test::ui::clickWithPointer(notes, x, y));
    EXPECT_TRUE(waitUntil([&] { return openedURLs == std::vector<std::string>{"https://example.org"}; }));
    testing::screenshotLightAndDark(*window, "settings-updates-notes");
}

// A build without an update feed: the automatic checks show off, cannot be turned
// on, and the row says why; the check button is off too.
TEST_F(SmallPanesTest, UpdatesWithoutAFeedShowAutomaticChecksOffWithTheReason) {
    std::vector<bool> writes;
    auto context = testContext();
    context.updates.hasFeed = [] { return false; };
    context.updates.canCheck = [] { return false; };
    context.updates.automaticChecks = [] { return true; };  // the stored default
    context.updates.setAutomaticChecks = [&](bool on) { writes.push_back(on); };
    openPane(SettingsSection::updates, std::move(context));
    auto& row = find<Gtk::Widget>("settings-automatic-checks");
    EXPECT_FALSE(isOn("settings-automatic-checks"));
    EXPECT_FALSE(row.is_sensitive());
    std::string texts;
    // The lambda calls itself, so it needs a named std::function type. Gathering the text of all
    // labels in the row keeps the test independent of where the reason is placed.
    const std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) texts += label->get_text() + "\n";
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child);
    };
    collect(row);
    EXPECT_NE(texts.find("Not available: this build of Nalvo has no update server"), std::string::npos) << texts;
    EXPECT_FALSE(find<Gtk::Button>("settings-check-updates").is_sensitive());
    // Showing the row off must not overwrite the stored choice, which is still on.
    EXPECT_TRUE(writes.empty());
    testing::screenshotLightAndDark(*window, "settings-updates-without-feed");
}

// The support card's button opens the page the menu's "Support Nalvo…" opens.
TEST_F(SmallPanesTest, UpdatesSupportCardOpensTheMakersPage) {
    openPane(SettingsSection::updates, testContext());
    auto& button = find<Gtk::Button>("settings-support-button");
    EXPECT_FALSE(button.has_css_class("flat")) << "a bordered button";
    // A click at (8, 8) can hit the button only once it has a size.
    ASSERT_TRUE(waitUntil([&] { return button.get_width() > 0; }));
    ASSERT_TRUE(test::ui::clickWithPointer(button, 8, 8));
    EXPECT_TRUE(waitUntil([&] { return openedURLs == std::vector<std::string>{app::kMakerWebsite}; }));
}

TEST_F(SmallPanesTest, UpdatesWithoutNotesOrVersionLeavesThemOut) {
    auto context = testContext();
    context.installedVersion = std::nullopt;
    // A heading with nothing under it counts as no notes, so the whole section is left out.
    context.releaseNotes = [] { return std::string("## 1.0\n"); };
    openPane(SettingsSection::updates, std::move(context));
    // The section must not exist at all, which find cannot express because it returns a reference;
    // findByName gives null. The last-checked label does exist and is only hidden.
    EXPECT_EQ(test::ui::findByName(*root, "settings-whats-new"), nullptr);
    EXPECT_FALSE(find<Gtk::Button>("settings-check-updates").is_sensitive());
    EXPECT_FALSE(isShown("settings-last-checked"));
}

}  // namespace
}  // namespace nalvo::ui
