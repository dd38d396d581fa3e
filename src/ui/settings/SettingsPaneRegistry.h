#pragma once

#include "base/Task.h"
#include "gmail/SignInClient.h"
#include "state/AppState.h"
#include "state/SettingsSection.h"
#include "viewrules/settings/PrivacyFacts.h"

#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <sigc++/signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace nalvo::ui {

// The file choosers of the settings; tests answer them in place of the desktop's.
struct SettingsFileChoosers {
    using Answer = Task<std::optional<std::filesystem::path>>;
    std::function<Answer(Gtk::Window* parent, std::string suggestedName)> chooseExportFile;
    std::function<Answer(Gtk::Window* parent)> chooseImportFile;
    std::function<Answer(Gtk::Window* parent, std::filesystem::path startFolder)> chooseFolder;

    // The desktop's choosers (JSON files; folders).
    static SettingsFileChoosers standard();
};

// The program's update checks as the Updates pane sees them (check-only: the feed is
// read, nothing is downloaded). Missing parts leave their controls off.
struct SettingsUpdateControls {
    // Whether this build has an update feed at all; without one (or this) nothing is
    // ever checked and the pane says so.
    std::function<bool()> hasFeed;
    std::function<bool()> canCheck;
    // A check the user asked for; the program shows its outcome.
    std::function<void()> checkNow;
    std::function<bool()> automaticChecks;
    std::function<void(bool)> setAutomaticChecks;
    std::function<std::optional<std::chrono::system_clock::time_point>()> lastCheckDate;
    // Emitted when whether a check can start, or the last check date, changed.
    sigc::signal<void()>* changed = nullptr;
};

// What a settings pane is built from: the state object and the few program services
// a pane reaches beyond it. `standard` fills in the desktop's and this build's.
struct SettingsPaneContext {
    state::AppState& state;
    SettingsUpdateControls updates = {};
    // Where a sign-in page opens (reconnecting an account); empty: the desktop's browser.
    gmail::BrowserOpener browser;
    SettingsFileChoosers files = SettingsFileChoosers::standard();
    // Where the program's clients connect.
    ConnectionAddresses addresses = standardConnectionAddresses();
    // Opens a web address in the user's browser.
    std::function<void(const std::string& url)> openURL = openInBrowser;
    // The start-at-login entry's folder and program; empty: the desktop's autostart
    // folder and the running program.
    std::filesystem::path autostartFolder = {};
    std::filesystem::path program = {};
    // The release notes (Markdown) and the running version.
    std::function<std::string()> releaseNotes = shippedReleaseNotes;
    std::optional<std::string> installedVersion = runningVersion();

    static ConnectionAddresses standardConnectionAddresses();
    static void openInBrowser(const std::string& url);
    static std::string shippedReleaseNotes();
    static std::optional<std::string> runningVersion();
};

using SettingsPaneFactory = std::function<Gtk::Widget*(SettingsPaneContext&)>;

// The factory of a pane class constructed from the context, for the table.
template <class Pane>
SettingsPaneFactory settingsPane() {
    return [](SettingsPaneContext& context) -> Gtk::Widget* { return Gtk::make_managed<Pane>(context); };
}

// The panes, one line each in SettingsPaneRegistry.cpp.
class SettingsPaneRegistry {
public:
    // A new pane for the section (managed), or null when this build has none for it.
    static Gtk::Widget* make(state::SettingsSection section, SettingsPaneContext& context);
    static bool has(state::SettingsSection section);
};

}  // namespace nalvo::ui
