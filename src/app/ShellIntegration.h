#pragma once

#include "app/DesktopNotifier.h"
#include "app/TrayIcon.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/app/Commands.h"
#include "viewrules/app/NewMailAnnouncer.h"
#include "viewrules/app/TrayMenu.h"
#include "state/AppState.h"

#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace nalvo::app {

class NalvoApp;

// What the shell gives the desktop beyond windows: new-mail notifications, the
// launcher count, sounds, the clipboard, and the tray item with its menu.
class ShellIntegration {
public:
    explicit ShellIntegration(NalvoApp& app);
    ~ShellIntegration();
    ShellIntegration(const ShellIntegration&) = delete;
    ShellIntegration& operator=(const ShellIntegration&) = delete;

    // Fills the state object's desktop hooks; call before the state object is made.
    void addHooks(state::AppState::PlatformHooks& hooks);
    // Follows the state object from now on; the tray shows while its preference is on.
    void watch(state::AppState& state);
    void unwatch();

    // Whether a tray host shows our item now (asks the bus, at most a second).
    bool trayHostAvailableNow();
    // The launcher icon as the preferences and full-screen windows want it. Hidden
    // only while a tray host shows our item: every window skips the taskbar, and
    // Nalvo runs on in the tray when its windows close.
    void applyLauncherPolicy();
    bool launcherIconHidden() const { return launcherHidden_; }
    TrayFacts trayFacts() const;
    void refreshTrayNow();

    // Offers a written message file to an application the user picks; `text`
    // (subject and link) goes to the clipboard.
    void shareFile(const std::filesystem::path& file, const std::optional<std::string>& text);

    TrayIcon* tray() { return tray_.get(); }
    NewMailAnnouncer& announcer() { return announcer_; }
    DesktopNotifier& notifier() { return notifier_; }
    // The connection the tray and the launcher count use.
    GDBusConnection* connection() const;

private:
    void installActions();
    void updateTrayPresence();
    void followWindow(Gtk::Window& window);
    void scheduleTrayRefresh();

    NalvoApp& app_;
    DesktopNotifier notifier_;
    NewMailAnnouncer announcer_;
    state::AppState* state_ = nullptr;
    std::unique_ptr<TrayIcon> tray_;
    ui::ViewLifetime lifetime_;
    sigc::connection pendingTrayRefresh_;
    sigc::connection windowAdded_;
    bool launcherHidden_ = false;
    bool heldForTray_ = false;
};

}  // namespace nalvo::app
