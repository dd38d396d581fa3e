/*
 * Ties the running application to the desktop: application actions for the tray and notifications,
 * the platform hooks the state object calls, the tray item, and the hiding of the launcher icon.
 * The hooks have to be filled in before the state object is built from them; watch() then connects
 * to that state and unwatch() undoes it. State changes flow through one queued idle refresh into
 * the tray menu, and a click on a tray row comes back as an application action. The tray and the
 * launcher policy depend on each other: the icon is hidden only while a tray host can show the
 * item, and the application is held for just that time.
 */
#include "app/ShellIntegration.h"

#include "app/CommandActions.h"
#include "app/LauncherIcon.h"
#include "app/NalvoApp.h"
#include "ui/attachments/DefaultApplication.h"
#include "ui/common/FileDialogs.h"
#include "ui/web/WebLayer.h"
#include "base/Log.h"
#include "base/Task.h"
#include "viewrules/app/ActivationPolicy.h"

#include <gdkmm/clipboard.h>
#include <gdkmm/display.h>
#include <giomm/simpleaction.h>
#include <gtk/gtk.h>
#include <glibmm/main.h>

#include <algorithm>

namespace nalvo::app {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Hooks hand their arguments to these, so no coroutine refers to a finished lambda.
Task<void> announceNewMail(NewMailAnnouncer* announcer, std::vector<model::MailMessage> messages,
                           std::set<UUID> syncedAccounts) {
    announcer->postNewMailNotifications(messages, syncedAccounts);
    co_return;
}

Task<bool> notificationsAuthorized() { co_return true; }

Task<void> announceBackFromSnooze(NewMailAnnouncer* announcer, model::MailMessage message) {
    announcer->postBackFromSnoozeNotification(message);
    co_return;
}

// The user chose an application for a shared message file, or cancelled.
void onShareChooserResponse(GtkDialog* self, int response, gpointer) {
    // Any other response, such as cancelling, falls through to the destruction of the dialog.
    if (response == GTK_RESPONSE_OK) {
        GAppInfo* chosen = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(self));
        // Borrowed from the dialog, which frees the string when it goes, so the path must not be
        // used after the destroy call below.
        const auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(self), "nalvo-file"));
        if (chosen && path) {
            // Through GIO with the file itself, never a shell.
            GFile* file = g_file_new_for_path(path);
            // A list of one on the stack: data, next, previous. The launch call only reads it, so
            // there is no list to free.
            GList files = {file, nullptr, nullptr};
            GError* error = nullptr;
            if (!g_app_info_launch(chosen, &files, nullptr, &error)) {
                log::notice("app", std::string("could not hand the message over: ") + (error ? error->message : ""));
                g_clear_error(&error);
            }
            g_object_unref(file);
        }
        // The chooser returned its own reference to the application, so it is dropped here whether
        // or not the launch worked.
        if (chosen) g_object_unref(chosen);
    }
    gtk_window_destroy(GTK_WINDOW(self));
}

}  // namespace

ShellIntegration::ShellIntegration(NalvoApp& app)
    : app_(app),
      notifier_(app),
      announcer_(notifier_, [&app](const std::string& key) -> std::optional<nlohmann::json> {
          // Read at the moment of use, as the settings change them.
          return app.services() ? app.services()->preferences().value(key) : std::nullopt;
      }) {
    installActions();
    // Windows are picked up as they join the application, so those added before this object exists
    // are not followed by this connection.
    windowAdded_ = app_.signal_window_added().connect([this](Gtk::Window* window) { followWindow(*window); });
}

// unwatch() may release the hold on the application, so app_ must still be alive here.
ShellIntegration::~ShellIntegration() {
    windowAdded_.disconnect();
    unwatch();
}

// Borrowed, not owned. It is null when the application has no session bus connection, which both
// callers check.
GDBusConnection* ShellIntegration::connection() const {
    return g_application_get_dbus_connection(G_APPLICATION(app_.gobj()));
}

void ShellIntegration::installActions() {
    auto openMessage = Gio::SimpleAction::create("open-message", Glib::VARIANT_TYPE_STRING);
    openMessage->signal_activate().connect([this](const Glib::VariantBase& parameter) {
        // The check comes before cast_dynamic, which throws when the variant has another type.
        if (!parameter.gobj() || !parameter.is_of_type(Glib::VARIANT_TYPE_STRING)) return;
        announcer_.routeClickedMessageID(
            Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get().raw());
    });
    app_.add_action(openMessage);
    app_.add_action("show-main-window", [this] { app_.presentMainWindow(); });
    // The tray's Compose and Settings bring a main window forward first: those
    // views open through it.
    app_.add_action("tray-compose", [this] {
        if (!state_) return;
        app_.presentMainWindow();
        state_->composeNewMessage(std::nullopt);
    });
    app_.add_action("tray-settings", [this] {
        app_.presentMainWindow();
        // Tested only after the main window is presented, because presenting builds the services
        // if they do not exist yet.
        if (state_) state_->showSettings();
    });
    app_.add_action("sync-now", [this] {
        // A sync that is already running is left alone, so repeated clicks do not start a second
        // refresh.
        if (!state_ || state_->accountList().accounts.get().empty() || state_->mailSync().isSyncing.get()) return;
        spawn(*app_.scheduler(), state_->mailSync().refresh());
    });
}

// Some hooks are replaced outright, while those behind an if keep what the caller put in. The
// stored functions hold this object, its announcer and its notifier by plain pointer, so the state
// object must not call them once this object is gone.
void ShellIntegration::addHooks(state::AppState::PlatformHooks& hooks) {
    hooks.applyActivationPolicy = [this] { applyLauncherPolicy(); };
    auto* announcer = &announcer_;
    auto* notifier = &notifier_;
    hooks.postNewMailNotifications = [announcer](std::vector<model::MailMessage> messages,
                                                 std::set<UUID> syncedAccounts) {
        return announceNewMail(announcer, std::move(messages), std::move(syncedAccounts));
    };
    hooks.resetNewMailAnnouncements = [announcer] { announcer->forget(); };
    hooks.postBackFromSnoozeNotification = [announcer](model::MailMessage message) {
        return announceBackFromSnooze(announcer, std::move(message));
    };
    hooks.writeLinkToClipboard = [](state::MessageLinkPayloads payloads) { writeLinkToClipboard(payloads); };
    if (!hooks.shareFile)
        hooks.shareFile = [this](std::filesystem::path file, std::optional<std::string> text) { shareFile(file, text); };
    hooks.playSound = [notifier](std::string name) { notifier->playSound(name); };
    hooks.openFile = [](std::filesystem::path file) { attachments::openWithDefaultApplication(file); };
    // Dialogs and printing sit over the main window when it shows, else the window in front.
    const auto parent = [this]() -> Gtk::Window* {
        // Looked up each time a dialog or print hook runs, not when the hooks are installed, since
        // the main window comes and goes. The result is null when no window is active either.
        if (auto* main = app_.mainWindow(); main && main->get_visible()) return main;
        return app_.get_active_window();
    };
    // Dialogs, printing, sharing and the notification of a failed send come from the
    // desktop unless the setup brings its own (tests).
    if (!hooks.chooseAttachmentSaveURL)
        hooks.chooseAttachmentSaveURL = [parent](std::string suggestedName, std::string mimeType) {
            return ui::chooseSaveFile(parent(), "Save", std::move(suggestedName), std::move(mimeType));
        };
    if (!hooks.chooseAttachmentsFolder)
        hooks.chooseAttachmentsFolder = [parent](std::filesystem::path startFolder) {
            return ui::chooseFolder(parent(), "Choose a Folder", std::move(startFolder), "Save Here");
        };
    if (!hooks.printDocument)
        hooks.printDocument = [parent](state::AppState::PlatformHooks::PrintRequest request) {
            render::PrintRequest print;
            print.document = std::move(request.document);
            print.title = std::move(request.title);
            print.pdfFile = std::move(request.pdfFile);
            print.parent = parent();
            print.allowsInsecureContent = request.allowsInsecureContent;
            print.blocksTrackers = request.blocksTrackers;
            render::WebLayer::shared().print(std::move(print));
        };
    // This desktop asks no permission before notifications.
    hooks.requestNotificationAuthorization = [] { return notificationsAuthorized(); };
    hooks.installNotificationSuppressionFilter = [announcer](std::function<bool()> filter) {
        announcer->setOutsideWorkingHoursHook(std::move(filter));
    };
    // A click brings a main window forward (a new one when all were closed) first.
    hooks.installNotificationOpenHandler = [this](std::function<void(UUID)> open) {
        // The announcer keeps this handler, and with it the moved open function, until unwatch()
        // replaces it with null.
        announcer_.setOpenMessageHandler([this, open = std::move(open)](const UUID& id) {
            app_.presentMainWindow();
            open(id);
        });
    };
    hooks.takePendingNotificationMessageID = [announcer] { return announcer->takePendingMessageID(); };
    if (!hooks.postDesktopNotification)
        hooks.postDesktopNotification = [notifier](std::string title, std::string body) {
            notifier->post({std::move(title), std::nullopt, std::move(body), std::nullopt});
        };
}

void ShellIntegration::watch(state::AppState& state) {
    // Set before the calls below, since updateTrayPresence() takes a null state to mean that no
    // tray is wanted. The pointer is not owned: unwatch() has to run before the state object goes.
    state_ = &state;
    for (auto* signal :
         {&state.mailSync().unreadInbox.signalChanged(), &state.preferences().profiles.signalChanged(),
          &state.preferences().activeProfileID.signalChanged(), &state.accountList().accounts.signalChanged(),
          &state.mailSync().isSyncing.signalChanged(), &state.mailSync().lastSyncedAt.signalChanged()})
        lifetime_ += signal->connect([this] { scheduleTrayRefresh(); });
    lifetime_ += state.preferences().showsMenuBarIcon.signalChanged().connect([this] { updateTrayPresence(); });
    updateTrayPresence();
    // Needed as well as the call above, which returns without applying the policy when a tray
    // already exists, when there is no bus, or when it has just made the tray.
    applyLauncherPolicy();
}

// Connections and the queued refresh go first, so nothing reads the state while the rest is taken
// down. Running it twice is harmless: the second time there is no tray and no hold left, which
// matters because the destructor calls it too.
void ShellIntegration::unwatch() {
    lifetime_.reset();
    pendingTrayRefresh_.disconnect();
    announcer_.setOpenMessageHandler(nullptr);
    announcer_.setOutsideWorkingHoursHook(nullptr);
    tray_.reset();
    state_ = nullptr;
    launcherHidden_ = false;
    if (heldForTray_) {
        heldForTray_ = false;
        app_.release();
    }
}

// Returns as soon as the dialog is up; onShareChooserResponse() does the hand-over later. The text
// goes to the clipboard at once, even if the user then cancels.
void ShellIntegration::shareFile(const std::filesystem::path& file, const std::optional<std::string>& text) {
    if (text)
        if (auto display = Gdk::Display::get_default()) display->get_clipboard()->set_text(*text);
    GtkWindow* parent = app_.get_active_window() ? app_.get_active_window()->gobj() : nullptr;
    GtkWidget* dialog = gtk_app_chooser_dialog_new_for_content_type(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "message/rfc822");
    gtk_widget_set_name(dialog, "share-app-chooser");
    // The dialog gets its own copy of the path, because the caller's path may be gone by the time
    // the user answers. GLib calls g_free on it together with the dialog.
    g_object_set_data_full(G_OBJECT(dialog), "nalvo-file", g_strdup(file.c_str()), g_free);
    g_signal_connect(dialog, "response", G_CALLBACK(onShareChooserResponse), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

// Brings the tray item in line with the preference and can be called at any time: an existing item
// is kept, a missing one is made, an unwanted one is removed.
void ShellIntegration::updateTrayPresence() {
    const bool wanted = state_ && state_->preferences().showsMenuBarIcon.get();
    if (!wanted) {
        tray_.reset();
        // With tray_ now null the policy comes out as not hidden, so the launcher icon returns and
        // the hold is released. Without this call, turning the tray off could leave Nalvo with
        // neither icon.
        applyLauncherPolicy();
        return;
    }
    if (tray_) return;
    GDBusConnection* bus = connection();
    if (!bus) {
        log::notice("app", "no session bus: no tray item");
        return;
    }
    tray_ = std::make_unique<TrayIcon>(
        bus,
        [this](const TrayRow& row) {
            // The variant type has to match the parameter type the action was declared with, so a
            // row with a number is sent as a 32-bit integer and a row without a target sends no
            // parameter.
            if (row.stringTarget)
                app_.activate_action(row.action, Glib::Variant<Glib::ustring>::create(*row.stringTarget));
            else if (row.intTarget)
                app_.activate_action(row.action, Glib::Variant<std::int32_t>::create(*row.intTarget));
            else
                app_.activate_action(row.action);
        },
        [this] { app_.presentMainWindow(); });
    // The panel went away while every window was hidden: show the window, so
    // Nalvo stays reachable.
    tray_->onHostAvailabilityChanged = [this](bool available) {
        // Applied first, so that the hidden state is already cleared when a main window is
        // presented below and takes its taskbar hint from it.
        applyLauncherPolicy();
        if (available) return;
        for (auto* window : app_.get_windows())
            if (window->get_visible()) return;
        app_.presentMainWindow();
    };
    // The signals report only changes, so a new item is filled at once instead of staying empty
    // until the next one.
    refreshTrayNow();
}

// Copies what the menu needs into plain values, so building the rows does not touch the state
// object. Without a state the facts keep their defaults.
TrayFacts ShellIntegration::trayFacts() const {
    TrayFacts facts;
    if (!state_) return facts;
    for (const auto& message : state_->mailSync().unreadInbox.get())
        facts.unreadInbox.push_back({message.id.text(), message.senderName, message.senderEmail, message.subject});
    const auto& profiles = state_->preferences().profiles.get();
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        facts.profileNames.push_back(profiles[i].name);
        // The index is a position in profileNames, which is filled in the same loop. With profiles
        // Work and Home and Home active, it becomes 1; if no profile matches, it is left as it
        // was.
        if (state_->preferences().activeProfileID.get() == profiles[i].id) facts.activeProfileIndex = i;
    }
    facts.hasAccounts = !state_->accountList().accounts.get().empty();
    facts.isSyncing = state_->mailSync().isSyncing.get();
    if (const auto synced = state_->mailSync().lastSyncedAt.get()) facts.lastSyncedTime = shortTimeText(*synced);
    facts.canCheckForUpdates = app_.services() && app_.services()->updates().canCheck();
    return facts;
}

// Folds a burst of changes into one refresh. If a sync changes the unread list, the syncing flag
// and the sync time in one turn of the main loop, the first change queues the idle call and the
// other two return here.
void ShellIntegration::scheduleTrayRefresh() {
    if (!tray_ || pendingTrayRefresh_.connected()) return;
    pendingTrayRefresh_ = Glib::signal_idle().connect([this] {
        refreshTrayNow();
        return false;
    });
}

void ShellIntegration::refreshTrayNow() {
    // Drops a queued refresh, as this one already shows the latest state. It also leaves the
    // connection empty, so the next change can queue again.
    pendingTrayRefresh_.disconnect();
    if (!tray_) return;
    const auto facts = trayFacts();
    tray_->update(trayMenuRows(facts), trayCountLabel(facts.unreadInbox.size()));
}

// Works out the hidden state afresh from the preferences, the windows and the tray, so it can be
// called after any of them changes. One full-screen window is enough to affect the result for all
// windows.
void ShellIntegration::applyLauncherPolicy() {
    const auto windows = app_.get_windows();
    const bool fullScreen = std::ranges::any_of(windows, [](const Gtk::Window* w) { return w->is_fullscreen(); });
    auto* services = app_.services();
    const bool wanted = services && hidesLauncherIcon(services->preferences().value("nalvo.showsMenuBarIcon"),
                                                      services->preferences().value("nalvo.hidesDockIcon"), fullScreen);
    // The preference alone is not enough: without a tray item on a live host, hiding the launcher
    // icon would leave the user no icon to reach Nalvo by.
    launcherHidden_ = wanted && state_ && tray_ && tray_->hostAvailable();
    for (auto* window : windows) setSkipsTaskbar(*window, launcherHidden_);
    // The hold keeps the application running with no window open, since the tray is then the way
    // back in. GApplication counts holds, so the flag pairs each one with a single release: three
    // calls in a row with the icon hidden still take one hold.
    if (launcherHidden_ && !heldForTray_) {
        app_.hold();
        heldForTray_ = true;
    } else if (!launcherHidden_ && heldForTray_) {
        heldForTray_ = false;
        app_.release();
    }
}

// Can run more than once for the same window, as a window may leave the application and be added
// again. The hint is set each time, the signals are connected only the first time.
void ShellIntegration::followWindow(Gtk::Window& window) {
    // A window shown again takes the hint before it maps; a new one when it is made.
    setSkipsTaskbar(window, launcherHidden_);
    if (g_object_get_data(G_OBJECT(window.gobj()), "nalvo-launcher-policy")) return;
    // The mark sits on the GTK object itself and so lasts exactly as long as the window. The 1 is
    // stored in the pointer, so there is no memory to free.
    g_object_set_data(G_OBJECT(window.gobj()), "nalvo-launcher-policy", GINT_TO_POINTER(1));
    // Full screen always brings the launcher icon back.
    window.signal_realize().connect([this, &window] { setSkipsTaskbar(window, launcherHidden_); });
    // Fires on leaving full screen as well, which lets the icon be hidden again once no
    // full-screen window remains.
    window.property_fullscreened().signal_changed().connect([this] { applyLauncherPolicy(); });
}

// Can answer before a tray item exists, by asking the watcher on the bus. No bus, no watcher, a
// timeout or an error all count as no host.
bool ShellIntegration::trayHostAvailableNow() {
    if (tray_ && tray_->hostAvailable()) return true;
    GDBusConnection* bus = connection();
    if (!bus) return false;
    // This blocks the calling thread, for at most 1000 ms. The no-auto-start flag keeps the
    // question from launching a watcher that is not running, and a failed call shows only as a
    // null reply.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kWatcherName, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    if (!reply) return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The reply wraps a variant that may hold any type, so the type is checked first;
    // g_variant_get_boolean() requires a boolean.
    const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    // Unpacking with "(v)" gave a new reference to the inner value, so it is released separately
    // from the reply.
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

}  // namespace nalvo::app
