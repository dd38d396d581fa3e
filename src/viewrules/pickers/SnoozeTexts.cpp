/*
 * Turns wake-up instants into the short texts a snooze menu and its date sheet show, and reads a
 * typed hour back. An instant is converted twice: GLib supplies the calendar date, weekday and
 * month in the requested zone, while ICU writes the clock time in the requested locale. The menu
 * builds one entry per preset from a single `now`, so its labels agree with each other. The hour
 * field and its parser ask the same 12 or 24 hour question, which lets a shown hour be typed back
 * unchanged.
 */
#include "viewrules/pickers/SnoozeTexts.h"

#include "model/ClockFormat.h"


#include <glib.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace nalvo::pickers {

namespace {

struct DateTimeDeleter {
    void operator()(GDateTime* value) const { g_date_time_unref(value); }
};
using DateTime = std::unique_ptr<GDateTime, DateTimeDeleter>;

// The instant on the wall clock of the zone, cut to whole seconds. An identifier GLib does not
// know gives a null zone and falls back to UTC. The zone can be released before returning because
// the GDateTime holds its own reference.
DateTime inZone(Instant instant, std::string_view timeZone) {
    GTimeZone* zone = timeZone.empty() ? g_time_zone_new_local()
                                       : g_time_zone_new_identifier(std::string(timeZone).c_str());
    if (!zone) zone = g_time_zone_new_utc();
    DateTime utc(g_date_time_new_from_unix_utc(instant.unixMicroseconds() / 1'000'000));
    DateTime local(g_date_time_to_timezone(utc.get(), zone));
    g_time_zone_unref(zone);
    return local;
}

std::string format(GDateTime* value, const char* pattern) {
    gchar* text = g_date_time_format(value, pattern);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// Days between the calendar dates of the two.
gint64 dayDistance(GDateTime* from, GDateTime* to) {
    GDate a, b;
    g_date_clear(&a, 1);
    g_date_clear(&b, 1);
    g_date_set_dmy(&a, static_cast<GDateDay>(g_date_time_get_day_of_month(from)),
                   static_cast<GDateMonth>(g_date_time_get_month(from)), static_cast<GDateYear>(g_date_time_get_year(from)));
    g_date_set_dmy(&b, static_cast<GDateDay>(g_date_time_get_day_of_month(to)),
                   static_cast<GDateMonth>(g_date_time_get_month(to)), static_cast<GDateYear>(g_date_time_get_year(to)));
    return g_date_days_between(&a, &b);
}

// Hours and minutes as the locale writes them, on the clock its "hours" keyword names
// (the same rule as every other time shown).
std::string timeText(Instant when, std::string_view timeZone, std::string_view localeID) {
    const icu::Locale locale =
        localeID.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(std::string(localeID).c_str());
    // ICU calls return at once when the status already holds a failure, so the check after the
    // formatter also covers the pattern lookup. On failure the text is empty.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    // "j" stands for the hour in the locale's preferred cycle, so the pattern gains a day period
    // only where that cycle has 12 hours.
    const icu::UnicodeString pattern = generator->getBestPattern(u"jmm", status);
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    // The formatter takes ownership of the zone, so nothing is deleted here.
    formatter.adoptTimeZone(timeZone.empty() ? icu::TimeZone::createDefault()
                                             : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    icu::UnicodeString text;
    formatter.format(static_cast<UDate>(when.unixMilliseconds()), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string snoozeDateLabel(Instant wakeAt, Instant now, std::string_view timeZone, std::string_view localeID) {
    const auto wake = inZone(wakeAt, timeZone);
    const auto current = inZone(now, timeZone);
    const std::string time = timeText(wakeAt, timeZone, localeID);
    // Today and tomorrow go by calendar date, not by elapsed hours, so a wake-up shortly after
    // midnight still reads as tomorrow.
    const auto days = dayDistance(current.get(), wake.get());
    if (days == 0) return time;
    if (days == 1) return "Tomorrow " + time;
    // Whole days of elapsed time, as a calendar difference counts them.
    const auto wholeDays = (wakeAt - now) / std::chrono::hours(24);
    // From Monday 10:00, next Monday 09:00 is 6 whole days away and gets the weekday; next Monday
    // 10:00 is 7 and gets the full date.
    if (wholeDays < 0 || wholeDays >= 7) return format(wake.get(), "%-d %b %Y ") + time;
    return format(wake.get(), "%a ") + time;
}

std::vector<SnoozeMenuEntry> snoozeMenuEntries(Instant now, std::string_view timeZone, std::string_view localeID) {
    std::vector<SnoozeMenuEntry> entries;
    // The exact moment travels with the text, so the label never has to be parsed to learn when to
    // wake.
    for (const auto& preset : state::snoozePresets(now, timeZone))
        entries.push_back({preset.title + "  " + snoozeDateLabel(preset.moment, now, timeZone, localeID), preset.moment});
    return entries;
}

std::string snoozeSheetTitle(std::size_t targetCount) {
    if (targetCount < 2) return "Snooze until";
    return "Snooze " + std::to_string(targetCount) + " conversations until";
}

Instant customSnoozeStart(Instant now, std::string_view timeZone) {
    const auto local = inZone(now, timeZone);
    // Adds a calendar day rather than 24 hours, so the clock time holds when the day is 23 or 25
    // hours long. A date beyond GLib's range gives null, and `now` is returned.
    DateTime tomorrow(g_date_time_add_days(local.get(), 1));
    if (!tomorrow) return now;
    // The conversion to Unix time has whole seconds only, so the microseconds of `now` are added
    // back.
    return Instant::fromUnixMicroseconds(g_date_time_to_unix(tomorrow.get()) * 1'000'000 +
                                         now.unixMicroseconds() % 1'000'000);
}

namespace {

icu::Locale localeOf(std::string_view localeID) {
    return localeID.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(std::string(localeID).c_str());
}

}  // namespace

SnoozeHourField snoozeHourField(int hour, std::string_view localeID) {
    const icu::Locale locale = localeOf(localeID);
    if (!model::usesTwelveHourClock(locale)) return {std::to_string(hour), ""};
    // Hours 0 and 12 both leave remainder 0 and are written 12: 0 is 12 AM, 12 is 12 PM, 13 is 1
    // PM.
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    // English periods stand in unless ICU delivers exactly one pair of its own.
    std::string period = hour < 12 ? "AM" : "PM";
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(locale, status);
    int32_t count = 0;
    const icu::UnicodeString* periods = symbols.getAmPmStrings(count);
    if (U_SUCCESS(status) && periods && count == 2) {
        // toUTF8String appends, so the English text has to go first.
        period.clear();
        periods[hour < 12 ? 0 : 1].toUTF8String(period);
    }
    return {std::to_string(shown), period};
}

std::string snoozeMinuteField(int minute) {
    const std::string digits = std::to_string(minute);
    return digits.size() < 2 ? "0" + digits : digits;
}

std::optional<int> snoozeHourFromText(std::string_view text, int current, std::string_view localeID) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // At most two characters are left, so the value cannot pass 99 and the sum below cannot
    // overflow.
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (!model::usesTwelveHourClock(localeOf(localeID))) {
        if (value > 23) return std::nullopt;
        return value;
    }
    if (value < 1 || value > 12) return std::nullopt;
    // The remainder turns 12 into 0 before the half day is added. With `current` at 15, "3" gives
    // 15 and "12" gives 12; with `current` at 9, "12" gives 0.
    return value % 12 + (current >= 12 ? 12 : 0);
}

}  // namespace nalvo::pickers
