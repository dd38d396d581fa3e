/*
 * Carries the desktop's 12 or 24 hour choice into ICU's default locale and keeps it current. One
 * helper opens the settings only if both schema and key exist, and the single read and the watch
 * both go through it. On a change the watch first renews the locale and the date display, then
 * tells its owner.
 */
#include "app/DesktopClock.h"

#include "model/ClockFormat.h"
#include "model/DateDisplay.h"

#include <gio/gio.h>
#include <unicode/locid.h>

namespace nalvo::app {

namespace {
constexpr const char* kSchemaID = "org.gnome.desktop.interface";
constexpr const char* kKey = "clock-format";

// The desktop's interface settings when they hold the clock; null without.
GSettings* clockSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    // Looking up first: creating settings for a missing schema aborts the program.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchemaID, TRUE);
    if (!schema) return nullptr;
    // A missing key is ruled out as well, since reading one aborts just as a missing schema does.
    // The caller owns the returned settings and has to unref them.
    const bool hasKey = g_settings_schema_has_key(schema, kKey);
    g_settings_schema_unref(schema);
    return hasKey ? g_settings_new(kSchemaID) : nullptr;
}
}  // namespace

std::optional<std::string> desktopClockSetting() {
    GSettings* settings = clockSettings();
    if (!settings) return std::nullopt;
    gchar* value = g_settings_get_string(settings, kKey);
    std::string setting = value ? value : "";
    g_free(value);
    g_object_unref(settings);
    return setting;
}

void followDesktopClockFormat() {
    const auto format = model::clockFormatFromSetting(desktopClockSetting().value_or(""));
    const std::string locale = model::localeWithClockFormat(icu::Locale::getDefault().getName(), format);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::createCanonical(locale.c_str()), status);
    model::DateDisplay::refreshCurrent();
}

DesktopClockWatch::DesktopClockWatch(std::function<void()> onChange)
    : onChange_(std::move(onChange)), settings_(clockSettings()) {
    if (!settings_) return;
    // The detail after the colons has to match kKey, or changes to that key would not arrive here.
    handler_ = g_signal_connect(settings_, "changed::clock-format", G_CALLBACK(&DesktopClockWatch::changed), this);
    // GSettings tells of changes only to a key that was read once.
    g_free(g_settings_get_string(settings_, kKey));
}

DesktopClockWatch::~DesktopClockWatch() {
    if (!settings_) return;
    // The handler holds a raw pointer to this watch, so it is disconnected first in case another
    // reference keeps the settings alive.
    g_signal_handler_disconnect(settings_, handler_);
    g_object_unref(settings_);
}

void DesktopClockWatch::changed(GSettings*, const char*, void* self) {
    auto* watch = static_cast<DesktopClockWatch*>(self);
    followDesktopClockFormat();
    if (watch->onChange_) watch->onChange_();
}

}  // namespace nalvo::app
