/*
 * Checks how instants become date text, from the age in one unit up to the fully written date.
 * Every comparison passes its own "now", and apart from the shared instance the locale and time
 * zone are fixed, so the results don't depend on the machine or the day. The tests start with the
 * bare choice of a unit, then add wording, the calendar day in a time zone, the locale's layout
 * and the user's clock choice.
 */
#include "model/DateDisplay.h"
#include "model/ClockFormat.h"

#include <memory>

#include <gtest/gtest.h>
#include <unicode/calendar.h>
#include <unicode/timezone.h>

namespace nalvo::model {
namespace {

using Unit = RelativeDateComponents::Unit;

// EXPECT is used because ASSERT can't appear in a function that returns a value. Unreadable text
// is reported as a failure, and the test goes on with a default instant.
Instant iso(const char* text) {
    auto instant = Instant::parseISO8601(text);
    EXPECT_TRUE(instant) << text;
    return instant.value_or(Instant());
}

// createInstance takes ownership of the time zone, so only the calendar needs a smart pointer.
std::unique_ptr<icu::Calendar> calendar(const char* zone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> result(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone(zone), icu::Locale("en_US"), status));
    EXPECT_TRUE(U_SUCCESS(status));
    return result;
}

// It looks like an ordinary space, but a plain space in an expected string would not compare
// equal.
constexpr const char* nnbsp = "\u202F";  // ICU's space before AM/PM in English

// The largest unit that fits at least once is used and the rest is cut off, so 59:59 is 59 minutes
// and 61 minutes is one hour. Less than a full minute, or a future date, gives no unit.
TEST(DateDisplayTest, RelativeComponentsPickOneUnit) {
    auto utc = calendar("UTC");
    const Instant now = iso("2025-03-01T12:00:00.000Z");
    struct Case {
        const char* name;
        Instant date;
        std::optional<RelativeDateComponents> expected;
    };
    using std::chrono::seconds;
    using std::chrono::minutes;
    using std::chrono::hours;
    // Months and years are counted on the calendar, not in fixed days: 1 February to 1 March is
    // one month although it has just 28 days. 30 March 2024 falls short of a full year and stays
    // at 11 months. An age of 23 hours remains hours even though the date has changed.
    const Case cases[] = {
        {"30 seconds ago", now - seconds(30), std::nullopt},
        {"59.999 seconds ago", now - std::chrono::milliseconds(59999), std::nullopt},
        {"in the future", now + minutes(1), std::nullopt},
        {"exactly 60 seconds", now - seconds(60), RelativeDateComponents{Unit::minute, -1}},
        {"90 seconds", now - seconds(90), RelativeDateComponents{Unit::minute, -1}},
        {"59:59", now - minutes(59) - seconds(59), RelativeDateComponents{Unit::minute, -59}},
        {"61 minutes", now - minutes(61), RelativeDateComponents{Unit::hour, -1}},
        {"23 hours, yesterday's date", iso("2025-02-28T13:00:00.000Z"), RelativeDateComponents{Unit::hour, -23}},
        {"3 days", now - hours(72), RelativeDateComponents{Unit::day, -3}},
        {"one month", iso("2025-02-01T12:00:00.000Z"), RelativeDateComponents{Unit::month, -1}},
        {"11 months 30 days", iso("2024-03-30T12:00:00.000Z"), RelativeDateComponents{Unit::month, -11}},
        {"13 months", iso("2024-02-01T12:00:00.000Z"), RelativeDateComponents{Unit::year, -1}},
        {"years", iso("2015-06-01T00:00:00.000Z"), RelativeDateComponents{Unit::year, -9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relativeDateComponents(c.date, now, *utc), c.expected);
    }
}

// Dates without a unit, including one five hours ahead, read "just now". 1 January 2023 is two
// years and two months back and reads "2 years ago".
TEST(DateDisplayTest, RelativeTextInEnglish) {
    DateDisplay display("en_US", "UTC");
    const Instant now = iso("2025-03-01T12:00:00.000Z");
    EXPECT_EQ(display.relativeDateText(now - std::chrono::seconds(30), now), "just now");
    EXPECT_EQ(display.relativeDateText(now + std::chrono::hours(5), now), "just now");
    EXPECT_EQ(display.relativeDateText(now - std::chrono::seconds(90), now), "1 minute ago");
    EXPECT_EQ(display.relativeDateText(now - std::chrono::minutes(5), now), "5 minutes ago");
    EXPECT_EQ(display.relativeDateText(iso("2023-01-01T00:00:00.000Z"), now), "2 years ago");
}

// Today shows the time, another day of this year the day and month, and an earlier year the date
// with its time. What counts as today is decided in the display's zone: 04:50 UTC is 23:50 on 28
// February in New York, so it shows a date though only 40 minutes have passed.
TEST(DateDisplayTest, ListDateDependsOnTheDayInTheTimeZone) {
    // 00:30 on 1 March in New York.
    const Instant now = iso("2025-03-01T05:30:00.000Z");
    DateDisplay newYork("en_US", "America/New_York");
    struct Case {
        const char* name;
        const char* date;
        std::string expected;
    };
    const Case cases[] = {
        {"earlier today", "2025-03-01T05:10:00.000Z", std::string("12:10") + nnbsp + "AM"},
        {"just before midnight", "2025-03-01T04:50:00.000Z", "Feb 28"},
        {"earlier this year", "2025-01-02T15:00:00.000Z", "Jan 2"},
        {"last day of last year", "2024-12-31T20:00:00.000Z", std::string("Dec 31, 2024, 3:00") + nnbsp + "PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(newYork.formatListDate(iso(c.date), now), c.expected);
    }
    // The same instants seen from Tokyo (14:30 on 1 March) are both today.
    DateDisplay tokyo("en_US", "Asia/Tokyo");
    // Tokyo is nine hours ahead of UTC, so 04:50 becomes 13:50 on the same day as now.
    EXPECT_EQ(tokyo.formatListDate(iso("2025-03-01T04:50:00.000Z"), now), std::string("1:50") + nnbsp + "PM");
}

// Berlin is one hour ahead of UTC in winter, which turns 10:05 into 11:05. Both the 24-hour time
// and the order of day and month come from the locale.
TEST(DateDisplayTest, ListDateFollowsTheLocale) {
    DateDisplay german("de_DE", "Europe/Berlin");
    const Instant now = iso("2025-03-01T12:00:00.000Z");
    EXPECT_EQ(german.formatListDate(iso("2025-03-01T10:05:00.000Z"), now), "11:05");
    EXPECT_EQ(german.formatListDate(iso("2025-01-02T10:05:00.000Z"), now), "2. Jan.");
}

// The desktop's clock choice, carried in the locale, reaches every time shown: today's
// time, the older date with its time and the long form alike.
TEST(DateDisplayTest, TimesFollowTheClockTheLocaleCarries) {
    const Instant now = iso("2025-03-01T19:05:00.000Z");
    struct Case {
        ClockFormat clock;
        const char* locale;
        std::string today, lastYear, detail;
    };
    // The clock choice changes the hours only. German with a twelve-hour clock still writes
    // "31.12.2024" and "1. März", while the time becomes 3:00 PM.
    const Case cases[] = {
        {ClockFormat::locale, "en_US", std::string("7:05") + nnbsp + "PM",
         std::string("Dec 31, 2024, 3:00") + nnbsp + "PM", std::string("Sat, Mar 1, 2025, 7:05") + nnbsp + "PM"},
        {ClockFormat::twentyFourHour, "en_US", "19:05", "Dec 31, 2024, 15:00", "Sat, Mar 1, 2025, 19:05"},
        {ClockFormat::locale, "de_DE", "19:05", "31.12.2024, 15:00", "Sa., 1. März 2025, 19:05"},
        {ClockFormat::twelveHour, "de_DE", std::string("7:05") + nnbsp + "PM", "31.12.2024, 3:00" + std::string(nnbsp) + "PM",
         std::string("Sa., 1. März 2025, 7:05") + nnbsp + "PM"},
    };
    for (const auto& c : cases) {
        // The choice travels inside the locale name, so DateDisplay needs no separate argument for
        // it.
        const std::string locale = localeWithClockFormat(c.locale, c.clock);
        SCOPED_TRACE(locale);
        DateDisplay display(locale, "UTC");
        EXPECT_EQ(display.formatListDate(now, now), c.today);
        EXPECT_EQ(display.formatListDate(iso("2024-12-31T15:00:00.000Z"), now), c.lastYear);
        // The date equals now, so the added age is "just now" in each row.
        EXPECT_EQ(display.formatDetailDate(now, true, now), c.detail + " (just now)");
    }
    // Going back to the locale's own clock must remove an earlier hours keyword; otherwise the old
    // choice would stick.
    EXPECT_EQ(localeWithClockFormat("en_US@hours=h23", ClockFormat::locale), "en_US");
    EXPECT_EQ(clockFormatFromSetting("24h"), ClockFormat::twentyFourHour);
    EXPECT_EQ(clockFormatFromSetting("12h"), ClockFormat::twelveHour);
    // An empty setting means no preference and leaves the clock to the locale.
    EXPECT_EQ(clockFormatFromSetting(""), ClockFormat::locale);
}

// Asking for the age also adds the weekday. From 18:03:30 to 19:05:00 is 61 and a half minutes,
// which reads "1 hour ago", and the seconds of the date itself are not shown.
TEST(DateDisplayTest, DetailDateWithAndWithoutAge) {
    DateDisplay display("en_US", "America/New_York");
    const Instant now = iso("2025-03-01T19:05:00.000Z");
    const Instant date = iso("2025-03-01T18:03:30.000Z");
    const std::string plain = display.formatDetailDate(date, false, now);
    EXPECT_EQ(plain, std::string("Mar 1, 2025, 1:03") + nnbsp + "PM");
    EXPECT_EQ(plain.find('('), std::string::npos);
    EXPECT_EQ(display.formatDetailDate(date, true, now), std::string("Sat, Mar 1, 2025, 1:03") + nnbsp + "PM (1 hour ago)");
    EXPECT_EQ(display.formatDetailDate(now, true, now), std::string("Sat, Mar 1, 2025, 2:05") + nnbsp + "PM (just now)");
}

// 13:00 UTC is 8:00 in New York on that day. This form spells out weekday and month and joins date
// and time with "at".
TEST(DateDisplayTest, CompleteDateWritesTheDayOut) {
    DateDisplay display("en_US", "America/New_York");
    EXPECT_EQ(display.formatCompleteDate(iso("2025-03-02T13:00:00.000Z")),
              std::string("Sunday, March 2, 2025 at 8:00") + nnbsp + "AM");
}

// No locale or zone is chosen here, so the exact text can't be fixed and only its presence is
// checked.
TEST(DateDisplayTest, SharedInstanceFormats) {
    const Instant now = Instant::now();
    EXPECT_FALSE(DateDisplay::current().formatListDate(now, now).empty());
    // Compares addresses: repeated calls must hand out the same object, not a new one each time.
    EXPECT_EQ(&DateDisplay::current(), &DateDisplay::current());
}

}  // namespace
}  // namespace nalvo::model
