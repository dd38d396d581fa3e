#include "app/DesktopClock.h"

#include "model/DateDisplay.h"
#include "viewrules/pickers/SnoozeTexts.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace nalvo::app {
namespace {

// The desktop's clock setting decides how the list and the snooze menu write times,
// both through the default locale. The tests run with the memory settings backend.
TEST(DesktopClock, TheDesktopsClockFormatReachesTheListAndTheSnoozeTimes) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "the desktop's interface settings are not installed";
    g_settings_schema_unref(schema);
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    const Instant now = Instant::parseISO8601("2025-03-01T19:05:00.000Z").value();
    for (const auto& [locale, setting, expected] :
         {std::tuple{"en_US", "24h", "19:05"}, std::tuple{"de_DE", "12h", "7:05\u202FPM"},
          std::tuple{"en_GB", "", "19:05"}}) {
        SCOPED_TRACE(std::string(locale) + " " + setting);
        icu::Locale::setDefault(icu::Locale(locale), status);
        if (*setting) {
            g_settings_set_string(settings, "clock-format", setting);
        } else {
            g_settings_reset(settings, "clock-format");  // the schema's default is "24h"
        }
        EXPECT_EQ(desktopClockSetting(), *setting ? setting : "24h");
        followDesktopClockFormat();
        const std::string current = icu::Locale::getDefault().getName();
        EXPECT_EQ(model::DateDisplay(current, "UTC").formatListDate(now, now), expected);
        EXPECT_EQ(pickers::snoozeDateLabel(now, now, "UTC"), expected);
    }
    g_settings_reset(settings, "clock-format");
    g_object_unref(settings);
    icu::Locale::setDefault(before, status);
}

}  // namespace
}  // namespace nalvo::app
