#include "app/NalvoApp.h"

#include "app/AboutWindow.h"
#include "app/MainWindowContent.h"
#include "ui/common/TooltipGuard.h"
#include "ui/common/PopoverFocus.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/main/MainWindowView.h"
#include "ui/settings/SettingsRootView.h"
#include "ui/reading/MessageSourceView.h"
#include "viewrules/app/ActivationPolicy.h"
#include "viewrules/app/AppConfig.h"
#include "viewrules/app/OpenedURL.h"
#include "viewrules/app/ProfileSwitch.h"
#include "gmail/UserFacingError.h"
#include "base/Log.h"
#include "base/Task.h"

#include <adwaita.h>
#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace nalvo::app {

namespace {

constexpr auto kLogCategory = "app";
// The quit's last resort: the sends' own wait ends after 30 seconds, with a word to
// the user when a message may not have gone out.
constexpr unsigned kQuitSendTimeoutSeconds = 40;
// Automatic update checks, when the build names a feed.
constexpr unsigned kUpdateCheckIntervalSeconds = 60 * 60;
// The update checker's own settings, beside the preferences but not among them.
constexpr std::string_view kAutomaticUpdateChecksKey = "nalvo.updates.automaticChecks";
constexpr std::string_view kLastUpdateCheckKey = "nalvo.updates.lastCheck";

}  // namespace

Glib::RefPtr<NalvoApp> NalvoApp::create(Gio::Application::Flags flags) {
    Options options;
    options.flags = flags;
    return create(std::move(options));
}

Glib::RefPtr<NalvoApp> NalvoApp::create(Options options) {
    return Glib::make_refptr_for_instance<NalvoApp>(new NalvoApp(std::move(options)));
}

NalvoApp::NalvoApp(Options options)
    : AdwaitaApplication(kApplicationID, options.flags), options_(std::move(options)) {
    Glib::set_application_name("Nalvo");
    // Told when the session ends, so unsaved compose windows can be kept as drafts.
    property_register_session() = true;
}

NalvoApp::~NalvoApp() {
    stopWaitingForFrame();
    stateLifetime_.reset();
    windows_.onRemoved = nullptr;
    windows_.closeAll();
    preparedCompose_.reset();
}

void NalvoApp::on_startup() {
    // libadwaita starts here, with our stylesheets.
    AdwaitaApplication::on_startup();
    ui::hideTooltipsWhilePopoversShow();
    ui::returnFocusWhenPopoversClose();
    scheduler_ = std::make_unique<GLibScheduler>();
    schedulerScope_ = std::make_unique<ScopedScheduler>(*scheduler_);
    installActions();
    // Closing windows never ends Nalvo, Quit does: as the one instance on the session
    // bus, a new launch reaches it and shows a window again.
    if (!(g_application_get_flags(G_APPLICATION(gobj())) & G_APPLICATION_NON_UNIQUE) && get_dbus_connection())
        hold();
    commands_ = std::make_unique<CommandActions>(*this);
    shell_ = std::make_unique<ShellIntegration>(*this);
    composeQuitGuard_ = std::make_unique<ComposeQuitGuard>(*scheduler_);
    preparedCompose_ = std::make_unique<PreparedComposeWindow>(
        [this]() -> Gtk::Window* { return services_ ? makeComposeWindow(std::nullopt, true) : nullptr; });
    // The session is ending: there is no one to ask, so changed compose windows
    // become drafts, with the logout held off until they are saved.
    signal_query_end().connect([this] {
        auto* state = appState();
        if (!state || composeQuitGuard_->isBusy()) return;
        const guint cookie = gtk_application_inhibit(gobj(), nullptr, GTK_APPLICATION_INHIBIT_LOGOUT, "Saving drafts");
        composeQuitGuard_->saveAll(state->compose(), [this, cookie](bool) {
            if (cookie) uninhibit(cookie);
        });
    });
}

void NalvoApp::on_shutdown() {
    stateLifetime_.reset();
    windows_.onRemoved = nullptr;
    // A tooltip GTK was about to show for the control under the pointer would, on the
    // drain's turns below, ask for the pointer over a window already gone. Dropping the
    // display's tooltip takes its pending timeout with it.
    if (GdkDisplay* display = gdk_display_get_default())
        g_object_set_qdata(G_OBJECT(display), g_quark_from_static_string("gdk-display-current-tooltip"), nullptr);
    windows_.closeAll();
    preparedCompose_.reset();
    if (shell_) shell_->unwatch();
    if (commands_) commands_->unwatch();
    stopWaitingForFrame();
    launchTask_.cancel();
    addAccountTask_.cancel();
    updateTask_.cancel();
    updateTimer_.disconnect();
    quitSendTask_.cancel();
    composeQuitGuard_.reset();
    // The state object starts tasks it does not keep (opening a message, links): they are
    // cancelled and drained while the state still exists. Ending them changes state
    // properties, and views not yet finalized queue idle refreshes for those, which may
    // start tasks again: both run until quiet, while the state and the scheduler they use
    // are still there, rather than in the application's last turns of the main loop.
    for (int round = 0; round < 20; ++round) {
        scheduler_->endTasks();
        // Still waiting for a worker after the bounded wait: no further round helps.
        if (scheduler_->backgroundInFlight() > 0 || !g_main_context_pending(nullptr)) break;
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    }
    // A worker that never returns (a blocking read, an endless decode) would hold the
    // process for ever where the workers are joined at exit, and may still use the
    // state: the program ends here, without tearing anything down under it.
    if (scheduler_->backgroundInFlight() > 0) {
        log::error(kLogCategory, "workers still busy after quitting: the program ends without them");
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
    clockWatch_.reset();
    services_.reset();
    schedulerScope_.reset();
    scheduler_.reset();
    AdwaitaApplication::on_shutdown();
}

void NalvoApp::installActions() {
    // The menu commands (quit, zoom, about and the rest) come from the command table.
    add_action("add-account", [this] { addAccount(); });
    add_action("check-for-updates", [this] { checkForUpdates(true); });
    // "nalvo --profile NAME" on a running instance arrives here.
    add_action_with_parameter(std::string(kSetProfileActionName), Glib::VARIANT_TYPE_STRING,
                              [this](const Glib::VariantBase& parameter) {
                                  const auto name =
                                      Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
                                  unknownProfileChosen_ = !ensureServices().state().profiles().selectProfileNamed(name.raw());
                                  if (unknownProfileChosen_)
                                      log::notice("app", "no profile of the name given on the command line");
                              });
}

ProgramServices& NalvoApp::ensureServices() {
    if (!services_) {
        ServiceSetup setup = options_.setup ? options_.setup() : ServiceSetup::standard();
        // Through showWindow: a main window Ctrl+W hid is the application's again, its × working.
        setup.hooks.activateApplication = [this] {
            if (services_) presentMainWindow();
        };
        shell_->addHooks(setup.hooks);
        services_ = std::make_unique<ProgramServices>(*scheduler_, std::move(setup));
        watchState(services_->state());
        publishProfileNames(services_->state());
        commands_->watch(services_->state());
        shell_->watch(services_->state());
        // A change of the desktop's clock shows in every time on screen at once.
        clockWatch_ = std::make_unique<DesktopClockWatch>([this] {
            if (services_) services_->state().signalTimeFormatChanged.emit();
        });
        // The check commands are offered only while a check is possible.
        const bool canCheck = services_->updates().canCheck();
        if (auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(lookup_action("check-for-updates")))
            action->set_enabled(canCheck);
        scheduleAutomaticUpdateChecks();
    }
    return *services_;
}

std::vector<std::string> NalvoApp::profileNames() {
    std::vector<std::string> names;
    for (const auto& profile : ensureServices().state().preferences().profiles.get()) names.push_back(profile.name);
    return names;
}

void NalvoApp::publishProfileNames(state::AppState& state) {
    const auto names = [&state] {
        std::vector<Glib::ustring> names;
        for (const auto& profile : state.preferences().profiles.get()) names.emplace_back(profile.name);
        return Glib::Variant<std::vector<Glib::ustring>>::create(names);
    };
    auto action = Gio::SimpleAction::create(std::string(kProfileNamesActionName), names());
    action->set_enabled(false);  // read only: a second launch reads its state
    add_action(action);
    stateLifetime_ += state.preferences().profiles.signalChanged().connect(
        [action, names] { action->set_state(names()); });
}

void NalvoApp::watchState(state::AppState& state) {
    // The palette's update, compose and settings commands.
    state.search().paletteTargets.canCheckForUpdates = [this] {
        return services_ && services_->updates().canCheck() && updateTask_.isDone();
    };
    state.search().paletteTargets.checkForUpdates = [this] { checkForUpdates(true); };
    state.search().paletteTargets.composeNewMessage = [&state](std::optional<UUID> accountID) {
        state.composeNewMessage(accountID);
    };
    state.search().paletteTargets.showSettings = [this, &state] {
        presentMainWindow();
        state.showSettings();
    };
    // Window requests react to their token, never to its value.
    stateLifetime_ += state.compose().composeWindowToken.signalChanged().connect([this, &state] {
        if (const auto id = state.compose().composeWindowDraftID.get()) showWindow({WindowRole::compose, *id});
    });
    stateLifetime_ += state.reading().sourceWindowToken.signalChanged().connect([this, &state] {
        showWindow({WindowRole::messageSource, state.reading().sourceWindowMessageID.get()});
    });
    // A queued message keeps the program alive even with every window closed.
    stateLifetime_ += state.compose().pendingSend.signalChanged().connect([this, &state] {
        const bool pending = state.compose().pendingSend.get().has_value();
        if (pending && !heldForSend_) {
            hold();
            heldForSend_ = true;
        } else if (!pending && heldForSend_ && !waitingForSend_) {
            heldForSend_ = false;
            release();
        }
    });
}

void NalvoApp::on_window_added(Gtk::Window* window) {
    Gtk::Application::on_window_added(window);
    window->property_is_active().signal_changed().connect([this] { noteWindowActivity(); });
}

// Nalvo became active when one of its windows took the focus while none had it.
// The look waits one main-loop turn: moving the focus between two of our windows
// passes through a moment where neither has it.
void NalvoApp::noteWindowActivity() {
    if (activityCheckQueued_ || !scheduler_) return;
    activityCheckQueued_ = true;
    scheduler_->post([this] {
        activityCheckQueued_ = false;
        bool active = false;
        for (auto* window : get_windows()) active = active || window->is_active();
        const bool became = active && !active_;
        active_ = active;
        if (became && services_) services_->state().mailSync().signalDidBecomeActive.emit();
    });
}

Gtk::ApplicationWindow* NalvoApp::mainWindow() const {
    auto* window = windows_.find({WindowRole::main, std::nullopt});
    return dynamic_cast<Gtk::ApplicationWindow*>(window);
}

WindowRegistry::Made NalvoApp::makeWindow(const WindowKey& key) {
    if (key.role == WindowRole::about) {
        auto made = makeAboutWindow();
        add_window(*made.window);
        return made;
    }
    if (key.role == WindowRole::compose) {
        Gtk::Window* window = key.id && preparedCompose_ ? preparedCompose_->take(*key.id) : nullptr;
        if (!window) window = makeComposeWindow(key.id, false);
        add_window(*window);
        // The next compose request finds a window ready again.
        if (preparedCompose_) preparedCompose_->prepareAfterFirstFrame(*window);
        return {window, [](Gtk::Window* w) { delete w; }};
    }
    auto* window = new Gtk::ApplicationWindow();
    window->set_name(std::string(windowScene(key.role).identifier));
    if (key.role == WindowRole::main) {
        auto* state = services_ ? &services_->state() : nullptr;
        // The cached rows are in place before the window's first frame.
        if (state) state->showCachedMailbox();
        ui::MainWindowView::Options options;
        // With no account connected the list's empty state offers the settings to add
        // one; where sign-in cannot work (no client set up, no state) the list column
        // says why instead.
        options.makeListPlaceholder = [state]() -> Gtk::Widget* {
            if (state && AppConfig::standard().isGoogleSignInConfigured()) return nullptr;
            return Gtk::make_managed<MainWindowContent>(state);
        };
        options.makeSettingsView = [this, state]() -> Gtk::Widget* {
            if (!state) return nullptr;
            ui::SettingsPaneContext context{*state};
            context.updates = updateControls();
            if (services_) context.browser = services_->browser();
            return Gtk::make_managed<ui::SettingsRootView>(std::move(context));
        };
        auto* content = Gtk::make_managed<ui::MainWindowView>(state, std::move(options));
        window->set_child(*content);
        content->attachToWindow(*window);
        // The menus live in the header bar's primary menu, not in a menu bar.
        if (auto menus = get_menubar()) content->setPrimaryMenu(menus);
        // The launch sequence starts whenever a main window shows, once it has painted;
        // its one-time steps run once per process.
        window->signal_map().connect([this, window] { launchAfterFirstFrame(*window); });
        commands_->attachToWindow(*window);
        window->set_show_menubar(false);
        // A compose window is built ahead once the main window shows.
        if (preparedCompose_) preparedCompose_->prepareAfterFirstFrame(*window);
    } else if (key.role == WindowRole::messageSource) {
        auto* content = Gtk::make_managed<ui::MessageSourceView>(services_ ? &services_->state() : nullptr, key.id);
        window->set_child(*content);
        window->set_title(std::string(windowScene(key.role).title));
        window->set_show_menubar(false);
        content->attachToWindow(*window);
    }
    add_window(*window);
    return {window, [](Gtk::Window* w) { delete w; }};
}

void NalvoApp::launchAfterFirstFrame(Gtk::Window& window) {
    if (!services_ || !launchTask_.isDone()) return;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (clock && clock == launchClock_.get()) return;
    stopWaitingForFrame();
    if (!clock) {
        startLaunch();
        return;
    }
    launchClock_.reset(GDK_FRAME_CLOCK(g_object_ref(clock)));
    launchPaint_ = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](NalvoApp* self) {
                                                self->stopWaitingForFrame();
                                                // After the frame, not inside its paint.
                                                self->scheduler_->post([self] { self->startLaunch(); });
                                            }),
                                            this);
}

void NalvoApp::stopWaitingForFrame() {
    if (launchClock_ && launchPaint_) g_signal_handler_disconnect(launchClock_.get(), launchPaint_);
    launchPaint_ = 0;
    launchClock_.reset();
}

void NalvoApp::startLaunch() {
    // A frame painted as the program quits starts nothing: the scheduler is going.
    if (!services_ || !scheduler_ || !launchTask_.isDone()) return;
    launchTask_ = spawn(*scheduler_, services_->state().launch());
}

Gtk::ApplicationWindow* NalvoApp::makeComposeWindow(std::optional<UUID> draftID, bool prepared) {
    auto* window = new Gtk::ApplicationWindow();
    window->set_name(std::string(windowScene(WindowRole::compose).identifier));
    commands_->attachToWindow(*window);
    window->set_show_menubar(false);
    auto* state = services_ ? &services_->state() : nullptr;
    auto* content = prepared && state ? Gtk::make_managed<ui::ComposeWindow>(*state, ui::ComposeWindow::Prepared{})
                                      : Gtk::make_managed<ui::ComposeWindow>(state, draftID);
    window->set_child(*content);
    content->attachToWindow(*window, get_menubar());
    return window;
}

Gtk::Window& NalvoApp::showWindow(const WindowKey& key) {
    Gtk::Window& window = windows_.ensure(key, [this, key] { return makeWindow(key); });
    // gtkmm lets go of a window when it hides: shown again, it is ours again, so it
    // counts as the key window and keeps the program running. GTK leaves the window's
    // own actions off after it changed application, the title bar's × among them;
    // setting one of them again brings them back.
    if (!window.get_application()) {
        add_window(window);
        if (window.get_deletable()) {
            window.set_deletable(false);
            window.set_deletable(true);
        }
    }
    window.present();
    return window;
}

Gtk::Window& NalvoApp::presentMainWindow() {
    ensureServices();
    const WindowKey main{WindowRole::main, std::nullopt};
    // A draft's window hidden with the application would otherwise stay out of sight
    // for good; one closed meanwhile has left the registry and stays closed.
    for (const auto& key : std::exchange(hiddenWithApplication_, {}))
        if (!(key == main) && windows_.find(key)) showWindow(key);
    return showWindow(main);
}

void NalvoApp::hideApplication() {
    for (auto* window : get_windows()) {
        if (!window->get_visible()) continue;
        if (const auto key = windows_.keyOf(window)) hiddenWithApplication_.push_back(*key);
        window->set_visible(false);
    }
}

void NalvoApp::on_activate() {
    auto& services = ensureServices();
    // Launched again while running: the user asked for the window.
    if (std::exchange(activatedBefore_, true)) {
        presentMainWindow();
        return;
    }
    // Hiding the launcher icon means no window at start, but only while a tray host
    // shows our icon; without one the window always shows.
    const bool hides = hidesLauncherIcon(services.preferences().value("nalvo.showsMenuBarIcon"),
                                         services.preferences().value("nalvo.hidesDockIcon"));
    const bool trayHostAvailable = hides && shell_->trayHostAvailableNow();
    if (showsMainWindowAtStart(hides, trayHostAvailable) || mainWindow()) {
        presentMainWindow();
        return;
    }
    // Started into the tray: the accounts still load, sync and announce new mail.
    startLaunch();
}

void NalvoApp::on_open(const type_vec_files& files, const Glib::ustring&) {
    // Links are routed first: a mail link that arrives before the accounts are
    // loaded waits for the launch, which the main window starts. Every link goes to
    // the one main window; none opens a second one.
    activatedBefore_ = true;
    const auto composing = windows_.windows(WindowRole::compose);
    for (const auto& file : files) openURL(file->get_uri());
    presentMainWindow();
    // A compose window a mail link opened stays in front of the main window.
    for (auto* window : windows_.windows(WindowRole::compose))
        if (std::ranges::find(composing, window) == composing.end()) window->present();
}

void NalvoApp::openURL(const std::string& url) {
    auto& state = ensureServices().state();
    switch (routeOpenedURL(url)) {
        case OpenedURLRoute::mailto:
            // The main window says why too, but a window manager may keep it behind
            // the window the link was clicked in: a notification shows wherever the user is.
            if (const auto refusal = state.openMailtoURL(url); refusal && shell_)
                shell_->notifier().post({"Mail link not opened", std::nullopt, *refusal, std::nullopt});
            break;
        case OpenedURLRoute::deepLink:
            state.handleDeepLink(url);
            break;
        case OpenedURLRoute::ignored:
            log::notice(kLogCategory, "ignored an opened address with the scheme \"" +
                                          urlScheme(url).value_or("") + "\"");
            break;
    }
}

void NalvoApp::zoom(std::int64_t step) {
    // Consumed even before the state object exists.
    if (!services_) return;
    bool composeIsKey = false;
    if (auto* active = get_active_window())
        if (auto key = windows_.keyOf(active)) composeIsKey = key->role == WindowRole::compose;
    services_->state().adjustZoom(step, composeIsKey);
}

void NalvoApp::addAccount() {
    auto& services = ensureServices();
    if (!addAccountTask_.isDone()) return;
    addAccountTask_ = spawn(*scheduler_, services.state().accountList().addAccount(services.browser()));
}

void NalvoApp::requestQuit() {
    if (waitingForSend_ || !composeQuitGuard_) return;
    auto* state = appState();
    // Nothing typed is lost by quitting: changed compose windows are asked about once.
    if (state && composeQuitGuard_->holdQuit(state->compose(), get_active_window(), [this] { quitAfterComposes(); })) return;
    quitAfterComposes();
}

void NalvoApp::quitAfterComposes() {
    if (waitingForSend_) return;
    auto* state = appState();
    if (!state || !state->compose().hasSendToFinish()) {
        quitNow();
        return;
    }
    // Send the held message and wait for sends on their way; quit whatever the result.
    waitingForSend_ = true;
    if (!heldForSend_) {
        hold();
        heldForSend_ = true;
    }
    quitTimeout_ = Glib::signal_timeout().connect_seconds(
        [this] {
            quitNow();
            return false;
        },
        kQuitSendTimeoutSeconds);
    quitSendTask_ =
        spawn(*scheduler_, state->compose().finishPendingSendBeforeQuit(), [this](TaskOutcome<void>) { quitNow(); });
}

void NalvoApp::scheduleAutomaticUpdateChecks() {
    updateTimer_.disconnect();
    if (!services_ || !services_->updates().canCheck() || !automaticUpdateChecks()) return;
    updateTimer_ = Glib::signal_timeout().connect_seconds(
        [this] {
            checkForUpdates(false);
            return true;
        },
        kUpdateCheckIntervalSeconds);
}

bool NalvoApp::automaticUpdateChecks() {
    return !services_ || services_->preferences().readBool(kAutomaticUpdateChecksKey).valueOr(true);
}

ui::SettingsUpdateControls NalvoApp::updateControls() {
    ui::SettingsUpdateControls controls;
    controls.hasFeed = [this] { return services_ && services_->updates().canCheck(); };
    controls.canCheck = [this] { return services_ && services_->updates().canCheck() && updateTask_.isDone(); };
    controls.checkNow = [this] { checkForUpdates(true); };
    controls.automaticChecks = [this] { return automaticUpdateChecks(); };
    controls.setAutomaticChecks = [this](bool on) {
        if (!services_) return;
        services_->preferences().set(kAutomaticUpdateChecksKey, on);
        scheduleAutomaticUpdateChecks();
    };
    controls.lastCheckDate = [this]() -> std::optional<std::chrono::system_clock::time_point> {
        if (!services_) return std::nullopt;
        const auto seconds = services_->preferences().readInteger(kLastUpdateCheckKey).value;
        if (!seconds) return std::nullopt;
        return std::chrono::system_clock::time_point(std::chrono::seconds(*seconds));
    };
    controls.changed = &updateStateChanged_;
    return controls;
}

void NalvoApp::checkForUpdates(bool userAsked) {
    auto& services = ensureServices();
    if (!services.updates().canCheck() || !updateTask_.isDone()) return;
    const auto* checker = &services.updates();
    updateTask_ = spawn<std::optional<UpdateOffer>>(
        *scheduler_, checker->check(), [this, userAsked](TaskOutcome<std::optional<UpdateOffer>> outcome) {
            // Finished either way: the check is recorded and may start again.
            if (services_) {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                services_->preferences().set(kLastUpdateCheckKey,
                                             std::chrono::duration_cast<std::chrono::seconds>(now).count());
            }
            Glib::signal_idle().connect_once([this] { updateStateChanged_.emit(); });
            if (outcome.index() == 1) {
                const auto error = std::get<1>(outcome);
                if (gmail::isCancellationError(error)) return;
                log::notice(kLogCategory, "update check failed: " + gmail::userFacingErrorMessage(error));
                if (userAsked)
                    showUpdateResult("Could Not Check for Updates", gmail::userFacingErrorMessage(error), std::nullopt);
                return;
            }
            const auto& offer = std::get<0>(outcome);
            if (offer)
                showUpdateResult("Nalvo " + offer->version + " Is Available",
                                 "A newer version of Nalvo can be downloaded from its web page.", offer->downloadPage);
            else if (userAsked)
                showUpdateResult("Nalvo Is Up to Date", "You have the newest version.", std::nullopt);
        });
    updateStateChanged_.emit();
}

void NalvoApp::showUpdateResult(const std::string& heading, const std::string& body,
                                std::optional<std::string> page) {
    GtkWindow* parent = mainWindow() ? GTK_WINDOW(mainWindow()->gobj()) : nullptr;
    GtkWidget* dialog = adw_message_dialog_new(parent, heading.c_str(), body.c_str());
    gtk_widget_set_name(dialog, "update-dialog");
    adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "close", "Close");
    adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "close");
    adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "close");
    if (page) {
        adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "open", "Open Download Page");
        adw_message_dialog_set_response_appearance(ADW_MESSAGE_DIALOG(dialog), "open", ADW_RESPONSE_SUGGESTED);
        // The page is an https address (the feed reader refuses anything else).
        g_object_set_data_full(G_OBJECT(dialog), "nalvo-page", g_strdup(page->c_str()), g_free);
        g_signal_connect(dialog, "response::open", G_CALLBACK(+[](AdwMessageDialog* self, const char*, gpointer) {
                             const auto* url = static_cast<const char*>(g_object_get_data(G_OBJECT(self), "nalvo-page"));
                             g_app_info_launch_default_for_uri(url, nullptr, nullptr);
                         }),
                         nullptr);
    }
    gtk_window_present(GTK_WINDOW(dialog));
}

void NalvoApp::quitNow() {
    quitTimeout_.disconnect();
    if (heldForSend_) {
        heldForSend_ = false;
        release();
    }
    quit();
}

}  // namespace nalvo::app
