#include "app/TrayIcon.h"

#include "base/Log.h"
#include "viewrules/common/MenuLabel.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace nalvo::app {

namespace {

constexpr auto kLogCategory = "app";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

constexpr const char* kMenuXML = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

constexpr const char* kItemXML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg type="s"/><arg type="s"/></signal>
  </interface>
</node>)xml";

using ui::menuLabel;

// "<Control>q" as dbusmenu's [["Control", "q"]].
GVariant* shortcutVariant(const std::string& accelerator) {
    GVariantBuilder keys;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
    std::size_t pos = 0;
    while (pos < accelerator.size() && accelerator[pos] == '<') {
        const auto end = accelerator.find('>', pos);
        if (end == std::string::npos) break;
        g_variant_builder_add(&keys, "s", accelerator.substr(pos + 1, end - pos - 1).c_str());
        pos = end + 1;
    }
    g_variant_builder_add(&keys, "s", accelerator.substr(pos).c_str());
    GVariantBuilder outer;
    g_variant_builder_init(&outer, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&outer, g_variant_builder_end(&keys));
    return g_variant_builder_end(&outer);
}

// The tray picture: an envelope, and the unread count on a red badge. ARGB32 in
// network byte order, not premultiplied, as StatusNotifierItem hosts read it.
GVariant* iconPixmap(const std::optional<std::string>& count) {
    constexpr int size = 32;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.37, 0.36, 0.39);
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_rectangle(cr, 3, 8, 26, 19);
    cairo_stroke(cr);
    cairo_move_to(cr, 4, 9);
    cairo_line_to(cr, 16, 19);
    cairo_line_to(cr, 28, 9);
    cairo_stroke(cr);
    if (count) {
        const double radius = count->size() > 2 ? 11 : 9;
        const double cx = size - radius, cy = radius;
        cairo_set_source_rgb(cr, 0.75, 0.11, 0.16);
        cairo_arc(cr, cx, cy, radius, 0, 2 * 3.14159265358979);
        cairo_fill(cr);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, count->size() > 2 ? 9 : 12);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, count->c_str(), &extents);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, cx - extents.width / 2 - extents.x_bearing, cy - extents.height / 2 - extents.y_bearing);
        cairo_show_text(cr, count->c_str());
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<guchar> bytes;
    bytes.reserve(size * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            guint32 pixel = 0;
            std::memcpy(&pixel, data + y * stride + x * 4, 4);
            const guint32 a = pixel >> 24;
            const auto channel = [a](guint32 value) {
                return static_cast<guchar>(a == 0 ? 0 : std::min<guint32>(255, value * 255 / a));
            };
            bytes.push_back(static_cast<guchar>(a));
            bytes.push_back(channel((pixel >> 16) & 0xff));
            bytes.push_back(channel((pixel >> 8) & 0xff));
            bytes.push_back(channel(pixel & 0xff));
        }
    }
    cairo_surface_destroy(surface);
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    g_variant_builder_add(&pixmaps, "(ii@ay)", size, size,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1));
    return g_variant_builder_end(&pixmaps);
}

bool wanted(const std::vector<std::string>& names, const char* name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> stringList(GVariant* array) {
    std::vector<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const char* text = nullptr;
    while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
    return out;
}

}  // namespace

TrayIcon::TrayIcon(GDBusConnection* connection, std::function<void(const TrayRow&)> activate,
                   std::function<void()> activateItem)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      activate_(std::move(activate)),
      activateItem_(std::move(activateItem)),
      cancellable_(g_cancellable_new()) {
    nodes_[0] = Node{TrayRow{.kind = TrayRowKind::submenu}, {}};

    GError* error = nullptr;
    GDBusNodeInfo* menuInfo = g_dbus_node_info_new_for_xml(kMenuXML, &error);
    GDBusNodeInfo* itemInfo = g_dbus_node_info_new_for_xml(kItemXML, &error);
    static const GDBusInterfaceVTable menuVTable = {&TrayIcon::onMenuMethod, &TrayIcon::onMenuProperty, nullptr, {}};
    static const GDBusInterfaceVTable itemVTable = {&TrayIcon::onItemMethod, &TrayIcon::onItemProperty, nullptr, {}};
    menuRegistration_ = g_dbus_connection_register_object(connection_, kMenuPath, menuInfo->interfaces[0],
                                                          &menuVTable, this, nullptr, &error);
    if (error) {
        log::notice(kLogCategory, std::string("the tray menu could not be exported: ") + error->message);
        g_clear_error(&error);
    }
    itemRegistration_ = g_dbus_connection_register_object(connection_, kItemPath, itemInfo->interfaces[0],
                                                          &itemVTable, this, nullptr, &error);
    if (error) {
        log::notice(kLogCategory, std::string("the tray item could not be exported: ") + error->message);
        g_clear_error(&error);
    }
    g_dbus_node_info_unref(menuInfo);
    g_dbus_node_info_unref(itemInfo);

    busName_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    ownerID_ = g_bus_own_name_on_connection(connection_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                            nullptr, nullptr, nullptr);

    // The watcher may come and go (a panel restarts): register whenever it appears.
    watcherWatchID_ = g_bus_watch_name_on_connection(
        connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, gpointer self) {
            auto* tray = static_cast<TrayIcon*>(self);
            tray->watcherPresent_ = true;
            tray->registerWithWatcher();
            tray->readHostState();
        },
        +[](GDBusConnection*, const char*, gpointer self) {
            auto* tray = static_cast<TrayIcon*>(self);
            tray->watcherPresent_ = false;
            tray->setHostAvailable(false);
        },
        this, nullptr);
    hostSignalID_ = g_dbus_connection_signal_subscribe(
        connection_, kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant*, gpointer self) {
            auto* tray = static_cast<TrayIcon*>(self);
            const std::string_view name(signal);
            if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered") tray->readHostState();
        },
        this, nullptr);
}

TrayIcon::~TrayIcon() {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (hostSignalID_) g_dbus_connection_signal_unsubscribe(connection_, hostSignalID_);
    if (watcherWatchID_) g_bus_unwatch_name(watcherWatchID_);
    if (ownerID_) g_bus_unown_name(ownerID_);
    if (menuRegistration_) g_dbus_connection_unregister_object(connection_, menuRegistration_);
    if (itemRegistration_) g_dbus_connection_unregister_object(connection_, itemRegistration_);
    g_object_unref(connection_);
}

void TrayIcon::registerWithWatcher() {
    g_dbus_connection_call(connection_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, cancellable_,
                           +[](GObject* source, GAsyncResult* result, gpointer) {
                               GError* error = nullptr;
                               GVariant* reply =
                                   g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                               if (reply) g_variant_unref(reply);
                               if (error) {
                                   if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                                       log::notice(kLogCategory, std::string("the tray did not take our item: ") +
                                                                     error->message);
                                   g_error_free(error);
                               }
                           },
                           nullptr);
}

void TrayIcon::readHostState() {
    g_dbus_connection_call(
        connection_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, cancellable_,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (error) {
                const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
                g_error_free(error);
                if (!cancelled) static_cast<TrayIcon*>(self)->setHostAvailable(false);
                return;
            }
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
            g_variant_unref(value);
            g_variant_unref(reply);
            static_cast<TrayIcon*>(self)->setHostAvailable(registered);
        },
        this);
}

void TrayIcon::setHostAvailable(bool available) {
    if (available == hostAvailable_) return;
    hostAvailable_ = available;
    if (onHostAvailabilityChanged) onHostAvailabilityChanged(available);
}

void TrayIcon::assign(const std::vector<TrayRow>& rows, std::vector<std::int32_t>& into) {
    for (const auto& row : rows) {
        const auto id = static_cast<std::int32_t>(nodes_.size());
        nodes_[id] = Node{row, {}};
        into.push_back(id);
        if (!row.children.empty()) {
            std::vector<std::int32_t> children;
            assign(row.children, children);
            nodes_[id].children = std::move(children);
        }
    }
}

void TrayIcon::update(std::vector<TrayRow> rows, std::optional<std::string> countLabel) {
    std::vector<TrayRow> current;
    for (const auto id : nodes_.at(0).children) current.push_back(nodes_.at(id).row);
    if (current != rows) {
        nodes_.clear();
        nodes_[0] = Node{TrayRow{.kind = TrayRowKind::submenu}, {}};
        std::vector<std::int32_t> top;
        assign(rows, top);
        nodes_[0].children = std::move(top);
        ++revision_;
        g_dbus_connection_emit_signal(connection_, nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                      g_variant_new("(ui)", revision_, 0), nullptr);
    }
    if (countLabel != countLabel_) {
        countLabel_ = std::move(countLabel);
        emitItemSignal("XAyatanaNewLabel", g_variant_new("(ss)", countLabel_.value_or("").c_str(), "99+"));
        emitItemSignal("NewIcon", nullptr);
        emitItemSignal("NewToolTip", nullptr);
    }
}

void TrayIcon::emitItemSignal(const char* name, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, "org.kde.StatusNotifierItem", name, parameters,
                                  nullptr);
}

std::optional<std::int32_t> TrayIcon::idOfRow(const std::string& title) const {
    for (const auto& [id, node] : nodes_)
        if (id != 0 && node.row.title == title) return id;
    return std::nullopt;
}

GVariant* TrayIcon::propertiesOf(std::int32_t id, const std::vector<std::string>& names) const {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    const auto found = nodes_.find(id);
    if (found == nodes_.end() || id == 0) {
        if (found != nodes_.end() && wanted(names, "children-display"))
            g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
        return g_variant_builder_end(&props);
    }
    const auto& row = found->second.row;
    if (row.kind == TrayRowKind::separator) {
        if (wanted(names, "type")) g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
        return g_variant_builder_end(&props);
    }
    if (wanted(names, "label"))
        g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(menuLabel(row.title).c_str()));
    if (wanted(names, "enabled")) g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(row.enabled));
    if (row.kind == TrayRowKind::submenu && wanted(names, "children-display"))
        g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    if (row.kind == TrayRowKind::toggle) {
        if (wanted(names, "toggle-type"))
            g_variant_builder_add(&props, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
        if (wanted(names, "toggle-state"))
            g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(row.toggledOn ? 1 : 0));
    }
    if (!row.shortcut.empty() && wanted(names, "shortcut"))
        g_variant_builder_add(&props, "{sv}", "shortcut", shortcutVariant(row.shortcut));
    return g_variant_builder_end(&props);
}

GVariant* TrayIcon::layoutOf(std::int32_t id, int depth, const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    const auto found = nodes_.find(id);
    if (found != nodes_.end() && depth != 0)
        for (const auto child : found->second.children)
            g_variant_builder_add(&children, "v", layoutOf(child, depth < 0 ? -1 : depth - 1, names));
    return g_variant_new("(i@a{sv}av)", id, propertiesOf(id, names), &children);
}

void TrayIcon::clicked(std::int32_t id) {
    const auto found = nodes_.find(id);
    if (found == nodes_.end() || id == 0) return;
    const TrayRow row = found->second.row;
    if (!row.enabled || row.action.empty()) return;
    if (activate_) activate_(row);
}

void TrayIcon::onMenuMethod(GDBusConnection*, const char*, const char*, const char*, const char* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<TrayIcon*>(self);
    const std::string_view name(method);
    if (name == "GetLayout") {
        gint32 parent = 0;
        gint32 depth = -1;
        GVariant* namesVariant = nullptr;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &namesVariant);
        const auto names = stringList(namesVariant);
        g_variant_unref(namesVariant);
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", tray->revision_, tray->layoutOf(parent, depth, names)));
    } else if (name == "GetGroupProperties") {
        GVariant* ids = nullptr;
        GVariant* namesVariant = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids, &namesVariant);
        const auto names = stringList(namesVariant);
        GVariantBuilder result;
        g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
        GVariantIter iter;
        g_variant_iter_init(&iter, ids);
        gint32 id = 0;
        while (g_variant_iter_next(&iter, "i", &id))
            if (tray->nodes_.contains(id))
                g_variant_builder_add(&result, "(i@a{sv})", id, tray->propertiesOf(id, names));
        g_variant_unref(ids);
        g_variant_unref(namesVariant);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const char* property = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &property);
        GVariant* props = tray->propertiesOf(id, {property});
        g_variant_ref_sink(props);
        GVariant* value = g_variant_lookup_value(props, property, nullptr);
        g_variant_unref(props);
        if (!value) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "no such property");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
    } else if (name == "Event") {
        gint32 id = 0;
        const char* event = nullptr;
        GVariant* data = nullptr;
        guint32 timestamp = 0;
        g_variant_get(parameters, "(i&svu)", &id, &event, &data, &timestamp);
        g_variant_unref(data);
        const bool isClick = std::string_view(event) == "clicked";
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (isClick) tray->clicked(id);
    } else if (name == "EventGroup") {
        GVariantIter* iter = nullptr;
        g_variant_get(parameters, "(a(isvu))", &iter);
        gint32 id = 0;
        const char* event = nullptr;
        GVariant* data = nullptr;
        guint32 timestamp = 0;
        std::vector<std::int32_t> clickedIDs;
        while (g_variant_iter_next(iter, "(i&svu)", &id, &event, &data, &timestamp)) {
            if (std::string_view(event) == "clicked") clickedIDs.push_back(id);
            g_variant_unref(data);
        }
        g_variant_iter_free(iter);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        for (const auto clickedID : clickedIDs) tray->clicked(clickedID);
    } else if (name == "AboutToShow") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                      g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
    }
}

GVariant* TrayIcon::onMenuProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                   GError**, gpointer) {
    const std::string_view property(name);
    if (property == "Version") return g_variant_new_uint32(3);
    if (property == "TextDirection") return g_variant_new_string("ltr");
    if (property == "Status") return g_variant_new_string("normal");
    if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

void TrayIcon::onItemMethod(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                            GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<TrayIcon*>(self);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (std::string_view(method) == "Activate" && tray->activateItem_) tray->activateItem_();
}

GVariant* TrayIcon::onItemProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                   GError**, gpointer self) {
    auto* tray = static_cast<TrayIcon*>(self);
    const std::string_view property(name);
    const bool unread = tray->countLabel_.has_value();
    if (property == "Category") return g_variant_new_string("Communications");
    if (property == "Id") return g_variant_new_string("com.orvendalim.Nalvo");
    if (property == "Title") return g_variant_new_string("Nalvo");
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconName") return g_variant_new_string(unread ? "mail-unread-symbolic" : "mail-read-symbolic");
    if (property == "IconPixmap") return iconPixmap(tray->countLabel_);
    if (property == "OverlayIconName" || property == "AttentionIconName") return g_variant_new_string("");
    if (property == "ToolTip") {
        const std::string text = unread ? "Unread: " + *tray->countLabel_ : "No unread mail";
        return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), "Nalvo",
                             text.c_str());
    }
    if (property == "ItemIsMenu") return g_variant_new_boolean(TRUE);
    if (property == "Menu") return g_variant_new_object_path(kMenuPath);
    if (property == "XAyatanaLabel") return g_variant_new_string(tray->countLabel_.value_or("").c_str());
    if (property == "XAyatanaLabelGuide") return g_variant_new_string("99+");
    return nullptr;
}

}  // namespace nalvo::app
