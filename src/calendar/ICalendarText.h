#pragma once

#include "base/Instant.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text layer of iCalendar files (RFC 5545): logical lines, content lines, text
// escapes, durations and offsets, and local times resolved in a named zone. Shared
// by the invitation reader and the calendar file. Pure, any thread.
namespace nalvo::calendar::ical {

// The logical lines: CR LF and a lone CR both end a line; a line starting with a
// blank or a tab continues the one before it (without that first character);
// empty lines are dropped.
std::vector<std::string> unfoldLines(std::string_view text);

struct Property {
    std::string name;                               // upper-cased
    std::map<std::string, std::string> parameters;  // names upper-cased, quotes removed
    std::string value;                              // after the first unquoted colon, escaped
    std::string raw;                                // the whole line
};
std::optional<Property> parseContentLine(std::string_view line);
// A recurrence rule's "NAME=value" parts split at ";", names upper-cased; the first of
// a repeated name counts, and a part without a name or a value is skipped.
std::map<std::string, std::string> ruleParts(std::string_view rule);

// "\n" and "\N" to a line feed, "\,", "\;" and "\\" to their character, in one pass
// from the left; a backslash before anything else stays as written.
std::string unescape(std::string_view text);
// Backslash, ";", "," escaped; line feeds, CR LF and lone CRs written as "\n".
std::string escapeText(std::string_view text);
// Lines over 75 bytes cut between characters into CR LF + blank continued lines.
std::string foldLine(std::string_view line);

// "+0530" -> 19800 seconds; none with fewer than four digits.
std::optional<std::int64_t> parseUTCOffset(std::string_view text);
// Sum of the "<digits><W|D|H|M|S>" pieces in seconds; none when zero, and none when
// a piece or the sum is beyond ten thousand years.
std::optional<std::int64_t> parseDuration(std::string_view text);
// A decimal whole number with an optional sign and nothing else.
std::optional<std::int64_t> parseWholeNumber(std::string_view text);

// One STANDARD or DAYLIGHT block of a VTIMEZONE.
struct Observance {
    bool isDaylight = false;
    std::string dtstart;  // local "yyyyMMddTHHmmss"
    std::optional<std::int64_t> offsetFrom;
    std::optional<std::int64_t> offsetTo;
    std::string rrule;
};
// The VTIMEZONE blocks of a file by TZID, as written.
using ZoneRules = std::map<std::string, std::vector<Observance>>;

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The moment of a wall-clock time in a zone: a system zone by identifier, a Windows
// zone name mapped to its system zone, the file's own VTIMEZONE rules (standard and
// daylight), else the local zone. `localZone` empty: the machine's own zone.
std::optional<Instant> resolveLocalTime(const LocalTime& time, const std::optional<std::string>& tzid,
                                        const ZoneRules& rules, const std::string& localZone);
// The instant in UTC.
std::optional<Instant> utcTime(const LocalTime& time);
// The calendar date of an instant in the local zone (`localZone` empty: the machine's).
LocalTime localDate(Instant when, const std::string& localZone);
// The system zone for a Windows zone name ("W. Europe Standard Time"), if ICU knows it.
std::optional<std::string> systemZoneForWindowsName(std::string_view windowsName);

// A DTSTART/DTEND-like value: "yyyyMMdd" (local midnight), "...Z" (UTC), else local
// in the TZID zone. None when it matches none of the three forms.
std::optional<Instant> parseDateValue(const Property& property, const ZoneRules& rules, const std::string& localZone);

// "yyyyMMddTHHmmssZ".
std::string utcStamp(Instant when);

}  // namespace nalvo::calendar::ical
