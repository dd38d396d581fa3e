/*
 * Builds the one-line text that tells when a snoozed message wakes up. The two-argument overload
 * fills in the default locale and zone and passes them to the four-argument one, which formats the
 * absolute time and appends what relativeText returns. Both parts use the same locale and zone, so
 * they agree on where a day begins. ICU failures never reach the caller: a missing date format
 * falls back to ISO text, and an empty relative text drops the parentheses.
 */
#include "state/SnoozeStatusText.h"

#include "model/ClockFormat.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace nalvo::state {

namespace {

// ICU counts milliseconds as a double, so 1,500,000 microseconds become 1500.0.
UDate toUDate(Instant instant) { return static_cast<double>(instant.unixMicroseconds()) / 1000.0; }

std::string toUTF8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// The largest calendar unit in which `to` differs from `from`, as a signed amount
// of that unit, in words: "tomorrow", "in 3 hours", "next week", "now".
std::string relativeText(Instant to, Instant from, const icu::Locale& locale, const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> walker(icu::Calendar::createInstance(zone, locale, status));
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    // Empty means "no relative text" to the caller, which then shows the date alone.
    if (U_FAILURE(status) || !walker) return {};
    walker->setTime(toUDate(from), status);
    struct Step {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},        {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
    };
    const UDate target = toUDate(to);
    double amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    // Largest unit first, stopping at the first whole unit that fits. From 10:00 to 13:30 on one
    // day, year to day give 0 and hour gives 3, so the text is "in 3 hours" and the 30 minutes are
    // dropped. From 20:00 to 08:00 the next morning no full day fits, so it says "in 12 hours".
    for (const auto& step : steps) {
        // fieldDifference moves the walker by what it returns, so each smaller unit
        // measures what the larger ones leave.
        const int32_t difference = walker->fieldDifference(target, step.field, status);
        if (U_FAILURE(status)) return {};
        if (difference != 0) {
            amount = difference;
            unit = step.unit;
            break;
        }
    }
    // Still seconds only if every larger unit gave 0. A difference of 0 is kept here, which is how
    // "now" comes about.
    if (unit == UDAT_REL_UNIT_SECOND) {
        amount = walker->fieldDifference(target, UCAL_SECOND, status);
        if (U_FAILURE(status)) return {};
    }
    icu::UnicodeString text;
    formatter.format(amount, unit, text, status);
    return U_FAILURE(status) ? std::string() : toUTF8(text);
}

}  // namespace

std::string snoozedUntilText(Instant wakeAt, Instant now, const std::string& localeID, const std::string& timeZoneID) {
    const icu::Locale locale = icu::Locale::createCanonical(localeID.c_str());
    // An unknown id gives ICU's "Etc/Unknown", which behaves as UTC.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID)));
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    std::string when;
    if (format) {
        model::followLocaleClock(*format, locale);
        // setTimeZone copies the zone, so `zone` stays ours for relativeText below.
        format->setTimeZone(*zone);
        icu::UnicodeString text;
        format->format(toUDate(wakeAt), text);
        when = toUTF8(text);
    } else {
        when = wakeAt.iso8601();
    }
    std::string text = "Snoozed until " + when;
    if (const std::string relative = relativeText(wakeAt, now, locale, *zone); !relative.empty())
        text += " (" + relative + ")";
    return text;
}

std::string snoozedUntilText(Instant wakeAt, Instant now) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString zoneID;
    zone->getID(zoneID);
    return snoozedUntilText(wakeAt, now, icu::Locale::getDefault().getName(), toUTF8(zoneID));
}

}  // namespace nalvo::state
