#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/Instant.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace nalvo::model {

// The one calendar unit shown by an age phrase, as a negative amount (a past age).
struct RelativeDateComponents {
    enum class Unit { year, month, day, hour, minute };
    Unit unit;
    int value;

    friend bool operator==(const RelativeDateComponents&, const RelativeDateComponents&) = default;
};

// None when less than 60 seconds passed from `date` to `now` (future dates too);
// otherwise the largest of years, months, days, hours that is at least 1 in the
// calendar difference (each unit holding what the larger ones leave over), else
// minutes (at least 1). `calendar` supplies the time zone and calendar rules and
// is not changed.
std::optional<RelativeDateComponents> relativeDateComponents(Instant date, Instant now,
                                                             const icu::Calendar& calendar);

// Date texts for list rows and message headers in one locale and time zone. The
// formatters are built once per object; calls are serialised internally.
class DateDisplay {
public:
    // `localeID` as ICU takes it ("en_US", "de_DE"); `timeZoneID` an Olson id ("Europe/Berlin").
    DateDisplay(const std::string& localeID, const std::string& timeZoneID);
    ~DateDisplay();
    DateDisplay(const DateDisplay&) = delete;
    DateDisplay& operator=(const DateDisplay&) = delete;

    // The instance for the user's locale and time zone, created on first use.
    static DateDisplay& current();
    // Makes that instance follow the default locale and time zone as they are now (the
    // desktop's clock changed); texts made before are not changed.
    static void refreshCurrent();

    // Time only for today, month and day within the current year, else medium date
    // with short time.
    std::string formatListDate(Instant date, Instant now) const;
    // Medium date and short time; with `showsAge` the long form followed by the age
    // in parentheses.
    std::string formatDetailDate(Instant date, bool showsAge, Instant now) const;
    // The complete date (weekday, day, month and year written out) and the short time.
    std::string formatCompleteDate(Instant date) const;
    // "just now" or the locale's phrase for the age (e.g. "5 minutes ago").
    std::string relativeDateText(Instant date, Instant now) const;

private:
    struct Formatters;
    static std::unique_ptr<Formatters> makeFormatters(const std::string& localeID, const std::string& timeZoneID);
    std::unique_ptr<Formatters> formatters_;
    mutable std::mutex mutex_;
};

}  // namespace nalvo::model
