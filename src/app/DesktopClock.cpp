#include "app/DesktopClock.h"

#include "model/ClockFormat.h"

#include <gio/gio.h>
#include <unicode/locid.h>

namespace nalvo::app {

std::optional<std::string> desktopClockSetting() {
    constexpr const char* schemaID = "org.gnome.desktop.interface";
    constexpr const char* key = "clock-format";
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    // Looking up first: creating settings for a missing schema aborts the program.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaID, TRUE);
    if (!schema) return std::nullopt;
    const bool hasKey = g_settings_schema_has_key(schema, key);
    g_settings_schema_unref(schema);
    if (!hasKey) return std::nullopt;
    GSettings* settings = g_settings_new(schemaID);
    gchar* value = g_settings_get_string(settings, key);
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
}

}  // namespace nalvo::app
