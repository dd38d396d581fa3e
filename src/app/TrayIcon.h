#pragma once

#include "viewrules/app/TrayMenu.h"

#include <gio/gio.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::app {

// The tray item: a StatusNotifierItem with a com.canonical.dbusmenu menu, exported
// on a D-Bus connection. Without a StatusNotifierWatcher that has a host, nothing
// shows it and the program behaves as without a tray. Main thread only.
class TrayIcon {
public:
    static constexpr const char* kItemPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";

    // `activate` runs a clicked row; `activateItem` a click on the icon itself.
    TrayIcon(GDBusConnection* connection, std::function<void(const TrayRow&)> activate,
             std::function<void()> activateItem);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // The rows and the count beside the icon; announces what changed.
    void update(std::vector<TrayRow> rows, std::optional<std::string> countLabel);

    // Whether a tray host shows items (the watcher says so).
    bool hostAvailable() const { return hostAvailable_; }
    std::function<void(bool)> onHostAvailabilityChanged;

    const std::string& busName() const { return busName_; }
    std::uint32_t layoutRevision() const { return revision_; }

    // A row's dbusmenu id in the current layout (tests).
    std::optional<std::int32_t> idOfRow(const std::string& title) const;

private:
    struct Node {
        TrayRow row;
        std::vector<std::int32_t> children;
    };
    static void onMenuMethod(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onMenuProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                    GError**, gpointer self);
    static void onItemMethod(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onItemProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                    GError**, gpointer self);

    void assign(const std::vector<TrayRow>& rows, std::vector<std::int32_t>& into);
    GVariant* layoutOf(std::int32_t id, int depth, const std::vector<std::string>& names) const;
    GVariant* propertiesOf(std::int32_t id, const std::vector<std::string>& names) const;
    void clicked(std::int32_t id);
    void registerWithWatcher();
    void readHostState();
    void setHostAvailable(bool available);
    void emitItemSignal(const char* name, GVariant* parameters);

    GDBusConnection* connection_;
    std::function<void(const TrayRow&)> activate_;
    std::function<void()> activateItem_;
    std::string busName_;
    guint ownerID_ = 0;
    guint watcherWatchID_ = 0;
    guint hostSignalID_ = 0;
    guint menuRegistration_ = 0;
    guint itemRegistration_ = 0;
    std::map<std::int32_t, Node> nodes_;
    std::uint32_t revision_ = 0;
    std::optional<std::string> countLabel_;
    bool hostAvailable_ = false;
    bool watcherPresent_ = false;
    GCancellable* cancellable_ = nullptr;
};

}  // namespace nalvo::app
