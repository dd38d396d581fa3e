/*
 * Builds the list of snooze times offered for a given moment and time zone. Calendar wraps GLib's
 * zone and date types and turns a day and a wall-clock time into an instant. snoozePresets counts
 * days from now, asks Calendar for each moment, leaves out choices that are too near or would
 * repeat another, and sorts the rest by time.
 */
#include "state/SnoozePresets.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

namespace nalvo::state {

namespace {

struct TimeZoneDeleter {
    void operator()(GTimeZone* zone) const { g_time_zone_unref(zone); }
};
struct DateTimeDeleter {
    void operator()(GDateTime* date) const { g_date_time_unref(date); }
};
using TimeZone = std::unique_ptr<GTimeZone, TimeZoneDeleter>;
using DateTime = std::unique_ptr<GDateTime, DateTimeDeleter>;

struct CivilDate {
    int year;
    int month;
    int day;
};

class Calendar {
public:
    // An empty identifier means the local zone; one GLib does not know falls back to UTC, so zone_
    // is never null.
    explicit Calendar(std::string_view identifier)
        : zone_(identifier.empty() ? g_time_zone_new_local()
                                   : g_time_zone_new_identifier(std::string(identifier).c_str())) {
        if (!zone_) zone_.reset(g_time_zone_new_utc());
    }

    std::int64_t offsetAt(std::int64_t unixSeconds) const {
        int interval = g_time_zone_find_interval(zone_.get(), G_TIME_TYPE_UNIVERSAL, unixSeconds);
        return interval < 0 ? 0 : g_time_zone_get_offset(zone_.get(), interval);
    }

    DateTime local(Instant instant) const {
        DateTime utc(g_date_time_new_from_unix_utc(instant.unixMicroseconds() / 1000000));
        return DateTime(utc ? g_date_time_to_timezone(utc.get(), zone_.get()) : nullptr);
    }

    std::optional<CivilDate> dateOf(Instant instant, int addingDays) const {
        DateTime now = local(instant);
        if (!now) return std::nullopt;
        // Adds calendar days, not 24-hour spans, so a clock change cannot shift the date.
        DateTime shifted(g_date_time_add_days(now.get(), addingDays));
        if (!shifted) return std::nullopt;
        return CivilDate{g_date_time_get_year(shifted.get()), g_date_time_get_month(shifted.get()),
                         g_date_time_get_day_of_month(shifted.get())};
    }

    // The moment a wall-clock time happens on a day: in a gap the first moment
    // after it, when it happens twice the first time.
    std::optional<Instant> at(CivilDate date, int hour, int minute) const {
        DateTime asUTC(g_date_time_new_utc(date.year, date.month, date.day, hour, minute, 0));
        if (!asUTC) return std::nullopt;
        // The wall time read as if it were UTC; subtracting a zone offset from it gives a real
        // instant.
        const std::int64_t wall = g_date_time_to_unix(asUTC.get());
        // Two days either way is more than any zone offset, so the two samples lie on both sides
        // of a clock change near this time.
        const std::int64_t offsetBefore = offsetAt(wall - 2 * 86400);
        const std::int64_t offsetAfter = offsetAt(wall + 2 * 86400);
        std::optional<std::int64_t> best;
        for (std::int64_t offset : {offsetBefore, offsetAfter}) {
            const std::int64_t candidate = wall - offset;
            // A candidate counts only if the zone really has that offset then. When both hold, the
            // earlier one wins.
            if (offsetAt(candidate) == offset && (!best || candidate < *best)) best = candidate;
        }
        if (!best) {
            // Skipped by a clock change: the change itself is the next existing time.
            std::int64_t low = wall - std::max(offsetBefore, offsetAfter);
            std::int64_t high = wall - std::min(offsetBefore, offsetAfter);
            // Finds the first second with the new offset. For 02:30 skipped between UTC-5 and
            // UTC-4, the search runs from 06:30 to 07:30 UTC and ends at 07:00, which is 03:00
            // local time.
            while (low < high) {
                const std::int64_t middle = low + (high - low) / 2;
                if (offsetAt(middle) == offsetAfter) {
                    high = middle;
                } else {
                    low = middle + 1;
                }
            }
            best = low;
        }
        return Instant::fromUnixMicroseconds(*best * 1000000);
    }

    // 1 for Sunday through 7 for Saturday.
    int weekday(Instant instant) const {
        DateTime now = local(instant);
        // GLib counts Monday as 1 and Sunday as 7; the remainder turns Sunday into 1 and Saturday
        // into 7.
        return now ? g_date_time_get_day_of_week(now.get()) % 7 + 1 : 1;
    }

    bool sameDay(Instant a, Instant b) const {
        auto first = dateOf(a, 0);
        auto second = dateOf(b, 0);
        return first && second && first->year == second->year && first->month == second->month &&
               first->day == second->day;
    }

private:
    TimeZone zone_;
};

}  // namespace

std::vector<SnoozePreset> snoozePresets(Instant now, std::string_view timeZoneIdentifier) {
    const Calendar calendar(timeZoneIdentifier);
    std::vector<SnoozePreset> presets;
    auto atEightAfter = [&](int days) -> std::optional<Instant> {
        auto date = calendar.dateOf(now, days);
        return date ? calendar.at(*date, 8, 0) : std::nullopt;
    };

    const Instant laterToday = now + std::chrono::hours(3);
    // Dropped when three hours on is another day: at 21:30 it would be 00:30.
    if (calendar.sameDay(laterToday, now)) presets.push_back({"Later Today", laterToday});

    if (auto today = calendar.dateOf(now, 0)) {
        // Needs more than half an hour's notice, so at 19:30 exactly it is already gone.
        if (auto tonight = calendar.at(*today, 20, 0); tonight && *tonight > now + std::chrono::seconds(1800)) {
            presets.push_back({"Tonight", *tonight});
        }
    }

    if (auto tomorrow = atEightAfter(1)) presets.push_back({"Tomorrow", *tomorrow});

    const int weekday = calendar.weekday(now);
    // Monday (2) gives 5 and Sunday (1) gives 6. Friday gives 1, which Tomorrow already covers,
    // and Saturday gives 0; both are skipped.
    const int daysToSaturday = (14 - weekday) % 7;
    if (daysToSaturday >= 2) {
        if (auto weekend = atEightAfter(daysToSaturday)) {
            presets.push_back({weekday == 1 ? "Next Weekend" : "This Weekend", *weekend});
        }
    }

    int daysToMonday = (9 - weekday) % 7;
    // On a Monday the remainder is 0, and next week means seven days on. On a Sunday it is 1, the
    // same moment as Tomorrow, so no entry is added.
    if (daysToMonday == 0) daysToMonday = 7;
    if (daysToMonday != 1) {
        if (auto nextWeek = atEightAfter(daysToMonday)) presets.push_back({"Next Week", *nextWeek});
    }

    // Needed because Later Today can fall after Tonight: at 18:00 they are 21:00 and 20:00. Equal
    // moments keep the order they were added in.
    std::stable_sort(presets.begin(), presets.end(),
                     [](const SnoozePreset& a, const SnoozePreset& b) { return a.moment < b.moment; });
    return presets;
}

}  // namespace nalvo::state
