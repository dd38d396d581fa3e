/*
 * Drives the general settings pane through its named widgets and compares what a widget shows,
 * what the preferences state holds and what is stored. A test opens the pane, then either acts on
 * a widget and reads the state, or assigns a preference and checks that the pane follows. Tests
 * that need a file dialog or another program path change a context first, because opening the pane
 * takes the context by move. The effects of button clicks are waited for, while flips and
 * assignments are checked straight after.
 */
#include "ui/settings/SettingsFixture.h"

#include "base/Task.h"
#include "ui/settings/SettingsPage.h"
#include "viewrules/settings/SettingsChoices.h"

#include <glibmm/miscutils.h>
#include <gtkmm/button.h>

#include <fstream>

namespace nalvo::ui {
namespace {

using state::SettingsSection;
using test::ui::waitUntil;

class GeneralPaneTest : public testing::SettingsFixture {
protected:
    // GTK marks an empty selection with a special position. Turning it into nullopt lets a test
    // tell "nothing picked" from entry 0, which is a real choice.
    std::optional<guint> shownEntry(const std::string& picker) {
        const auto selected = find<SettingsChoicePicker>(picker).get_selected();
        if (selected == GTK_INVALID_LIST_POSITION) return std::nullopt;
        return selected;
    }
    // The button's click comes a moment after it is activated.
    void click(const std::string& name) { find<Gtk::Button>(name).activate(); }
    // The confirmation sheet's button, once the sheet shows.
    bool answerSheet(const char* button) {
        // The wait's condition also stores the window it found, so the pointer is set once the
        // wait succeeds.
        GtkWindow* sheet = nullptr;
        if (!waitUntil([&] { return (sheet = test::ui::findWindow("confirmation-sheet")) != nullptr; })) return false;
        auto* widget = test::ui::findByName(*Glib::wrap(GTK_WIDGET(sheet)), button);
        if (!widget) return false;
        gtk_widget_activate(widget->gobj());
        // Waiting until the sheet is gone keeps a second call from finding the sheet of the first
        // one, as when an import is cancelled and then started again.
        return waitUntil([] { return test::ui::findWindow("confirmation-sheet") == nullptr; });
    }
};

TEST_F(GeneralPaneTest, StoredValuesShowAndSwitchesRevealTheirRows) {
    writePreferences({{"nalvo.markReadDelay", 3}, {"nalvo.undoSendDelay", 0}});
    make();
    openPane(SettingsSection::general);
    // A delay that is none of the choices stays stored and shows no entry.
    EXPECT_EQ(shownEntry("settings-mark-read"), std::nullopt);
    EXPECT_EQ(state->preferences().markReadDelay.get(), 3);
    // The picker works in positions and the preference in delays: position 5 is stored as -1.
    find<SettingsChoicePicker>("settings-mark-read").set_selected(5);
    EXPECT_EQ(storedPreferences()["nalvo.markReadDelay"], -1);

    EXPECT_FALSE(isShown("settings-undo-send-options"));
    // One preference holds both the switch and the delay. Turning the switch on replaces 0 with
    // 10, which is entry 1 of the delay picker; turning it off writes 0 again.
    flip("settings-undo-send");
    EXPECT_EQ(storedPreferences()["nalvo.undoSendDelay"], 10);
    EXPECT_TRUE(isShown("settings-undo-send-options"));
    EXPECT_EQ(shownEntry("settings-undo-send-delay"), 1u);
    flip("settings-undo-send");
    EXPECT_EQ(storedPreferences()["nalvo.undoSendDelay"], 0);
    EXPECT_FALSE(isShown("settings-undo-send-options"));

    EXPECT_FALSE(isShown("settings-send-archive-default"));
    state->preferences().assign(&state::PreferencesState::sendAndArchiveEnabled, true);
    EXPECT_TRUE(isShown("settings-send-archive-default"));

    // The rows from here on are disabled, not hidden, when the setting they depend on rules them
    // out, so they are asked for isEnabled instead of isShown.
    flip("settings-show-in-tray");
    EXPECT_FALSE(isEnabled("settings-hide-launcher-icon"));
    state->preferences().assign(&state::PreferencesState::pasteAdoptsComposeFont, false);
    EXPECT_FALSE(isEnabled("settings-paste-colours"));
    EXPECT_FALSE(isEnabled("settings-folder-row"));
    state->preferences().assign(&state::PreferencesState::saveAttachmentsToFolder, true);
    EXPECT_TRUE(isEnabled("settings-folder-row"));
    testing::screenshotLightAndDark(*window, "settings-general-pane");
    screenshotPaneEnd("settings-general-end");
}

TEST_F(GeneralPaneTest, ClearRecentSearchesShowsOnlyWhileThereAreSome) {
    openPane(SettingsSection::general);
    EXPECT_FALSE(isShown("settings-clear-recent-searches"));
    state->preferences().assign(&state::PreferencesState::showSearchSuggestions, true);
    state->preferences().assign(&state::PreferencesState::recentSearches, std::vector<std::string>{"from:ann"});
    EXPECT_TRUE(isShown("settings-clear-recent-searches"));
    click("settings-clear-recent-searches");
    EXPECT_TRUE(waitUntil([&] { return state->preferences().recentSearches.get().empty(); }));
    EXPECT_FALSE(isShown("settings-clear-recent-searches"));
}

TEST_F(GeneralPaneTest, TheAttachmentFolderShowsFromHomeAndAChosenOneIsStored) {
    const auto chosen = dir.path() / "Chosen";
    std::vector<std::filesystem::path> startFolders;
    auto context = testContext();
    std::optional<std::filesystem::path> answer;
    // The lambda reads the answer when it is called, so the same one first reports a cancelled
    // dialog (nullopt) and later the chosen folder.
    context.files.chooseFolder = [&](Gtk::Window*, std::filesystem::path start) -> Task<std::optional<std::filesystem::path>> {
        startFolders.push_back(start);
        co_return answer;
    };
    openPane(SettingsSection::general, std::move(context));
    const auto home = std::filesystem::path(Glib::get_home_dir());
    state->preferences().assign(&state::PreferencesState::attachmentSaveFolder, home / "Downloads");
    EXPECT_EQ(std::string(find<Gtk::Label>("settings-attachment-folder").get_text()), "~/Downloads");

    click("settings-choose-folder");  // cancelled
    // A cancel changes no preference that could be waited for, so the recorded call is the sign
    // that the click was handled.
    ASSERT_TRUE(waitUntil([&] { return startFolders.size() == 1; }));
    EXPECT_EQ(startFolders[0], home / "Downloads");
    EXPECT_EQ(state->preferences().attachmentSaveFolder.get(), home / "Downloads");
    answer = chosen;
    click("settings-choose-folder");
    ASSERT_TRUE(waitUntil([&] { return state->preferences().attachmentSaveFolder.get() == chosen; }));
    // Only a path below the home folder is shortened to "~", so the chosen folder is expected in
    // full.
    EXPECT_EQ(std::string(find<Gtk::Label>("settings-attachment-folder").get_text()), chosen.string());
}

TEST_F(GeneralPaneTest, OpenAtLoginWritesAndRemovesTheAutostartEntry) {
    openPane(SettingsSection::general);
    const auto entry = dir.path() / "autostart" / "com.orvendalim.Nalvo.desktop";
    EXPECT_FALSE(isOn("settings-open-at-login"));
    flip("settings-open-at-login");
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(isOn("settings-open-at-login"));
    flip("settings-open-at-login");
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(isOn("settings-open-at-login"));
    EXPECT_FALSE(state->statusLine().statusMessage.get().has_value());
}

TEST_F(GeneralPaneTest, AnAutostartFailureIsReportedAndTheToggleShowsTheTruth) {
    // A regular file in this place makes it impossible to create an entry below it, even for a
    // user whom permission bits would not stop.
    std::ofstream(dir.path() / "autostart") << "a file in the folder's place";
    openPane(SettingsSection::general);
    flip("settings-open-at-login");
    // The toggle follows the entry on disk, not the click: the write failed, so it is off again.
    EXPECT_FALSE(isOn("settings-open-at-login"));
    ASSERT_TRUE(state->statusLine().statusMessage.get().has_value());
    EXPECT_TRUE(state->statusLine().statusMessage.get()->starts_with("Could not change autostart: "));
    EXPECT_TRUE(state->statusLine().statusIsError.get());
}

// A program path the desktop cannot start: refused with the reason, the toggle off.
TEST_F(GeneralPaneTest, AProgramPathTheDesktopCannotStartLeavesTheToggleOff) {
    auto context = testContext();
    // In a desktop entry's Exec line "%" starts a field code, so this path cannot be written there
    // as it is.
    context.program = "/opt/100%/nalvo";
    openPane(SettingsSection::general, std::move(context));
    flip("settings-open-at-login");
    EXPECT_FALSE(isOn("settings-open-at-login"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "autostart" / "com.orvendalim.Nalvo.desktop"));
    EXPECT_EQ(state->statusLine().statusMessage.get(),
              std::optional<std::string>("Could not change autostart: the program's path holds a \"%\", which the "
                                         "desktop cannot start"));
}

TEST_F(GeneralPaneTest, ExportThenImportRoundTripsAndCancelImportsNothing) {
    const auto file = dir.path() / "exported.json";
    std::vector<std::string> proposedNames;
    auto context = testContext();
    // Both dialogs answer with the same file, so the import reads what the export wrote.
    context.files.chooseExportFile = [&](Gtk::Window*, std::string name) -> Task<std::optional<std::filesystem::path>> {
        proposedNames.push_back(name);
        co_return file;
    };
    context.files.chooseImportFile = [&](Gtk::Window*) -> Task<std::optional<std::filesystem::path>> { co_return file; };
    // The export takes false and 20, and both are changed to true and 0 before the import. Only
    // the file can bring the first pair back.
    state->preferences().assign(&state::PreferencesState::blockTrackers, false);
    state->preferences().assign(&state::PreferencesState::undoSendDelay, std::int64_t{20});
    openPane(SettingsSection::general, std::move(context));

    click("settings-export");
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(file); }));
    ASSERT_EQ(proposedNames.size(), 1u);
    EXPECT_EQ(proposedNames[0], settingsExportFileName(std::chrono::system_clock::now()));

    state->preferences().assign(&state::PreferencesState::blockTrackers, true);
    state->preferences().assign(&state::PreferencesState::undoSendDelay, std::int64_t{0});
    click("settings-import");
    ASSERT_TRUE(answerSheet("confirmation-cancel"));
    // Still true after the cancel, although the file holds false: choosing a file alone applies
    // nothing.
    EXPECT_TRUE(state->preferences().blockTrackers.get());

    click("settings-import");
    ASSERT_TRUE(answerSheet("confirmation-confirm"));
    ASSERT_TRUE(waitUntil([&] { return !state->preferences().blockTrackers.get(); }));
    EXPECT_EQ(state->preferences().undoSendDelay.get(), 20);
    // The pane follows what the import changed.
    EXPECT_TRUE(isOn("settings-undo-send"));
    // The imported 20 is not zero, so the switch is on and its options show.
    EXPECT_TRUE(isShown("settings-undo-send-options"));
}

}  // namespace
}  // namespace nalvo::ui
