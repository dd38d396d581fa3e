/*
 * Tells whether the desktop wants less motion, and builds libadwaita animations that hand their
 * values to C++ functions. The watcher reads GTK's settings afresh whenever it is asked, but keeps
 * the last answer of the desktop portal, which arrives asynchronously. Settings signals and portal
 * values both end in update(), which reports only a changed result. Bus callbacks reach the
 * watcher through a shared link whose owner is cleared on destruction, so a late one finds null
 * instead of a dead object.
 */
#include "ui/common/Motion.h"

#include <gtkmm/settings.h>

#include <cmath>
#include <string_view>
#include <numbers>

namespace nalvo::ui {

namespace {
// Carries a std::function through the C interface, which passes only a pointer.
struct ValueSink {
    std::function<void(double)> onValue;
};

void deliver(double value, gpointer data) {
    auto* sink = static_cast<ValueSink*>(data);
    if (sink->onValue) sink->onValue(value);
}

void dropSink(gpointer data) { delete static_cast<ValueSink*>(data); }

// The target owns the sink and calls dropSink when it is destroyed, so whatever the function
// captures lives as long as the target.
AdwAnimationTarget* targetFor(std::function<void(double)> onValue) {
    return adw_callback_animation_target_new(deliver, new ValueSink{std::move(onValue)}, dropSink);
}
}  // namespace

bool animationsEnabled() {
    auto settings = Gtk::Settings::get_default();
    // Without default settings, animations count as on.
    return !settings || settings->property_gtk_enable_animations().get_value();
}

namespace {
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kReducedMotion = "reduced-motion";
// GTK's own setting, in the versions that have it (0 no preference, 1 reduce).
constexpr const char* kGtkReducedMotion = "gtk-interface-reduced-motion";

using Link = ReducedMotionWatcher::Link;

// A callback's own hold on the link.
gpointer holdLink(const std::shared_ptr<Link>& link) { return new std::shared_ptr<Link>(link); }
// Pairs with holdLink, once for each hold: one-shot callbacks call it themselves, while the signal
// subscription gets it as its destroy function.
void dropLink(gpointer held) { delete static_cast<std::shared_ptr<Link>*>(held); }
ReducedMotionWatcher* ownerOf(gpointer held) { return (*static_cast<std::shared_ptr<Link>*>(held))->owner; }
}  // namespace

// onChange runs once before the constructor returns, from GTK's settings alone. A portal answer
// that changes the result brings a second call later, from the main loop.
ReducedMotionWatcher::ReducedMotionWatcher(std::function<void(bool)> onChange)
    : onChange_(std::move(onChange)), link_(std::make_shared<Link>(Link{this})) {
    settings_ = gtk_settings_get_default();
    if (settings_) {
        const auto changed = +[](GObject*, GParamSpec*, gpointer self) { static_cast<ReducedMotionWatcher*>(self)->update(); };
        handlers_.push_back(g_signal_connect(settings_, "notify::gtk-enable-animations", G_CALLBACK(changed), this));
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(settings_), kGtkReducedMotion))
            handlers_.push_back(g_signal_connect(settings_, "notify::gtk-interface-reduced-motion", G_CALLBACK(changed), this));
    }
    cancellable_ = g_cancellable_new();
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &ReducedMotionWatcher::busReady, holdLink(link_));
    update();
}

ReducedMotionWatcher::~ReducedMotionWatcher() {
    // Cleared before the cancel, because a cancelled call still runs its callback afterwards, and
    // that must find no owner.
    link_->owner = nullptr;
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    // These handlers hold the bare watcher pointer, not the link, so they must be gone before the
    // watcher is.
    for (const auto handler : handlers_) g_signal_handler_disconnect(settings_, handler);
    if (bus_) {
        if (portalSubscription_) g_dbus_connection_signal_unsubscribe(bus_, portalSubscription_);
        g_object_unref(bus_);
    }
}

bool ReducedMotionWatcher::reduced() const {
    // One source asking for less motion is enough, and none can overrule another: a portal value
    // of 0 does not undo animations turned off in GTK.
    if (!animationsEnabled() || portalReduced_) return true;
    // Checked first because GObject logs a warning when asked for a property the class lacks.
    if (settings_ && g_object_class_find_property(G_OBJECT_GET_CLASS(settings_), kGtkReducedMotion)) {
        int value = 0;
        g_object_get(settings_, kGtkReducedMotion, &value, nullptr);
        if (value == 1) return true;
    }
    return false;
}

void ReducedMotionWatcher::update() {
    const bool now = reduced();
    // told_ starts at -1, which equals neither 0 nor 1, so the first call always reports.
    if (told_ == int(now)) return;
    // Stored before the call, so an update from inside onChange_ does not report the same value
    // again.
    told_ = int(now);
    if (onChange_) onChange_(now);
}

void ReducedMotionWatcher::busReady(GObject*, GAsyncResult* result, gpointer held) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    g_clear_error(&error);
    // The owner is read before the drop, which may free the link.
    auto* self = ownerOf(held);
    dropLink(held);
    // No session bus, or the watcher is gone: GTK's settings alone.
    if (!bus || !self) {
        if (bus) g_object_unref(bus);
        return;
    }
    // The reference from g_bus_get_finish passes to the watcher, whose destructor releases it.
    self->bus_ = bus;
    // Only the portal's owner speaks for the desktop, not any program on the bus.
    self->portalSubscription_ = g_dbus_connection_signal_subscribe(
        bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &ReducedMotionWatcher::portalChanged, holdLink(self->link_), dropLink);
    // Asked after subscribing, so a change between the two steps is not missed.
    self->readPortal("ReadOne");
}

void ReducedMotionWatcher::readPortal(const char* method) {
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, kSettingsInterface, method,
                           g_variant_new("(ss)", kAppearance, kReducedMotion), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                           cancellable_, &ReducedMotionWatcher::portalAnswered, holdLink(link_));
}

void ReducedMotionWatcher::portalAnswered(GObject* source, GAsyncResult* result, gpointer held) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    auto* self = ownerOf(held);
    dropLink(held);
    if (!self) {
        g_clear_error(&error);
        if (reply) g_variant_unref(reply);
        return;
    }
    if (!reply) {
        // No portal, or one without the setting: GTK's settings alone.
        const bool unknownMethod = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
        g_clear_error(&error);
        // Portals before ReadOne answer Read, with the value wrapped once more.
        if (unknownMethod && !self->triedRead_) {
            self->triedRead_ = true;
            // triedRead_ allows this once, so a portal that knows neither method does not cause an
            // endless exchange.
            self->readPortal("Read");
        }
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    self->takePortalValue(value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void ReducedMotionWatcher::portalChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                                         GVariant* parameters, gpointer held) {
    auto* self = ownerOf(held);
    // The type is checked first, since g_variant_get needs parameters that match its format.
    if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const char* ns = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    // The two strings point into the parameters and are not freed; the value is a reference of our
    // own.
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
    if (std::string_view(ns) == kAppearance && std::string_view(key) == kReducedMotion)
        self->takePortalValue(value);
    g_variant_unref(value);
}

void ReducedMotionWatcher::takePortalValue(GVariant* value) {
    // Unwrap the extra variant of Read; 1 means reduce, 0 no preference.
    GVariant* inner = g_variant_ref(value);
    // Read's answer still holds a variant around uint32 1 here, so the loop runs once; ReadOne's
    // is already the number and the loop is skipped. Each step trades the reference on the wrapper
    // for one on its content.
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    // A value of another type leaves the last known preference in place.
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) portalReduced_ = g_variant_get_uint32(inner) == 1;
    g_variant_unref(inner);
    update();
}

AdwSpringParams* springParams(double response, double dampingFraction) {
    // The stiffness of a mass of 1 whose undamped period is the response: 0.5 seconds gives (4 *
    // pi) squared, about 157.9. The response must be above zero, as it is the divisor.
    const double stiffness = std::pow(2 * std::numbers::pi / response, 2);
    return adw_spring_params_new(dampingFraction, 1.0, stiffness);
}

// The animation comes back idle; no value reaches onValue until the caller plays it.
AdwAnimation* makeSpringAnimation(Gtk::Widget& widget, double from, double to, double response,
                                  double dampingFraction, std::function<void(double)> onValue) {
    // The animation takes over the spring parameters and the target.
    return adw_spring_animation_new(widget.gobj(), from, to, springParams(response, dampingFraction),
                                    targetFor(std::move(onValue)));
}

AdwAnimation* makeTimedAnimation(Gtk::Widget& widget, double from, double to, unsigned durationMs,
                                 AdwEasing easing, std::function<void(double)> onValue) {
    AdwAnimation* animation =
        adw_timed_animation_new(widget.gobj(), from, to, durationMs, targetFor(std::move(onValue)));
    adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(animation), easing);
    return animation;
}

// Takes the pointer by reference and clears it, so a second release does nothing.
void releaseAnimation(AdwAnimation*& animation) {
    if (!animation) return;
    // A pause stops the frame-clock ticks without delivering another value.
    adw_animation_pause(animation);
    g_object_unref(animation);
    animation = nullptr;
}

}  // namespace nalvo::ui
