/*
 * Turns instants into localised text for list rows and message headers by way of ICU. A display
 * owns one set of formatters tied to a locale and time zone. The public methods lock the mutex,
 * fetch the formatter they need, which is built at that moment if it is new, and pass it to the
 * file-local format(). The same lock lets refreshCurrent swap the whole set while other threads
 * use the shared instance. Age phrases take two steps: relativeDateComponents picks a unit and
 * amount by calendar arithmetic, then relativeDateText has ICU word it.
 */
#include "model/DateDisplay.h"

#include "model/ClockFormat.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace nalvo::model {

namespace {

// The division is done in floating point, so fractions of a millisecond survive.
UDate toUDate(Instant instant) {
    // ICU dates are milliseconds since the Unix epoch as a double.
    return static_cast<double>(instant.unixMicroseconds()) / 1000.0;
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// Asks the generator for the locale's own field order and punctuation for the skeleton, then
// builds a formatter from that pattern. Null means a missing generator or an ICU failure, and
// format() answers it with the ISO text.
std::unique_ptr<icu::DateFormat> patternFormatter(icu::DateTimePatternGenerator* generator, const icu::Locale& locale,
                                                  const icu::UnicodeString& skeleton, const icu::TimeZone& zone) {
    if (!generator) {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    // A new SimpleDateFormat starts out in the process's default zone, which can differ from the
    // display's.
    formatter->setTimeZone(zone);
    return formatter;
}

// Takes ownership of what ICU's style factories return. A null passes straight through, so callers
// need no check of their own.
std::unique_ptr<icu::DateFormat> styleFormatter(std::unique_ptr<icu::DateFormat> formatter,
                                                const icu::Locale& locale, const icu::TimeZone& zone) {
    if (formatter) {
        followLocaleClock(*formatter, locale);
        formatter->setTimeZone(zone);
    }
    return formatter;
}

std::string format(const icu::DateFormat* formatter, Instant date) {
    if (!formatter) {
        return date.iso8601();  // only when ICU lacks the locale data entirely
    }
    icu::UnicodeString text;
    formatter->format(toUDate(date), text);
    return toUTF8(text);
}

}  // namespace

std::optional<RelativeDateComponents> relativeDateComponents(Instant date, Instant now,
                                                             const icu::Calendar& calendar) {
    // A future date gives a negative difference, so it leaves here too.
    if (now - date < std::chrono::seconds(60)) {
        return std::nullopt;
    }
    // The walk below moves the calendar, so it works on a copy and leaves the caller's calendar as
    // it was.
    std::unique_ptr<icu::Calendar> walker(calendar.clone());
    if (!walker) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    walker->setTime(toUDate(date), status);
    // fieldDifference moves the calendar forward by the amount it returns, so each
    // smaller unit measures what the larger ones leave over.
    struct Step {
        UCalendarDateFields field;
        RelativeDateComponents::Unit unit;
    };
    static constexpr Step steps[] = {
        {UCAL_YEAR, RelativeDateComponents::Unit::year},
        {UCAL_MONTH, RelativeDateComponents::Unit::month},
        {UCAL_DATE, RelativeDateComponents::Unit::day},
        {UCAL_HOUR_OF_DAY, RelativeDateComponents::Unit::hour},
    };
    // From 1 March 10:00 to 3 March 09:00 the year and month steps give 0 and the day step gives
    // 1, because a second full day would end at 10:00. The result is {day, -1}, although 47 hours
    // have passed. The steps must stay ordered from largest to smallest unit.
    const UDate target = toUDate(now);
    for (const auto& step : steps) {
        int32_t difference = walker->fieldDifference(target, step.field, status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        if (difference >= 1) {
            return RelativeDateComponents{step.unit, -difference};
        }
    }
    int32_t minutes = walker->fieldDifference(target, UCAL_MINUTE, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // At least 60 seconds have passed here, so the amount is held at 1 or more and the phrase
    // never speaks of zero minutes.
    return RelativeDateComponents{RelativeDateComponents::Unit::minute, -std::max(minutes, 1)};
}

// Each formatter is built when first asked for (under the display's lock): building
// one costs ICU a good deal of locale data, and the message list needs only three.
struct DateDisplay::Formatters {
    icu::Locale locale;
    std::unique_ptr<icu::TimeZone> zone;
    // Null when makeFormatters could create no calendar; formatListDate and relativeDateText test
    // for it before use.
    std::unique_ptr<icu::Calendar> calendar;

    const icu::DateFormat* timeOnly() {
        return built(timeOnly_, [&] {
            return styleFormatter(
                std::unique_ptr<icu::DateFormat>(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale)),
                locale, *zone);
        });
    }
    const icu::DateFormat* monthAndDay() {
        return built(monthAndDay_, [&] { return patternFormatter(generator(), locale, "MMMd", *zone); });
    }
    const icu::DateFormat* dateAndTime() {
        return built(dateAndTime_, [&] {
            return styleFormatter(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
                                      icu::DateFormat::kMedium, icu::DateFormat::kShort, locale)),
                                  locale, *zone);
        });
    }
    // Weekday, month, day, year abbreviated; "j" is the locale's hour with its AM/PM
    // marker where it uses one.
    const icu::DateFormat* longForm() {
        return built(longForm_, [&] { return patternFormatter(generator(), locale, "EEEMMMdyjmm", *zone); });
    }
    const icu::DateFormat* complete() {
        return built(complete_, [&] {
            return styleFormatter(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
                                      icu::DateFormat::kFull, icu::DateFormat::kShort, locale)),
                                  locale, *zone);
        });
    }
    const icu::RelativeDateTimeFormatter* relative() {
        if (!relativeBuilt_) {
            // Set before the attempt, so a failure is remembered as null and not tried again on
            // each call.
            relativeBuilt_ = true;
            UErrorCode status = U_ZERO_ERROR;
            relative_ = std::make_unique<icu::RelativeDateTimeFormatter>(locale, nullptr, UDAT_STYLE_LONG,
                                                                         UDISPCTX_CAPITALIZATION_NONE, status);
            if (U_FAILURE(status)) {
                relative_.reset();
            }
        }
        return relative_.get();
    }

private:
    // The flag is separate from the pointer because a null formatter is a valid, final outcome of
    // a build.
    struct Slot {
        bool built = false;
        std::unique_ptr<icu::DateFormat> formatter;
    };

    // Runs `build` on the first call for a slot and hands out the stored pointer afterwards. The
    // slot keeps ownership, so the pointer may be used only while the display's lock is held;
    // refreshCurrent can free the whole set after that.
    template <class Build>
    static const icu::DateFormat* built(Slot& slot, Build&& build) {
        if (!slot.built) {
            slot.formatter = build();
            slot.built = true;
        }
        return slot.formatter.get();
    }

    // Shared by monthAndDay and longForm, the two texts made from skeletons. A failed creation is
    // remembered as null, as in relative().
    icu::DateTimePatternGenerator* generator() {
        if (!generatorBuilt_) {
            generatorBuilt_ = true;
            UErrorCode status = U_ZERO_ERROR;
            generator_.reset(icu::DateTimePatternGenerator::createInstance(locale, status));
            if (U_FAILURE(status)) {
                generator_.reset();
            }
        }
        return generator_.get();
    }

    Slot timeOnly_;
    Slot monthAndDay_;
    Slot dateAndTime_;
    Slot longForm_;
    Slot complete_;
    bool relativeBuilt_ = false;
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative_;
    bool generatorBuilt_ = false;
    std::unique_ptr<icu::DateTimePatternGenerator> generator_;
};

DateDisplay::DateDisplay(const std::string& localeID, const std::string& timeZoneID)
    : formatters_(makeFormatters(localeID, timeZoneID)) {}

// Builds a complete set without touching a display, which lets the constructor and refreshCurrent
// share it. Only the locale, zone and calendar are made here; the formatters wait for their first
// use.
std::unique_ptr<DateDisplay::Formatters> DateDisplay::makeFormatters(const std::string& localeID,
                                                                     const std::string& timeZoneID) {
    auto made = std::make_unique<Formatters>();
    Formatters& f = *made;
    f.locale = icu::Locale::createCanonical(localeID.c_str());
    // An unknown id gives ICU's "Etc/Unknown", which behaves as UTC.
    f.zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID)));
    UErrorCode status = U_ZERO_ERROR;
    f.calendar.reset(icu::Calendar::createInstance(*f.zone, f.locale, status));
    if (U_FAILURE(status)) {
        // ICU calls return at once when handed a failed status, so it must be cleared before the
        // root locale is tried.
        status = U_ZERO_ERROR;
        f.calendar.reset(icu::Calendar::createInstance(*f.zone, icu::Locale::getRoot(), status));
    }
    return made;
}

// Defined here because unique_ptr needs the complete Formatters type to delete it, and the header
// only declares that type.
DateDisplay::~DateDisplay() = default;

namespace {
std::string defaultZoneID() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString zoneID;
    zone->getID(zoneID);
    return toUTF8(zoneID);
}
}  // namespace

DateDisplay& DateDisplay::current() {
    // Initialised once, even when several threads arrive together. Later changes to the defaults
    // show only after refreshCurrent.
    static DateDisplay instance(icu::Locale::getDefault().getName(), defaultZoneID());
    return instance;
}

void DateDisplay::refreshCurrent() {
    DateDisplay& shared = current();
    // Built before the lock is taken, so threads formatting dates do not wait for ICU to load. The
    // old set is freed during the assignment, under the lock, when no other call can be using it.
    auto fresh = makeFormatters(icu::Locale::getDefault().getName(), defaultZoneID());
    std::lock_guard lock(shared.mutex_);
    shared.formatters_ = std::move(fresh);
}

// Compares calendar days in the display's zone, not elapsed time. A message from 23:50 read at
// 00:10 shows its month and day, though only 20 minutes have passed; if New Year lies between, it
// shows the full date.
std::string DateDisplay::formatListDate(Instant date, Instant now) const {
    std::lock_guard lock(mutex_);
    Formatters& f = *formatters_;
    if (!f.calendar) {
        return format(f.dateAndTime(), date);
    }
    UErrorCode status = U_ZERO_ERROR;
    // setTime changes a calendar, so both instants get copies and the shared one stays untouched.
    std::unique_ptr<icu::Calendar> dateCalendar(f.calendar->clone());
    std::unique_ptr<icu::Calendar> nowCalendar(f.calendar->clone());
    dateCalendar->setTime(toUDate(date), status);
    nowCalendar->setTime(toUDate(now), status);
    // Year numbers restart with each era in some calendars: in the Japanese one, 1989 and 2019
    // both contain a year 1. Comparing years alone would take them for the same year.
    const bool sameEra = dateCalendar->get(UCAL_ERA, status) == nowCalendar->get(UCAL_ERA, status);
    const bool sameYear = sameEra && dateCalendar->get(UCAL_YEAR, status) == nowCalendar->get(UCAL_YEAR, status);
    const bool sameDay =
        sameYear && dateCalendar->get(UCAL_DAY_OF_YEAR, status) == nowCalendar->get(UCAL_DAY_OF_YEAR, status);
    // One status serves all the calls above. After a failure the compared fields mean nothing, so
    // the fullest form is used.
    if (U_FAILURE(status)) {
        return format(f.dateAndTime(), date);
    }
    if (sameDay) {
        return format(f.timeOnly(), date);
    }
    if (sameYear) {
        return format(f.monthAndDay(), date);
    }
    return format(f.dateAndTime(), date);
}

std::string DateDisplay::formatDetailDate(Instant date, bool showsAge, Instant now) const {
    if (!showsAge) {
        std::lock_guard lock(mutex_);
        return format(formatters_->dateAndTime(), date);
    }
    // The lock is held only for this block. relativeDateText takes the same mutex, which is not
    // recursive, so calling it with the lock held would deadlock.
    std::string longForm;
    {
        std::lock_guard lock(mutex_);
        longForm = format(formatters_->longForm(), date);
    }
    return longForm + " (" + relativeDateText(date, now) + ")";
}

std::string DateDisplay::formatCompleteDate(Instant date) const {
    std::lock_guard lock(mutex_);
    return format(formatters_->complete(), date);
}

// Falls back to "just now" when there is no calendar, no component, no relative formatter, or when
// ICU fails. That text is fixed English, whatever the locale.
std::string DateDisplay::relativeDateText(Instant date, Instant now) const {
    std::lock_guard lock(mutex_);
    Formatters& f = *formatters_;
    std::optional<RelativeDateComponents> components;
    if (f.calendar) {
        components = relativeDateComponents(date, now, *f.calendar);
    }
    if (!components) {
        return "just now";
    }
    const icu::RelativeDateTimeFormatter* relative = f.relative();
    if (!relative) {
        return "just now";
    }
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_MINUTE;
    switch (components->unit) {
        case RelativeDateComponents::Unit::year:
            unit = UDAT_REL_UNIT_YEAR;
            break;
        case RelativeDateComponents::Unit::month:
            unit = UDAT_REL_UNIT_MONTH;
            break;
        case RelativeDateComponents::Unit::day:
            unit = UDAT_REL_UNIT_DAY;
            break;
        case RelativeDateComponents::Unit::hour:
            unit = UDAT_REL_UNIT_HOUR;
            break;
        case RelativeDateComponents::Unit::minute:
            unit = UDAT_REL_UNIT_MINUTE;
            break;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    // The sign carries the direction: -5 with minutes gives "5 minutes ago" in English.
    // formatNumeric keeps the number even where a word exists, so -1 day reads "1 day ago" and not
    // "yesterday".
    relative->formatNumeric(components->value, unit, text, status);
    if (U_FAILURE(status)) {
        return "just now";
    }
    return toUTF8(text);
}

}  // namespace nalvo::model
