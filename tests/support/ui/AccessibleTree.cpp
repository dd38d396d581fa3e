/*
 * Reads this process's own accessibility tree as a D-Bus client would. A helper thread makes the
 * blocking calls while the calling thread keeps its main context running to answer them. The
 * helper asks the session bus for the accessibility bus address, opens its own connection there,
 * finds the name under which this process serves its tree, and walks down from each window. The
 * nodes come back as one flat list, parents before their children, with a depth on each.
 */
#include "support/ui/AccessibleTree.h"

#include "support/ui/UiTest.h"

#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace nalvo::test::ui {
namespace {

// Limits each single call; a whole read makes several calls per node and is bounded by the
// caller's timeout instead.
constexpr int callTimeoutMs = 20000;
constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";

// Cancelled when the caller stops waiting, so the reading thread ends at once.
GCancellable* cancellable = nullptr;

// Returns a reply the caller must unref, or null on any failure: an error reply, a time-out,
// cancellation or a reply of another type. The error details are discarded.
GVariant* call(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
               const char* method, GVariant* parameters, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, cancellable, &error);
    if (error) g_error_free(error);
    return reply;
}

// Properties.Get wraps the value in a variant, and unpacking "v" yields a new reference, so both
// value and reply are released. A failed call and a non-string value both give an empty string.
std::string stringProperty(GDBusConnection* bus, const std::string& owner, const std::string& path,
                           const char* property) {
    GVariant* reply = call(bus, owner.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", accessibleInterface, property), "(v)");
    if (!reply) return {};
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
}

// Walks the tree depth first, appending to one shared list. Once failed is set, the remaining
// calls return at once and the caller discards the nodes.
struct Reader {
    GDBusConnection* bus = nullptr;
    std::string owner;  // this program's name on the accessibility bus
    std::vector<AccessibleNode> nodes;
    bool failed = false;

    void read(const std::string& path, const std::string& where, int depth) {
        // The depth limit ends the recursion even if the objects form a cycle; nodes below it are
        // left out without marking the read as failed.
        if (failed || depth > 200) return;
        AccessibleNode node;
        node.depth = depth;
        node.name = stringProperty(bus, owner, path, "Name");
        node.description = stringProperty(bus, owner, path, "Description");
        if (GVariant* role = call(bus, owner.c_str(), path.c_str(), accessibleInterface, "GetRoleName", nullptr, "(s)")) {
            const char* text = nullptr;
            g_variant_get(role, "(&s)", &text);
            node.role = text;
            g_variant_unref(role);
        } else {
            // A missing role fails the whole read, unlike a missing name, description or state,
            // which just leaves that field unset.
            failed = true;
            return;
        }
        if (GVariant* state = call(bus, owner.c_str(), path.c_str(), accessibleInterface, "GetState", nullptr, "(au)")) {
            GVariantIter* words = nullptr;
            g_variant_get(state, "(au)", &words);
            guint32 word = 0;
            // States arrive as 32-bit words, lowest first: the words 0x2 and 0x1 combine to
            // 0x100000002.
            int index = 0;
            while (g_variant_iter_next(words, "u", &word)) node.states |= static_cast<uint64_t>(word) << (32 * index++);
            g_variant_iter_free(words);
            g_variant_unref(state);
        }
        node.where = where + " / " + node.role + " \"" + node.name + "\"";
        // Copied before the move below empties the node, because the children extend this path, as
        // in: / frame "Main" / button "OK".
        const std::string here = node.where;
        nodes.push_back(std::move(node));

        GVariant* children = call(bus, owner.c_str(), path.c_str(), accessibleInterface, "GetChildren", nullptr, "(a(so))");
        if (!children) return;
        GVariantIter* iter = nullptr;
        g_variant_get(children, "(a(so))", &iter);
        const char* childOwner = nullptr;
        const char* childPath = nullptr;
        // The paths are copied out so the reply can be released before recursing. Children that
        // live under another bus name are skipped, as every call here goes to owner.
        std::vector<std::string> paths;
        while (g_variant_iter_next(iter, "(&s&o)", &childOwner, &childPath))
            if (owner == childOwner) paths.emplace_back(childPath);
        g_variant_iter_free(iter);
        g_variant_unref(children);
        for (const auto& child : paths) read(child, here, depth + 1);
    }
};

// This process's connection on the accessibility bus: the unique name whose process is us.
std::string ownName(GDBusConnection* bus) {
    GVariant* names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                           nullptr, "(as)");
    if (!names) return {};
    std::string found;
    const char* mine = g_dbus_connection_get_unique_name(bus);
    GVariantIter* iter = nullptr;
    g_variant_get(names, "(as)", &iter);
    const char* name = nullptr;
    while (found.empty() && g_variant_iter_next(iter, "&s", &name)) {
        // Names without a leading colon are well-known aliases of a connection. The reader's own
        // connection must be skipped too, since it has the same process ID as the one sought.
        if (name[0] != ':' || g_strcmp0(name, mine) == 0) continue;
        GVariant* pid = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
        // A connection may have left the bus since the names were listed, so a failed lookup only
        // skips that name.
        if (!pid) continue;
        guint32 value = 0;
        g_variant_get(pid, "(u)", &value);
        g_variant_unref(pid);
        if (value != static_cast<guint32>(getpid())) continue;
        // The connection that serves the tree (the program may hold others on this bus).
        if (GVariant* root = call(bus, name, "/org/a11y/atspi/accessible/root", accessibleInterface, "GetChildren",
                                  nullptr, "(a(so))")) {
            found = name;
            g_variant_unref(root);
        }
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return found;
}

// Must not run on the thread that serves the tree: its blocking calls would then wait for answers
// that thread cannot give.
std::optional<std::vector<AccessibleNode>> readOnThisThread() {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return std::nullopt;
    GVariant* address = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)");
    // The session connection is shared within the process, so it is only unreferenced, while the
    // private one opened below is also closed.
    g_object_unref(session);
    if (!address) return std::nullopt;
    const char* text = nullptr;
    g_variant_get(address, "(&s)", &text);
    // The message bus flag makes GDBus register with the bus and obtain a unique name, which
    // ownName() needs to exclude this connection.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        text,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_variant_unref(address);
    if (!bus) return std::nullopt;
    Reader reader;
    reader.bus = bus;
    reader.owner = ownName(bus);
    std::optional<std::vector<AccessibleNode>> result;
    if (!reader.owner.empty()) {
        // The root is the application; its children are the windows.
        GVariant* windows = call(bus, reader.owner.c_str(), "/org/a11y/atspi/accessible/root", accessibleInterface,
                                 "GetChildren", nullptr, "(a(so))");
        if (windows) {
            GVariantIter* iter = nullptr;
            g_variant_get(windows, "(a(so))", &iter);
            const char* owner = nullptr;
            const char* path = nullptr;
            std::vector<std::string> paths;
            while (g_variant_iter_next(iter, "(&s&o)", &owner, &path)) paths.emplace_back(path);
            g_variant_iter_free(iter);
            g_variant_unref(windows);
            for (const auto& path : paths) reader.read(path, "", 0);
            // Set only after a complete walk, so an application without windows gives an empty
            // list, while a failure gives nullopt.
            if (!reader.failed) result = std::move(reader.nodes);
        }
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return result;
}

}  // namespace

// Reads must not overlap, because the cancellable is a single global that each read creates and
// clears.
std::optional<std::vector<AccessibleNode>> readAccessibleTree(std::chrono::milliseconds timeout) {
    std::atomic<bool> done{false};
    std::optional<std::vector<AccessibleNode>> result;
    cancellable = g_cancellable_new();
    std::thread reader([&] {
        result = readOnThisThread();
        done = true;
        // Wakes the default main context, so a caller blocked in it can notice that done has
        // changed.
        g_main_context_wakeup(nullptr);
    });
    // The program answers the calls on this thread's main context.
    if (!waitUntil([&] { return done.load(); }, timeout)) {
        // Cancelling makes the pending call return, but the context is kept running until the
        // thread finishes, since the join below waits for it without answering calls.
        g_cancellable_cancel(cancellable);
        waitUntil([&] { return done.load(); }, std::chrono::seconds(30));
    }
    // Joining first ensures that no call still uses the cancellable when it is released, and that
    // result is fully written before it is returned.
    reader.join();
    g_clear_object(&cancellable);
    return result;
}

}  // namespace nalvo::test::ui
