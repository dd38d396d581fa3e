#pragma once

#include "app/AdwaitaApplication.h"
#include "app/CommandActions.h"
#include "app/ComposeQuitGuard.h"
#include "app/DesktopClock.h"
#include "app/PreparedComposeWindow.h"
#include "app/ProgramServices.h"
#include "app/ShellIntegration.h"
#include "app/WindowRegistry.h"
#include "ui/common/ViewLifetime.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "viewrules/app/WindowScenes.h"
#include "base/GLibScheduler.h"
#include "base/ObjectRef.h"
#include "base/TaskHandle.h"

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <sigc++/connection.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nalvo::app {

// The application: one running instance that receives mailto: and nalvo: links,
// the window registry, zoom keys, quit with a queued send, About.
class NalvoApp : public AdwaitaApplication {
public:
    static constexpr const char* kApplicationID = "com.orvendalim.Nalvo";

    struct Options {
        Gio::Application::Flags flags = Gio::Application::Flags::HANDLES_OPEN;
        // What the services are built from, on first need; default ServiceSetup::standard().
        std::function<ServiceSetup()> setup;
    };

    static Glib::RefPtr<NalvoApp> create(Gio::Application::Flags flags = Gio::Application::Flags::HANDLES_OPEN);
    static Glib::RefPtr<NalvoApp> create(Options options);
    ~NalvoApp() override;

    // The main window; null until it first shows and after it was closed.
    Gtk::ApplicationWindow* mainWindow() const;
    WindowRegistry& windows() { return windows_; }
    // The state object; null until the main window (or a link) first needs it.
    state::AppState* appState() const { return services_ ? &services_->state() : nullptr; }
    ProgramServices* services() const { return services_.get(); }
    Scheduler* scheduler() const { return scheduler_.get(); }

    // Routes an address the desktop opened in Nalvo.
    void openURL(const std::string& url);
    // Shows (or raises) the window of a key.
    Gtk::Window& showWindow(const WindowKey& key);
    // Quits at once, or first asks about compose windows with unsaved text (saving
    // them as drafts when told to), and sends a queued message (at most 30 seconds).
    void requestQuit();
    // The question about unsaved compose windows; null before start-up.
    ComposeQuitGuard* composeQuitGuard() const { return composeQuitGuard_.get(); }
    bool isWaitingForSendBeforeQuit() const { return waitingForSend_; }
    // The launch (accounts, the first sync, where the focus starts) is still under way.
    bool isLaunching() const { return !launchTask_.isEmpty() && !launchTask_.isDone(); }
    // Whether the last profile asked for by name (the command line's switch) was unknown.
    bool wasUnknownProfileChosen() const { return unknownProfileChosen_; }
    // The names of the profiles, in the user's order.
    std::vector<std::string> profileNames();
    // Shows (or raises) the main window, building the services first; the windows
    // hidden with the application come back with it, behind it.
    Gtk::Window& presentMainWindow();
    // Hides every window, as hiding the application does (the tray brings it back).
    void hideApplication();
    // One zoom step of the reading or, with a compose window in front, compose zoom.
    void zoom(std::int64_t step);
    // The menu commands and the desktop integration; null before start-up.
    CommandActions* commands() const { return commands_.get(); }
    // Whether a compose window is built ahead and waiting for the next compose request.
    bool hasPreparedComposeWindow() const { return preparedCompose_ && preparedCompose_->isReady(); }
    ShellIntegration* shell() const { return shell_.get(); }

protected:
    explicit NalvoApp(Options options);

    void on_startup() override;
    void on_activate() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
    void on_shutdown() override;
    void on_window_added(Gtk::Window* window) override;

private:
    ProgramServices& ensureServices();
    WindowRegistry::Made makeWindow(const WindowKey& key);
    // A compose window of the draft `draftID`, or a prepared one waiting for its draft.
    Gtk::ApplicationWindow* makeComposeWindow(std::optional<UUID> draftID, bool prepared);
    void installActions();
    void watchState(state::AppState& state);
    // The profiles' names as the state of a read-only action, for a second launch.
    void publishProfileNames(state::AppState& state);
    void addAccount();
    void quitNow();
    void quitAfterComposes();
    void checkForUpdates(bool userAsked);
    void showUpdateResult(const std::string& heading, const std::string& body, std::optional<std::string> page);
    // The hourly check runs while a feed is configured and automatic checks are on.
    void scheduleAutomaticUpdateChecks();
    bool automaticUpdateChecks();
    ui::SettingsUpdateControls updateControls();
    void noteWindowActivity();
    // The launch waits for a shown main window's first frame: the cached rows in that
    // frame need none of its work.
    void launchAfterFirstFrame(Gtk::Window& window);
    void stopWaitingForFrame();
    void startLaunch();

    Options options_;
    std::unique_ptr<GLibScheduler> scheduler_;
    std::unique_ptr<ScopedScheduler> schedulerScope_;
    std::unique_ptr<CommandActions> commands_;
    std::unique_ptr<ShellIntegration> shell_;
    std::unique_ptr<ComposeQuitGuard> composeQuitGuard_;
    std::unique_ptr<ProgramServices> services_;
    std::unique_ptr<DesktopClockWatch> clockWatch_;
    WindowRegistry windows_;
    std::unique_ptr<PreparedComposeWindow> preparedCompose_;
    ui::ViewLifetime stateLifetime_;
    TaskHandle launchTask_;
    ObjectRef<GdkFrameClock> launchClock_;
    gulong launchPaint_ = 0;
    TaskHandle addAccountTask_;
    TaskHandle quitSendTask_;
    sigc::connection quitTimeout_;
    TaskHandle updateTask_;
    sigc::connection updateTimer_;
    // A check started or ended: the Updates pane redraws.
    sigc::signal<void()> updateStateChanged_;
    bool waitingForSend_ = false;
    bool unknownProfileChosen_ = false;
    bool heldForSend_ = false;
    // A later activation is a new launch reaching the running instance.
    bool activatedBefore_ = false;
    // The windows that were showing when the application was hidden.
    std::vector<WindowKey> hiddenWithApplication_;
    // Whether one of our windows had the keyboard focus at the last look, and
    // whether a look is already queued.
    bool active_ = false;
    bool activityCheckQueued_ = false;
};

}  // namespace nalvo::app
