#include "app/ShellFixture.h"
#include "app/X11WindowState.h"
#include "viewrules/app/TrayMenu.h"
#include "model/StableMessageID.h"
#include "store/MessageStore.h"
#include "support/PropertyWriter.h"

#include <gio/gio.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <map>

namespace nalvo::app::testing {
namespace {

using test::ui::runApplication;
using test::ui::waitUntil;

// A second connection to the test session's bus: what a tray host or a launcher
// sees of Nalvo.
class BusPeer {
public:
    // Opens a connection of its own instead of taking the process's shared one, so that the bus
    // sees this peer and the program as two clients although they live in one process. The
    // message-bus flag makes GDBus say hello to the bus, which gives the connection its unique
    // name.
    BusPeer() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
    }
    // Subscriptions, object and name are given up while the connection is still held. The handlers
    // are members and are destroyed after this body, so they outlive the subscriptions that point
    // at them.
    ~BusPeer() {
        for (const auto id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, id);
        if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
        if (owner_) g_bus_unown_name(owner_);
        if (connection_) g_object_unref(connection_);
    }
    GDBusConnection* get() const { return connection_; }

    // A method call answered while the main loop runs; null on an error.
    GVariant* call(const std::string& name, const char* path, const char* interface, const char* method,
                   GVariant* parameters) {
        // The call is asynchronous because the program that must answer runs on this same main
        // loop: a blocking call would stop the loop the reply depends on. After 5000 milliseconds
        // without an answer GDBus completes it with an error and the reply stays null. A reply
        // that does come belongs to the caller, who must unref it.
        struct Result {
            GVariant* reply = nullptr;
            bool done = false;
        } result;
        g_dbus_connection_call(
            connection_, name.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr,
            +[](GObject* source, GAsyncResult* async, gpointer data) {
                auto* r = static_cast<Result*>(data);
                r->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), async, nullptr);
                r->done = true;
            },
            &result);
        waitUntil([&] { return result.done; });
        return result.reply;
    }

    using SignalHandler = std::function<void(const char* sender, const char* member, GVariant* parameters)>;
    // The handlers are kept behind pointers because GDBus holds the address of each one, and that
    // address must not change when the vector grows. No sender, path or member is given to the
    // match, so signals on this interface from other programs arrive as well; the handler has to
    // sort them out.
    void subscribe(const char* interface, SignalHandler handler) {
        handlers_.push_back(std::make_unique<SignalHandler>(std::move(handler)));
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            connection_, nullptr, interface, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const char* sender, const char*, const char*, const char* member,
                GVariant* parameters, gpointer data) { (*static_cast<SignalHandler*>(data))(sender, member, parameters); },
            handlers_.back().get(), nullptr));
    }

    // Serves one object under a well-known name (a stand-in desktop service).
    void serve(const char* name, const char* path, const char* xml, const GDBusInterfaceVTable* vtable,
               gpointer data) {
        // The object is registered before the name is asked for, so a client that sees the name
        // appear finds the object behind it. Only the first interface in the XML is served. A peer
        // remembers one registration and one name, so use it for a single service.
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        registration_ =
            g_dbus_connection_register_object(connection_, path, info->interfaces[0], vtable, data, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        bool owned = false;
        owner_ = g_bus_own_name_on_connection(
            connection_, name, G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const char*, gpointer flag) { *static_cast<bool*>(flag) = true; }, nullptr, &owned,
            nullptr);
        // The name is granted through a callback on the main loop. Waiting here means the service
        // can be found by the time the program starts looking for it.
        waitUntil([&] { return owned; });
    }

private:
    GDBusConnection* connection_ = nullptr;
    std::vector<std::unique_ptr<SignalHandler>> handlers_;
    std::vector<guint> subscriptions_;
    guint registration_ = 0;
    guint owner_ = 0;
};

// One menu entry as a host reads it back.
struct MenuEntry {
    std::string type;  // "separator" or "standard"
    std::string label;
    bool enabled = true;
    // Unset when the host was sent no toggle state, which is not the same as 0, a toggle that is
    // off.
    std::optional<int> toggleState;
    std::vector<MenuEntry> children;
    // Compares the children too, level by level, so one EXPECT_EQ on the top entries covers the
    // whole menu.
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// Lets a failed comparison print the menu in readable form. A profile that is not chosen reads
// {standard "Work__Mail" on toggle=0}, with children, if there are any, inside the braces after
// it.
std::ostream& operator<<(std::ostream& out, const MenuEntry& entry) {
    out << "{" << entry.type << " \"" << entry.label << "\" " << (entry.enabled ? "on" : "off");
    if (entry.toggleState) out << " toggle=" << *entry.toggleState;
    for (const auto& child : entry.children) out << " " << child;
    return out << "}";
}

// Turns one layout node, an id with its properties and children, into an entry, and calls itself
// for the children. A property the program left out keeps the default that the menu protocol gives
// it: type standard, enabled, no toggle. When `ids` is given it collects the id of every labelled
// entry at any depth, under the label as sent; of two equal labels the one read later wins.
MenuEntry entryFromLayout(GVariant* node, std::map<std::string, int>* ids = nullptr) {
    MenuEntry entry{"standard", "", true, std::nullopt, {}};
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* children = nullptr;
    // The @ formats hand out new references to the properties and the children, released at the
    // end. The texts looked up below are only borrowed from the properties, so they are copied
    // into the entry before that.
    g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
    const char* text = nullptr;
    if (g_variant_lookup(props, "type", "&s", &text)) entry.type = text;
    if (g_variant_lookup(props, "label", "&s", &text)) entry.label = text;
    // The "b" format writes a gboolean, which is as wide as an int, so the address of
    // entry.enabled, a bool, must not be passed instead.
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) entry.enabled = enabled;
    gint32 toggle = 0;
    if (g_variant_lookup(props, "toggle-state", "i", &toggle)) entry.toggleState = toggle;
    if (ids && !entry.label.empty()) (*ids)[entry.label] = id;
    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    GVariant* child = nullptr;
    while (g_variant_iter_next(&iter, "v", &child)) {
        entry.children.push_back(entryFromLayout(child, ids));
        g_variant_unref(child);
    }
    g_variant_unref(props);
    g_variant_unref(children);
    return entry;
}

// The row table as a host should see it.
MenuEntry entryFromRow(const TrayRow& row) {
    // Builds the entry straight from the program's row, without the bus, to have something to
    // compare the host's view with. A separator returns early with the defaults, whatever else its
    // row holds.
    MenuEntry entry{row.kind == TrayRowKind::separator ? "separator" : "standard", "", true, std::nullopt, {}};
    if (row.kind == TrayRowKind::separator) return entry;
    // In menu labels on the bus a single underscore marks the access key, so a real one is sent
    // twice: Work_Mail becomes Work__Mail.
    for (const char c : row.title) {
        entry.label += c;
        if (c == '_') entry.label += '_';
    }
    entry.enabled = row.enabled;
    if (row.kind == TrayRowKind::toggle) entry.toggleState = row.toggledOn ? 1 : 0;
    for (const auto& child : row.children) entry.children.push_back(entryFromRow(child));
    return entry;
}

class TrayAndNotifications : public ShellFixture {
protected:
    model::MailMessage unreadMessage(const model::MailAccount& account, int n) {
        model::MailMessage message;
        message.accountId = account.id;
        message.gmailMessageId = "m" + std::to_string(n);
        message.id = model::stableMessageID(account.id, message.gmailMessageId);
        message.gmailThreadId = "t" + std::to_string(n);
        message.subject = "Subject_" + std::to_string(n) + " <b>&</b>";
        message.senderName = "Sender " + std::to_string(n);
        message.senderEmail = "s" + std::to_string(n) + "@example.com";
        message.snippet = "Snippet " + std::to_string(n);
        message.date = Instant::fromUnixMilliseconds(1'767'225'600'000LL + n * 60'000LL);
        message.internalDate = message.date;
        message.isUnread = true;
        message.labelIds = {"INBOX", "UNREAD"};
        message.lastFetchedAt = message.date;
        return message;
    }
};

TEST_F(TrayAndNotifications, TrayMenuReadBackOverTheBusMatchesTheRowTable) {
    makeApp();
    const auto account = seedAccount("ada@example.com");
    const int status = runApplication(app, [&] {
        ASSERT_TRUE(waitUntil([&] { return state().accountList().hasLoadedAccounts.get(); }));
        auto* shell = app->shell();
        ASSERT_NE(shell->tray(), nullptr) << "the tray item shows while its preference is on";
        std::vector<model::MailMessage> unread;
        // Seven messages, one more than the menu lists, so the count in the heading and the number
        // of message rows differ. They go straight into the state, with no server involved.
        for (int i = 0; i < 7; ++i) unread.push_back(unreadMessage(account, i));
        nalvo::state::PropertyWriter::set(state().mailSync().unreadInbox, unread);
        state::MailProfile work;
        work.name = "Work_Mail";
        state().profiles().setProfiles({work});
        // The menu follows the state a little later. Reading the layout before this row exists
        // could fetch the menu as it was.
        ASSERT_TRUE(waitUntil([&] { return shell->tray()->idOfRow("Unread (7)").has_value(); }));

        BusPeer host;
        const auto busName = shell->tray()->busName();
        // Asks for the entries below id 0, which is the root, to any depth (-1), with all
        // properties, which is what an empty list of names means.
        GVariant* reply = host.call(busName, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                    g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        ASSERT_NE(reply, nullptr);
        guint32 revision = 0;
        GVariant* layout = nullptr;
        // The reply's first part is the revision of the layout. The second is taken out whole, for
        // entryFromLayout to walk.
        g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
        std::map<std::string, int> ids;
        const MenuEntry root = entryFromLayout(layout, &ids);
        g_variant_unref(layout);
        g_variant_unref(reply);

        std::vector<MenuEntry> expected;
        for (const auto& row : trayMenuRows(shell->trayFacts())) expected.push_back(entryFromRow(row));
        EXPECT_EQ(root.children, expected);
        // Equal revisions show that the layout read over the bus is still the current one, so
        // comparing it with rows built just now is fair.
        EXPECT_EQ(revision, shell->tray()->layoutRevision());
        // What the row table says, as a host shows it.
        ASSERT_GE(root.children.size(), 12u);
        // The positions follow from the menu's order: the heading is at 2, six messages take 3 to
        // 8, a separator is at 9 and the profiles are at 10.
        EXPECT_EQ(root.children[2].label, "Unread (7)");
        EXPECT_FALSE(root.children[2].enabled);
        EXPECT_EQ(root.children[3].label, "Sender 0: Subject__0 <b>&</b>") << "underscores doubled, no markup";
        EXPECT_EQ(root.children[9].type, "separator") << "six message rows";
        EXPECT_EQ(root.children[10].label, "Profile: All Accounts");
        ASSERT_EQ(root.children[10].children.size(), 2u);
        EXPECT_EQ(root.children[10].children[1].label, "Work__Mail");
        EXPECT_EQ(root.children[10].children[0].toggleState, 1);

        // The count beside the icon.
        GVariant* label = host.call(busName, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", "XAyatanaLabel"));
        ASSERT_NE(label, nullptr);
        GVariant* value = nullptr;
        // A property read this way comes wrapped in a variant of its own, which has to be opened
        // and released separately from the reply.
        g_variant_get(label, "(v)", &value);
        EXPECT_STREQ(g_variant_get_string(value, nullptr), "7");
        g_variant_unref(value);
        g_variant_unref(label);

        // The picture carries the count too, for hosts that show no label: a red
        // badge in the top right corner.
        GVariant* pixmapReply = host.call(busName, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                          g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"));
        ASSERT_NE(pixmapReply, nullptr);
        GVariant* pixmaps = nullptr;
        g_variant_get(pixmapReply, "(v)", &pixmaps);
        ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
        gint32 width = 0, height = 0;
        GVariant* pixels = nullptr;
        g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &pixels);
        gsize length = 0;
        // The picture is sent as bytes in network order, so within a pixel byte 0 is alpha, 1 red,
        // 2 green and 3 blue. The pointer refers to memory owned by `pixels`, which is therefore
        // released only after the last look at a colour.
        const auto* argb = static_cast<const guchar*>(g_variant_get_fixed_array(pixels, &length, 1));
        EXPECT_EQ(width, 32);
        EXPECT_EQ(length, static_cast<gsize>(width * height * 4));
        // With a width of 32, the pixel at (26, 3) begins at byte (3 * 32 + 26) * 4 = 488.
        const auto at = [&](int x, int y) { return argb + (y * width + x) * 4; };
        EXPECT_EQ(at(26, 3)[0], 255) << "opaque badge";
        EXPECT_GT(at(26, 3)[1], 150) << "red";
        EXPECT_LT(at(26, 3)[3], 100);
        g_variant_unref(pixels);
        g_variant_unref(pixmaps);
        g_variant_unref(pixmapReply);

        // A click on "Open Nalvo" brings a hidden main window back.
        app->mainWindow()->set_visible(false);
        // The id comes from the layout read earlier, as a host would use it. ids.at() throws if
        // the menu had no such entry.
        GVariant* done = host.call(busName, "/MenuBar", "com.canonical.dbusmenu", "Event",
                                   g_variant_new("(isvu)", ids.at("Open Nalvo"), "clicked",
                                                 g_variant_new_int32(0), 0u));
        ASSERT_NE(done, nullptr);
        g_variant_unref(done);
        EXPECT_TRUE(waitUntil([&] { return app->mainWindow()->get_visible(); }));

        // Turning the tray off removes the item.
        nalvo::state::PropertyWriter::set(state().preferences().showsMenuBarIcon, false);
        // Checked with no wait in between: the item has to be gone as soon as the preference is
        // written. From here on only the bus name copied earlier can be used, as there is no tray
        // object to ask.
        EXPECT_EQ(shell->tray(), nullptr);
        GVariant* gone = host.call(busName, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                   g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        EXPECT_EQ(gone, nullptr);
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// A stand-in StatusNotifierWatcher with a host, served from a thread of its own
// so the program may ask it synchronously.
class StandInWatcher {
public:
    // Returns after the watcher owns its name, so a test can count on the host being there from
    // the next line on. The wait runs on the calling thread while run() works on the other.
    StandInWatcher() {
        thread_ = std::thread([this] { run(); });
        waitUntil([this] { return ready_.load(); });
    }
    ~StandInWatcher() { stop(); }
    // Ends the panel, as when a desktop's panel quits. The request to quit is handed to the
    // watcher's own context and so runs on its thread; after the join the name has been given up.
    // A second call does nothing, since the thread is no longer joinable, so the destructor may
    // follow an explicit stop.
    void stop() {
        if (!thread_.joinable()) return;
        g_main_context_invoke(
            context_, +[](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
            loop_);
        thread_.join();
    }
    // Hands out a copy made under the lock, because registrations are added on the watcher's
    // thread while a test reads them on the main one.
    std::vector<std::string> registered() {
        std::lock_guard lock(mutex_);
        return registered_;
    }

private:
    static constexpr const char* kXML = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

    // GDBus delivers calls and name events to the context that was the thread's default when the
    // object or name was registered. The new context is therefore pushed before the connection is
    // made and popped only at the end; otherwise the handlers would run on the main loop, and a
    // program blocked there in a synchronous call would wait for itself.
    void run() {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXML, nullptr);
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer self) {
                // Runs on the watcher's thread. The service name is borrowed from the parameters
                // and copied into the list under the lock. Other methods get the same empty reply
                // and leave no trace.
                auto* watcher = static_cast<StandInWatcher*>(self);
                if (std::string_view(method) == "RegisterStatusNotifierItem") {
                    const char* service = nullptr;
                    g_variant_get(parameters, "(&s)", &service);
                    std::lock_guard lock(watcher->mutex_);
                    watcher->registered_.emplace_back(service);
                }
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            +[](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                gpointer) -> GVariant* {
                // The host property is constantly true, so this watcher stands for a panel that
                // shows items from its first moment. The list of items is answered as empty; tests
                // ask registered() for what arrived.
                const std::string_view property(name);
                if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
                if (property == "ProtocolVersion") return g_variant_new_int32(0);
                return g_variant_new_strv(nullptr, 0);
            },
            nullptr,
            {}};
        const guint registration =
            g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        // The name comes last, after the object is in place. The callback that sets ready_ is
        // delivered only once the loop below is running, so by then context_ and loop_ are both
        // set for stop().
        const guint owner = g_bus_own_name_on_connection(
            connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const char*, gpointer self) { static_cast<StandInWatcher*>(self)->ready_ = true; },
            nullptr, this, nullptr);
        g_main_loop_run(loop_);
        // Reached when stop() has ended the loop. Giving up the name is what tells the program
        // that the panel is gone, and the flush sends out what is still queued before the
        // connection is dropped.
        g_bus_unown_name(owner);
        g_dbus_connection_unregister_object(connection, registration);
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    // Started in the constructor's body and not in an initializer, because run() uses the members
    // declared below, which have to be initialized first.
    std::thread thread_;
    // Set on the watcher's thread and read on the constructor's. Seeing it true also makes the
    // earlier writes to context_ and loop_ visible there.
    std::atomic<bool> ready_{false};
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> registered_;
};

// The launcher icon hides only while a tray host shows our item: the windows then
// skip the taskbar, and the setting acts at once, not at the next start.
TEST_F(TrayAndNotifications, TheLauncherIconHidesOnlyWhileATrayHostShowsOurItem) {
    // Only this test serves a watcher, so the bus it shares has no tray host before.
    PreferencesFile(folders.preferencesFile()).set("nalvo.hidesDockIcon", true);
    // The preference was written to the file first, so the program finds it on at its start.
    makeApp();
    // Reads the hints from the X server, so it tests what a taskbar sees and not what the program
    // believes it has set.
    const auto skipsTaskbar = [](Gtk::Window& window) {
        const auto states = x11WindowStates(window);
        return std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR") != states.end();
    };
    // Ctrl+W hides Nalvo; shown again, the window maps with the hints of the moment
    // and is the key window again.
    const auto hideAndShow = [&] {
        app->activate_action("close");
        EXPECT_FALSE(app->mainWindow()->get_visible());
        app->presentMainWindow();
        return waitUntil([&] { return app->mainWindow()->get_mapped(); });
    };
    const int status = runApplication(app, [&] {
        // The preference is on, yet without a host it must have no effect: the window shows and
        // the launcher icon stays. The checks after the watcher starts then differ from these by
        // the host alone.
        EXPECT_FALSE(app->shell()->trayHostAvailableNow());
        ASSERT_NE(app->mainWindow(), nullptr) << "without a tray host the window shows at start";
        EXPECT_TRUE(app->mainWindow()->get_visible());
        EXPECT_FALSE(app->shell()->launcherIconHidden());
        EXPECT_FALSE(skipsTaskbar(*app->mainWindow()));

        // A panel with a tray host starts: the item registers with it.
        StandInWatcher watcher;
        ASSERT_NE(app->shell()->tray(), nullptr);
        const auto name = app->shell()->tray()->busName();
        // Two separate waits: first the watcher has received the item under its bus name, then the
        // program has noticed that a host is available. Only after the second do the checks on the
        // icon have a settled answer.
        EXPECT_TRUE(waitUntil([&] {
            const auto items = watcher.registered();
            return std::find(items.begin(), items.end(), name) != items.end();
        }));
        EXPECT_TRUE(waitUntil([&] { return app->shell()->tray()->hostAvailable(); }));
        EXPECT_TRUE(app->shell()->trayHostAvailableNow());
        EXPECT_TRUE(app->shell()->launcherIconHidden());
        ASSERT_TRUE(hideAndShow());
        EXPECT_TRUE(skipsTaskbar(*app->mainWindow()));
        EXPECT_EQ(app->get_active_window(), app->mainWindow());

        // The setting switched while running takes effect at once, both ways.
        nalvo::state::PropertyWriter::set(state().preferences().hidesDockIcon, false);
        // The shell's answer changes at once, but the taskbar hint is read after hiding and
        // showing the window, since it takes on the current hints when it is mapped.
        EXPECT_FALSE(app->shell()->launcherIconHidden());
        ASSERT_TRUE(hideAndShow());
        EXPECT_FALSE(skipsTaskbar(*app->mainWindow()));
        nalvo::state::PropertyWriter::set(state().preferences().hidesDockIcon, true);
        EXPECT_TRUE(app->shell()->launcherIconHidden());

        // Hidden, then the panel goes away: the window comes back, on the taskbar.
        app->activate_action("close");
        EXPECT_FALSE(app->mainWindow()->get_visible());
        // Nothing in the test asks for the window from here on. The program has to notice the lost
        // host and show it by itself, or the user would be left with neither window, tray item nor
        // launcher icon.
        watcher.stop();
        EXPECT_TRUE(waitUntil([&] { return app->mainWindow()->get_visible(); }));
        EXPECT_FALSE(app->shell()->launcherIconHidden());
        ASSERT_TRUE(waitUntil([&] { return app->mainWindow()->get_mapped(); }));
        EXPECT_FALSE(skipsTaskbar(*app->mainWindow()));
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// Closing the main window, by Ctrl+W or by its title bar's ×, leaves Nalvo running in
// the tray, also with the launcher icon hidden; "Open Nalvo" brings a main window back,
// which runs the launch again: mail that came while no window showed is in it.
class ClosingTheWindow : public TrayAndNotifications {
protected:
    bool listHolds(const std::string& subject) {
        for (const auto& thread : state().mailboxList().threads.get())
            for (const auto& message : thread.messages)
                if (message.subject == subject) return true;
        return false;
    }

    // Goes through three stages: the start, the window hidden by Ctrl+W, and the window closed by
    // its title bar. Between them control goes back to the application's own loop, because the
    // question is whether that loop lives on without a visible window. The parameter decides
    // whether a window is expected at the start. The bus is static, so both tests that call this
    // share one.
    void expectNalvoRunsOnInTheTray(bool hidesLauncherIcon) {
        // A bus of the test's own: the tray host served here is seen by no other test,
        // and Nalvo owns its name there as the one running instance, as installed.
        static test::ui::PrivateSessionBus bus;
        if (hidesLauncherIcon) PreferencesFile(folders.preferencesFile()).set("nalvo.hidesDockIcon", true);
        seedSignedInAccount("ada@example.com");
        gmail.model().addMessage("From: Bo <bo@example.org>\r\nSubject: Before the start\r\n\r\nHello\r\n",
                                 test::GmailAddOptions{{"INBOX", "UNREAD"}});
        StandInWatcher watcher;  // a panel with a tray host, there before Nalvo starts
        makeApp(Gio::Application::Flags::HANDLES_OPEN);
        BusPeer host;
        // Takes the row's id from the program, but sends the click over the bus as a host does.
        // The window may not exist when the click is made, hence the null check while waiting.
        // False means there was no such row, no answer or no mapped window.
        const auto openFromTray = [&] {
            const auto id = app->shell()->tray()->idOfRow("Open Nalvo");
            if (!id) return false;
            GVariant* done = host.call(app->shell()->tray()->busName(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                                       g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0u));
            if (!done) return false;
            g_variant_unref(done);
            return waitUntil([&] { return app->mainWindow() && app->mainWindow()->get_mapped(); });
        };
        // The application's own loop runs a later turn only while something holds it:
        // once nothing does, it shuts down (whose last turns must not count).
        bool ended = false;
        // Connected to run before the default handler, so `ended` is already true when the
        // shutdown runs its last turns.
        app->signal_shutdown().connect([&] { ended = true; }, false);
        sigc::connection later;
        // Runs `next` once, from the loop itself and outside the current callback; returning false
        // removes the idle source. If hiding or closing the window took away the last thing
        // holding the application, the loop ends first, `next` is skipped and `stage` stays where
        // it was. The function is taken by value, so it lives until its turn comes.
        const auto onLaterTurn = [&](std::function<void()> next) {
            later = Glib::signal_idle().connect([&ended, next] {
                if (!ended) next();
                return false;
            });
        };
        // Tells how far the run came: 1 after the start, 2 after Ctrl+W, 3 after the title bar's
        // button. An application that quits too early can still return status 0, so this number is
        // what reveals it.
        int stage = 0;
        // Declared ahead of its body because afterCtrlW passes it on. It is filled in before the
        // application runs, and so before anyone copies it.
        std::function<void()> afterClickOnClose;
        const auto afterCtrlW = [&] {
            stage = 2;
            // Ctrl+W only hides the window, so the object is still there to ask. The title bar's
            // button further down destroys it, and mainWindow() then becomes null.
            EXPECT_FALSE(app->mainWindow()->get_visible());
            ASSERT_TRUE(openFromTray());
            ASSERT_TRUE(waitUntil([&] { return app->get_active_window() == app->mainWindow(); }));
            test::ui::waitForFrames(*app->mainWindow());
            auto* close = titleBarCloseButton(*app->mainWindow());
            ASSERT_NE(close, nullptr) << "the title bar shows no ×";
            ASSERT_TRUE(test::ui::clickWithPointer(*close, close->get_width() / 2.0, close->get_height() / 2.0));
            ASSERT_TRUE(waitUntil([&] { return app->mainWindow() == nullptr; })) << "the × left the window open";
            // Mail comes while no window shows.
            gmail.model().addMessage("From: Cy <cy@example.org>\r\nSubject: While closed\r\n\r\nHello\r\n",
                                     test::GmailAddOptions{{"INBOX", "UNREAD"}});
            onLaterTurn(afterClickOnClose);
        };
        afterClickOnClose = [&] {
            stage = 3;
            // No window of any kind is left, so the application is being kept alive by something
            // other than its windows.
            EXPECT_TRUE(app->get_windows().empty());
            ASSERT_TRUE(openFromTray());
            EXPECT_TRUE(waitUntil([&] { return listHolds("While closed"); }))
                << "the reopened window's launch syncs";
            test::ui::waitUntilQuiet(*app->mainWindow());
            test::ui::saveScreenshot(*app->mainWindow(),
                                     hidesLauncherIcon ? "main-window-back-from-tray-launcher-hidden"
                                                       : "main-window-back-from-tray");
            app->quit();
        };
        const int status = runApplication(app, [&] {
            stage = 1;
            // Whether the icon is hidden and whether a window opens depend on the host, so it has
            // to be known before either is checked.
            ASSERT_TRUE(waitUntil([&] { return app->shell()->tray() && app->shell()->tray()->hostAvailable(); }));
            EXPECT_EQ(app->shell()->launcherIconHidden(), hidesLauncherIcon);
            EXPECT_EQ(app->mainWindow() == nullptr, hidesLauncherIcon) << "no window at start with the icon hidden";
            // With or without a window, the launch runs at start: the accounts load and sync.
            EXPECT_TRUE(waitUntil([&] { return listHolds("Before the start"); })) << "no sync at start";
            EXPECT_TRUE(state().mailSync().lastSyncedAt.get().has_value());
            // Asked again after the sync: loading accounts and mail must not have opened a window
            // in the hidden case.
            EXPECT_EQ(app->mainWindow() == nullptr, hidesLauncherIcon);
            ASSERT_TRUE(openFromTray());
            ASSERT_TRUE(waitUntil([&] { return state().accountList().hasLoadedAccounts.get(); }));
            ASSERT_TRUE(waitUntil([&] { return app->get_active_window() == app->mainWindow(); }));
            // The window must be the active one before the key is pressed, or the shortcut might
            // go elsewhere.
            ASSERT_TRUE(test::ui::pressKeys(*app->mainWindow(), "ctrl+w"));
            ASSERT_TRUE(waitUntil([&] { return !app->mainWindow()->get_visible(); }));
            onLaterTurn(afterCtrlW);
        });
        // A turn still waiting would use locals of this function, so it is dropped before they go.
        later.disconnect();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(stage, 3) << "Nalvo ended after stage " << stage << " closed its window";
    }
};

TEST_F(ClosingTheWindow, NalvoRunsOnInTheTray) { expectNalvoRunsOnInTheTray(false); }

TEST_F(ClosingTheWindow, NalvoRunsOnInTheTrayWithTheLauncherIconHidden) { expectNalvoRunsOnInTheTray(true); }

// Ctrl+W in the main window hides Nalvo into the tray, every window; "Open Nalvo"
// brings an open compose window back with the main window, its draft in reach.
TEST_F(ClosingTheWindow, AComposeWindowHiddenWithNalvoComesBackWithIt) {
    // The bus has to exist before the watcher, the application and the peer, as each of them
    // connects to the session bus it finds when it is set up.
    static test::ui::PrivateSessionBus bus;
    seedSignedInAccount("ada@example.com");
    StandInWatcher watcher;
    makeApp(Gio::Application::Flags::HANDLES_OPEN);
    BusPeer host;
    const int status = runApplication(app, [&] {
        ASSERT_TRUE(waitUntil([&] { return app->shell()->tray() && app->shell()->tray()->hostAvailable(); }));
        ASSERT_TRUE(waitUntil([&] { return state().accountList().hasLoadedAccounts.get(); }));
        auto* compose = openBlankCompose();
        ASSERT_NE(compose, nullptr);
        ASSERT_TRUE(waitUntil([&] { return compose->get_mapped(); }));
        // The new compose window may have taken the focus. The shortcut has to reach the main
        // window, which hides both; in the compose window it would be another test.
        app->mainWindow()->present();
        ASSERT_TRUE(waitUntil([&] { return app->get_active_window() == app->mainWindow(); }));
        ASSERT_TRUE(test::ui::pressKeys(*app->mainWindow(), "ctrl+w"));
        // `compose` is used again further down, so this relies on the window being hidden and not
        // destroyed.
        ASSERT_TRUE(waitUntil([&] { return !app->mainWindow()->get_visible() && !compose->get_visible(); }));
        // "Open Nalvo" clicked in the tray's menu brings Nalvo back, the draft's window with it.
        const auto id = app->shell()->tray()->idOfRow("Open Nalvo");
        ASSERT_TRUE(id.has_value());
        GVariant* done = host.call(app->shell()->tray()->busName(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                                   g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0u));
        ASSERT_NE(done, nullptr);
        g_variant_unref(done);
        ASSERT_TRUE(waitUntil([&] { return app->mainWindow()->get_mapped() && compose->get_mapped(); }))
            << "the compose window stayed hidden";
        EXPECT_EQ(compose->get_application(), app) << "the compose window is no longer the application's";
        test::ui::waitForFrames(*compose);
        test::ui::saveScreenshot(*compose, "compose-back-with-the-main-window");
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// A notification clicked while the launch is still reading the keyring opens its
// message once the accounts are in; the main window Ctrl+W hid comes back as the
// application's own, and its title bar's × closes it.
TEST_F(ClosingTheWindow, ANotificationClickAfterCtrlWBringsBackAWindowWhoseCloseButtonWorks) {
    static test::ui::PrivateSessionBus bus;
    const auto account = seedSignedInAccount("ada@example.com");
    // The message is in the database before the start, so it can be opened as soon as the accounts
    // are loaded, without a sync having to fetch it.
    const auto message = unreadMessage(account, 1);
    store::MessageStore(store::sharedDatabase(folders)).upsertMessage(message);
    // Shared between the keyring and the test, so either may go first and the other still holds a
    // valid gate.
    auto gate = std::make_shared<SlowKeyring::Gate>();
    // Called when the application's setup runs, some time after this line; the captured account
    // and gate are locals of the test and outlive the run. The keyring is keyed by the account's
    // id as text, so that is what the slow one compares with.
    wrapTokenStore = [&](std::unique_ptr<gmail::TokenStore> inner) -> std::unique_ptr<gmail::TokenStore> {
        return std::make_unique<SlowKeyring>(std::move(inner), account.id.text(), gate);
    };
    StandInWatcher watcher;
    makeApp(Gio::Application::Flags::HANDLES_OPEN);
    BusPeer desktop;
    const int status = runApplication(app, [&] {
        // Opens the gate however this callback is left. A failed ASSERT returns early, and without
        // this the blocked read would wait for ever and the program could not end. Releasing twice
        // does no harm: the second call only sets `open` again.
        const auto releaseAtEnd = std::unique_ptr<SlowKeyring::Gate, void (*)(SlowKeyring::Gate*)>(
            gate.get(), [](SlowKeyring::Gate* held) { held->release(); });
        ASSERT_TRUE(waitUntil([&] { return app->shell()->tray() && app->shell()->tray()->hostAvailable(); }));
        // Waits until a read is really blocked at the gate, so the click below surely falls into
        // the middle of the launch.
        ASSERT_TRUE(waitUntil([&] { return gate->isHolding(); }));
        ASSERT_TRUE(waitUntil([&] { return app->get_active_window() == app->mainWindow(); }));
        ASSERT_TRUE(test::ui::pressKeys(*app->mainWindow(), "ctrl+w"));
        ASSERT_TRUE(waitUntil([&] { return !app->mainWindow()->get_visible(); }));

        // The desktop activates the notification's action, as a click does.
        GVariantBuilder target;
        // The desktop interface passes an action's parameter as an array of variants with no
        // element or one. Here it holds one, the message's id as text; the empty dictionary after
        // it is for platform data.
        g_variant_builder_init(&target, G_VARIANT_TYPE("av"));
        g_variant_builder_add(&target, "v", g_variant_new_string(message.id.text().c_str()));
        GVariant* done = desktop.call(NalvoApp::kApplicationID, "/com/orvendalim/Nalvo", "org.freedesktop.Application",
                                      "ActivateAction",
                                      g_variant_new("(s@av@a{sv})", "open-message", g_variant_builder_end(&target),
                                                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
        ASSERT_NE(done, nullptr);
        g_variant_unref(done);
        // Let through only after the action was answered, so the program had to keep the click
        // until the accounts came in.
        gate->release();
        ASSERT_TRUE(waitUntil(
            [&] { return state().mailboxList().selectedMessageIDs.get() == std::set<UUID>{message.id}; }));
        ASSERT_TRUE(waitUntil([&] { return app->mainWindow() && app->mainWindow()->get_mapped(); }));
        // Fetched after the window is back, as the program may have made a new one. The checks
        // that follow need the window to belong to the application again, since closing it has to
        // go through the application.
        auto* window = app->mainWindow();
        EXPECT_EQ(window->get_application(), app) << "the window shown again is not the application's";
        ASSERT_TRUE(waitUntil([&] { return app->get_active_window() == window; }));
        test::ui::waitForFrames(*window);
        test::ui::saveScreenshot(*window, "main-window-back-by-notification");
        auto* close = titleBarCloseButton(*window);
        ASSERT_NE(close, nullptr) << "the title bar shows no ×";
        ASSERT_TRUE(test::ui::clickWithPointer(*close, close->get_width() / 2.0, close->get_height() / 2.0));
        EXPECT_TRUE(waitUntil([&] { return app->mainWindow() == nullptr; })) << "the × left the window open";
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// A stand-in notification server: records what it is asked to show.
struct NotificationServer {
    struct Shown {
        std::string summary, body;
        // As sent on the bus: keys and labels take turns, so index 0 is the first key and 1 its
        // label.
        std::vector<std::string> actions;
    };
    std::vector<Shown> shown;
    // Decides whether "body-markup" is among the capabilities reported, and with it whether the
    // program should escape the text.
    bool readsMarkup = false;
    // Other test programs share the session bus: only this sender's notifications count.
    std::string acceptedSender;

    static constexpr const char* kXML = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)xml";

    // Serves every method of the interface. `data` is the server handed to serve(), which must
    // outlive the peer's registration as far as calls can still come in.
    static void method(GDBusConnection*, const char* sender, const char*, const char*, const char* name,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<NotificationServer*>(data);
        const std::string_view method(name);
        // While no sender has been set, no notification is recorded, so a test must set it before
        // it causes one. Ignored calls still get a reply, with id 0, and so do not keep the other
        // program waiting.
        if (method == "Notify" && (self->acceptedSender.empty() || self->acceptedSender != (sender ? sender : ""))) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 0u));
            return;
        }
        if (method == "GetCapabilities") {
            const char* withMarkup[] = {"body", "actions", "body-markup", nullptr};
            const char* plain[] = {"body", "actions", nullptr};
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(^as)", self->readsMarkup ? withMarkup : plain));
        } else if (method == "Notify") {
            const char* summary = nullptr;
            const char* body = nullptr;
            GVariantIter* actions = nullptr;
            // The fields are application name, replaced id, icon, summary, body, actions, hints
            // and timeout; a null skips a field. Summary and body are borrowed from the parameters
            // and copied into the entry.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", nullptr, nullptr, nullptr, &summary, &body, &actions,
                          nullptr, nullptr);
            Shown entry{summary, body, {}};
            const char* action = nullptr;
            while (g_variant_iter_next(actions, "&s", &action)) entry.actions.emplace_back(action);
            g_variant_iter_free(actions);
            self->shown.push_back(std::move(entry));
            // The id is the number of entries so far, counted after adding this one. The first
            // notification therefore gets 1, the id the click in the test below refers to.
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(u)", static_cast<guint32>(self->shown.size())));
        } else if (method == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "test", "1", "1.2"));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }
};

TEST_F(TrayAndNotifications, NewMailIsAnnouncedTheLauncherCountSentAndAClickOpensTheMessage) {
    makeApp();
    // The account has been synced before but has no tokens. The test therefore puts its mail into
    // the store by hand and calls for the notification pass itself.
    const auto account = seedAccount("ada@example.com", Instant::now() - std::chrono::hours(1));
    BusPeer desktop;
    NotificationServer server;
    server.readsMarkup = true;
    static const GDBusInterfaceVTable vtable = {&NotificationServer::method, nullptr, nullptr, {}};
    desktop.serve("org.freedesktop.Notifications", "/org/freedesktop/Notifications", NotificationServer::kXML,
                  &vtable, &server);
    std::vector<std::pair<std::string, std::int64_t>> launcherUpdates;
    // Other test programs on the same bus send their own counts: only ours count.
    std::string ourName;
    desktop.subscribe("com.canonical.Unity.LauncherEntry", [&](const char* sender, const char* member,
                                                               GVariant* parameters) {
        // ourName stays empty until the program's connection is known, and updates before that are
        // dropped.
        if (std::string_view(member) != "Update" || ourName.empty() || ourName != sender) return;
        const char* uri = nullptr;
        GVariant* properties = nullptr;
        g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
        // Stays -1 if an update carries no count, which no check here accepts. The "x" format
        // needs a 64-bit integer to write to.
        gint64 count = -1;
        g_variant_lookup(properties, "count", "x", &count);
        launcherUpdates.emplace_back(uri, count);
        g_variant_unref(properties);
    });
    std::vector<std::string> sounds;

    const int status = runApplication(app, [&] {
        ASSERT_TRUE(waitUntil([&] { return state().accountList().hasLoadedAccounts.get(); }));
        auto* shell = app->shell();
        // The unique name of the connection the shell uses. Set before mail arrives, it opens both
        // filters, the launcher's and the server's.
        ourName = g_dbus_connection_get_unique_name(shell->connection());
        server.acceptedSender = ourName;
        shell->notifier().soundPlayer = [&](const std::string& name) { sounds.push_back(name); };
        // The account is never synced here, so the labels its message refers to are written by
        // hand.
        std::vector<model::MailLabel> labels;
        for (const char* id : {"INBOX", "UNREAD"}) {
            model::MailLabel label;
            label.id = UUID::random();
            label.accountId = account.id;
            label.gmailLabelId = id;
            label.name = id;
            label.type = "system";
            labels.push_back(label);
        }
        state().messageStore().replaceLabels(labels, account.id);
        // The launch's pass recorded what the inbox held: from now on arrivals count.
        ASSERT_TRUE(waitUntil([&] { return shell->announcer().hasBaseline(); }));
        const auto arrived = unreadMessage(account, 1);
        state().messageStore().upsertMessage(arrived);
        // Runs the pass that looks for new mail. It is only started here; its effects are awaited
        // below.
        spawn(state().mailboxList().updateNewMailNotifications());
        ASSERT_TRUE(waitUntil([&] { return server.shown.size() == 1; }));
        // Earlier updates may have carried another number, so the latest one is what counts.
        EXPECT_TRUE(waitUntil([&] { return !launcherUpdates.empty() && launcherUpdates.back().second == 1; }));
        EXPECT_EQ(launcherUpdates.back().first, "application://com.orvendalim.Nalvo.desktop");
        EXPECT_EQ(server.shown[0].summary, "Sender 1");
        EXPECT_EQ(server.shown[0].body, "Subject_1 &lt;b&gt;&amp;&lt;/b&gt;\nSnippet 1")
            << "a server that reads markup gets the mail text escaped";
        EXPECT_EQ(sounds, std::vector<std::string>{"MailReceived"});
        ASSERT_FALSE(server.shown[0].actions.empty());
        EXPECT_EQ(server.shown[0].actions[0], "default");

        // Read elsewhere: the count drops and nothing more is shown.
        auto read = arrived;
        // The flag and the label are changed together, as both say that the message is unread. It
        // keeps its id, so this replaces the stored message.
        read.isUnread = false;
        read.labelIds = {"INBOX"};
        state().messageStore().upsertMessage(read);
        spawn(state().mailboxList().updateNewMailNotifications());
        EXPECT_TRUE(waitUntil([&] { return launcherUpdates.back().second == 0; }));
        EXPECT_EQ(server.shown.size(), 1u);

        // The user clicks the notification: the message opens in All Inboxes.
        nalvo::state::PropertyWriter::set(state().showsSettings, true);
        // Sent by the peer that owns the notification service, with the id given to the first
        // notification and its first action. Settings were opened just before, so the click also
        // has to leave them for the mail to show.
        g_dbus_connection_emit_signal(desktop.get(), nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", 1u, "default"), nullptr);
        EXPECT_TRUE(
            waitUntil([&] { return state().mailboxList().selectedMessageIDs.get() == std::set<UUID>{arrived.id}; }));
        EXPECT_FALSE(state().showsSettings.get());
        EXPECT_EQ(state().mailboxList().mailboxSelection.get(),
                  model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// A refused mail link is said where the user is, even when a window manager keeps the
// main window behind the window the link was clicked in: a desktop notification
// besides the main window's banner. An opened link notifies nothing.
TEST_F(TrayAndNotifications, ARefusedMailLinkIsAlsoSaidInANotification) {
    // Without HANDLES_OPEN the application would not take the files and links handed to open().
    makeApp(Gio::Application::Flags::NON_UNIQUE | Gio::Application::Flags::HANDLES_OPEN);
    seedAccount("ada@example.com");
    BusPeer desktop;
    NotificationServer server;
    static const GDBusInterfaceVTable vtable = {&NotificationServer::method, nullptr, nullptr, {}};
    desktop.serve("org.freedesktop.Notifications", "/org/freedesktop/Notifications", NotificationServer::kXML,
                  &vtable, &server);
    const int status = runApplication(app, [&] {
        ASSERT_TRUE(waitUntil([&] { return state().accountList().hasLoadedAccounts.get(); }));
        server.acceptedSender = g_dbus_connection_get_unique_name(app->shell()->connection());
        // %0D%0A in the subject decodes to a carriage return and a line feed, the control
        // characters the message below complains of. The link would otherwise continue with a
        // header line of its own.
        app->open(Gio::File::create_for_uri("mailto:boss@corp.example?subject=Hi%0D%0ABcc:%20all@corp.example"));
        ASSERT_TRUE(waitUntil([&] { return server.shown.size() == 1; }));
        EXPECT_EQ(server.shown[0].summary, "Mail link not opened");
        EXPECT_EQ(server.shown[0].body, "Could not open the mail link: its subject field holds a control character.");
        EXPECT_TRUE(waitUntil([&] {
            auto* message = test::ui::findByName(*app->mainWindow(), "banner-message");
            return message && message->is_drawable();
        }));

        app->open(Gio::File::create_for_uri("mailto:grace@example.com"));
        // First the compose window must be open, which shows that the link has been dealt with.
        // Only then does an unchanged count of 1 mean that it caused no notification.
        ASSERT_TRUE(waitUntil([&] { return state().compose().openComposes.get().size() == 1; }));
        EXPECT_EQ(server.shown.size(), 1u);
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

// An account added through the stand-in sign-in, as a user adds one: what its first
// completed sync brings was there before and is not news; what comes after is.
class AddedAccountNotifications : public TrayAndNotifications {
protected:
    void deliver(int n) {
        test::GmailAddOptions options;
        options.labelIds = {"INBOX", "UNREAD"};
        const auto number = std::to_string(n);
        gmail.model().addMessage("From: Sender " + number + " <s" + number +
                                     "@example.org>\r\nTo: ada@example.com\r\nSubject: Letter " + number +
                                     "\r\nMessage-ID: <letter" + number + "@example.org>\r\n\r\nBody\r\n",
                                 options);
    }

    // Adds the account with `existing` unread messages in its inbox (the first sync
    // failing when `firstSyncFails`), syncs, delivers one message and syncs again.
    // Keeps the new-mail sounds: those played by the end of the first syncs, and all.
    void run(int existing, bool firstSyncFails) {
        // What the inbox holds before the program starts. It is numbered from 0, well below the
        // 200 used for the later message.
        for (int i = 0; i < existing; ++i) deliver(i);
        if (firstSyncFails) gmail.addFault({.method = "GET", .pathPrefix = "/messages", .nth = 1});
        makeApp();
        const int status = runApplication(app, [&] {
            ASSERT_TRUE(waitUntil([&] { return state().accountList().hasLoadedAccounts.get(); }));
            auto* shell = app->shell();
            // The new-mail sound goes with each announcement, at once.
            shell->notifier().soundPlayer = [&](const std::string& name) { sounds.push_back(name); };
            // The baseline is taken while there is no account yet, so the existing mail is not
            // part of it. Keeping quiet about that mail is up to how an account's first sync is
            // treated.
            ASSERT_TRUE(waitUntil([&] { return shell->announcer().hasBaseline(); }));

            app->activate_action("add-account");
            ASSERT_TRUE(waitUntil(
                [&] { return !state().accountList().accounts.get().empty() && !state().mailSync().isSyncing.get(); },
                std::chrono::seconds(30)));
            const auto account = state().accountList().accounts.get().front();
            // A failed first sync must leave lastSyncAt empty, as that is how the next one is
            // still known as the first to complete.
            EXPECT_EQ(account.lastSyncAt.has_value(), !firstSyncFails);
            // Starts a refresh and waits for its outcome, which is reported for a failure as well,
            // so true means finished and not succeeded. That is why the account's lastSyncAt is
            // checked separately after the first call.
            const auto sync = [&] {
                bool synced = false;
                spawn(*app->scheduler(), state().mailSync().refresh(), [&](TaskOutcome<void>) { synced = true; });
                return waitUntil([&] { return synced && !state().mailSync().isSyncing.get(); },
                                 std::chrono::seconds(30));
            };
            ASSERT_TRUE(sync());
            ASSERT_TRUE(state().accountList().accounts.get().front().lastSyncAt.has_value());
            // The old messages are on record as announced, though no sound was played. With 20 at
            // the start there are 20 keys, and a later sync will not take them for news.
            ASSERT_EQ(shell->announcer().announcedMessageKeys().size(), static_cast<std::size_t>(existing));
            // Kept apart from the final list, so a test can tell a sound that came too early from
            // the one due for the last message.
            soundsAfterFirstSyncs = sounds.size();

            deliver(200);
            ASSERT_TRUE(sync());
            app->quit();
        });
        EXPECT_EQ(status, 0);
    }

    std::vector<std::string> sounds;
    std::size_t soundsAfterFirstSyncs = 0;
};

// The plain case: 20 old messages stay silent, the one delivered afterwards plays one sound.
TEST_F(AddedAccountNotifications, TwentyUnreadAreNotNewButTheNextMessageIs) {
    run(20, false);
    EXPECT_EQ(soundsAfterFirstSyncs, 0u);
    EXPECT_EQ(sounds, std::vector<std::string>{"MailReceived"});
}

// With nothing in the inbox the first sync records no keys. It must still count as the first, or
// the one message that follows would be taken for old mail and stay silent.
TEST_F(AddedAccountNotifications, AnInboxEmptyAtTheFirstSyncAnnouncesItsFirstMail) {
    run(0, false);
    EXPECT_EQ(soundsAfterFirstSyncs, 0u);
    EXPECT_EQ(sounds, std::vector<std::string>{"MailReceived"});
}

// The first request for messages fails, so the second sync is the one that completes first. Its 16
// messages are old mail all the same, and only the later one plays a sound.
TEST_F(AddedAccountNotifications, AFailedFirstSyncThatRecoversAnnouncesNothing) {
    run(16, true);
    EXPECT_EQ(soundsAfterFirstSyncs, 0u);
    EXPECT_EQ(sounds, std::vector<std::string>{"MailReceived"});
}

}  // namespace
}  // namespace nalvo::app::testing

namespace nalvo::app::testing {
namespace {

// The title is not part of the body. Subtitle and text are joined by a line break only when both
// are there: with no subtitle the text stands alone, and with an empty text the subtitle has no
// break after it. Escaping turns < into &lt; and & into &amp;, and only for a server that reads
// markup, as another would show those signs literally.
TEST(DesktopNotifierText, SubtitleLeadsTheBodyAndMarkupIsEscapedOnlyWhereRead) {
    const MailNotification one{"Ann", "Lunch <today> & more", "See you", UUID::random()};
    EXPECT_EQ(DesktopNotifier::bodyText(one, false), "Lunch <today> & more\nSee you");
    EXPECT_EQ(DesktopNotifier::bodyText(one, true), "Lunch &lt;today&gt; &amp; more\nSee you");
    const MailNotification summary{"New Mail", std::nullopt, "3 new unread messages", std::nullopt};
    EXPECT_EQ(DesktopNotifier::bodyText(summary, true), "3 new unread messages");
    const MailNotification noSnippet{"Ann", "Subject", "", std::nullopt};
    EXPECT_EQ(DesktopNotifier::bodyText(noSnippet, false), "Subject");
}

TEST_F(TrayAndNotifications, SharingOffersTheMessageFileToAChosenApplication) {
    makeApp();
    const int status = runApplication(app, [&] {
        const auto file = dir.path() / "Hello.eml";
        std::ofstream(file) << "Subject: Hello\r\n\r\nHi\r\n";
        app->shell()->shareFile(file, std::string("Hello\nnalvo://message/abc%40example.com"));
        GtkWindow* chooser = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (chooser = test::ui::findWindow("share-app-chooser")) != nullptr; }));
        // The type comes out as that of a mail message, so the chooser offers applications that
        // open mail files.
        EXPECT_STREQ(gtk_app_chooser_get_content_type(GTK_APP_CHOOSER(chooser)), "message/rfc822");
        // Cancelled, so the test starts no other application. The dialog then has to disappear by
        // itself.
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        EXPECT_TRUE(waitUntil([&] { return test::ui::findWindow("share-app-chooser") == nullptr; }));
        app->quit();
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace nalvo::app::testing
