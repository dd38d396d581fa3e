// The working-hours test of a profile.

#include "state/MailProfile.h"

#include <glib.h>

namespace nalvo::state {

bool MailProfile::WorkingHours::contains(std::optional<std::int64_t> weekday, std::int64_t hour,
                                         std::int64_t minute) const {
    if (!weekday) return true;
    const std::int64_t minutes = hour * 60 + minute;
    if (end >= start) return days.contains(*weekday) && start <= minutes && minutes < end;
    if (days.contains(*weekday) && minutes >= start) return true;
    const std::int64_t previousDay = *weekday == 1 ? 7 : *weekday - 1;
    return minutes < end && days.contains(previousDay);
}

bool MailProfile::WorkingHours::contains(Instant when, const std::string& timeZone) const {
    GTimeZone* zone = nullptr;
    if (!timeZone.empty()) zone = g_time_zone_new_identifier(timeZone.c_str());
    if (!zone) zone = g_time_zone_new_local();
    GDateTime* utc = g_date_time_new_from_unix_utc(when.unixMicroseconds() / 1'000'000);
    GDateTime* local = utc ? g_date_time_to_timezone(utc, zone) : nullptr;
    std::optional<std::int64_t> weekday;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    if (local) {
        // GLib counts Monday as 1 and Sunday as 7; the profile counts Sunday as 1.
        weekday = g_date_time_get_day_of_week(local) % 7 + 1;
        hour = g_date_time_get_hour(local);
        minute = g_date_time_get_minute(local);
        g_date_time_unref(local);
    }
    if (utc) g_date_time_unref(utc);
    g_time_zone_unref(zone);
    return contains(weekday, hour, minute);
}

}  // namespace nalvo::state
