/*
 * Plays the desktop's settings portal on the session bus, so a test can pick the reduced-motion
 * value a reader gets and change it while the reader listens. The constructor exports the object
 * and then asks for the portal's name; requests arrive in call(), which answers from value_, and
 * set() changes value_ and broadcasts it. The name callback and the requests are dispatched by the
 * main context, so the test has to keep that running.
 */
#include "support/ui/FakeSettingsPortal.h"

#include <string_view>

namespace nalvo::test::ui {

namespace {
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kXml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";
}  // namespace

FakeSettingsPortal::FakeSettingsPortal(std::uint32_t reducedMotion, bool answersReadOne)
    : answersReadOne_(answersReadOne), value_(reducedMotion) {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without a session bus both ids stay 0, which the destructor takes as nothing to undo.
    if (!bus_) return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable{&FakeSettingsPortal::call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_, kPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // Asked for after the object is registered, so whoever sees the name appear finds the object
    // in place.
    owner_ = g_bus_own_name_on_connection(
        bus_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const char*, gpointer self) { static_cast<FakeSettingsPortal*>(self)->owned_ = true; },
        nullptr, this, nullptr);
}

FakeSettingsPortal::~FakeSettingsPortal() {
    // The registrations carry this as user data and must not outlive it; the connection goes last
    // because unregistering uses it.
    if (owner_) g_bus_unown_name(owner_);
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    if (bus_) g_object_unref(bus_);
}

void FakeSettingsPortal::set(std::uint32_t reducedMotion) {
    value_ = reducedMotion;
    g_dbus_connection_emit_signal(bus_, nullptr, kPath, kInterface, "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance", "reduced-motion",
                                                g_variant_new_uint32(value_)),
                                  nullptr);
}

void FakeSettingsPortal::call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeSettingsPortal*>(data);
    const std::string_view name(method);
    if (name == "ReadOne" && !self->answersReadOne_) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No such method");
        return;
    }
    const char* ns = nullptr;
    const char* key = nullptr;
    // The & borrows the strings from parameters, so neither is freed here.
    g_variant_get(parameters, "(&s&s)", &ns, &key);
    if (std::string_view(ns) != "org.freedesktop.appearance" || std::string_view(key) != "reduced-motion") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "Not found");
        return;
    }
    // Refused calls have returned by now and are not counted.
    ++self->reads_;
    GVariant* value = g_variant_new_uint32(self->value_);
    // Read wraps the value in one more variant.
    if (name == "Read") value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

}  // namespace nalvo::test::ui
