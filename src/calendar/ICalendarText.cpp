/*
 * Holds the text layer of iCalendar: splitting, unfolding and folding lines, escaping, reading
 * numbers, offsets and durations, and converting between written times and Instants. A date value
 * enters at parseDateValue, is checked digit by digit in parseLocal, and is then resolved as UTC,
 * in the zone its TZID names, or in the local zone. A TZID is tried as a system zone, then as a
 * Windows zone name, then against the rules read from the text itself. GLib objects are released
 * by hand, so each zone obtained here must be released exactly once, which inNamedZone does for
 * its callers.
 */
#include "calendar/ICalendarText.h"

#include "base/ASCIIText.h"

#include <glib.h>
#include <unicode/ucal.h>

#include <algorithm>
#include <charconv>

namespace nalvo::calendar::ical {

namespace {

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Empty text passes too, so callers check the length first.
bool allDigits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Meant for the short runs of digits its callers cut out, two or four long, which cannot overflow
// an int. Text that does not start with a number gives 0.
int number(std::string_view digits) {
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March so that the leap day falls at the end; January and February
    // belong to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // An era is a block of 400 years, which has 146097 days. Subtracting 399 first makes the
    // division round down for negative years, so yoe stays between 0 and 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool validDate(const LocalTime& t) {
    // The month is checked before the GLib call below, which is defined only for months 1 to 12.
    if (t.month < 1 || t.month > 12 || t.day < 1) return false;
    if (t.day > g_date_get_days_in_month(static_cast<GDateMonth>(t.month), static_cast<GDateYear>(t.year)))
        return false;
    // A second of 60, as written for a leap second, is rejected.
    return t.hour <= 23 && t.minute <= 59 && t.second <= 59 && t.year >= 1;
}

// Seconds of the wall-clock time counted as if it were UTC.
std::int64_t wallSeconds(const LocalTime& t) {
    return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// Accepts exactly two shapes: eight digits for a date, or eight digits, 'T' and six digits for a
// date with time. A trailing 'Z' does not fit, so callers remove it first.
std::optional<LocalTime> parseLocal(std::string_view text) {
    if (text.size() == 8 && allDigits(text)) {
        LocalTime t{number(text.substr(0, 4)), number(text.substr(4, 2)), number(text.substr(6, 2))};
        return validDate(t) ? std::optional(t) : std::nullopt;
    }
    if (text.size() != 15 || text[8] != 'T' || !allDigits(text.substr(0, 8)) || !allDigits(text.substr(9))) {
        return std::nullopt;
    }
    LocalTime t{number(text.substr(0, 4)),  number(text.substr(4, 2)),  number(text.substr(6, 2)),
                number(text.substr(9, 2)), number(text.substr(11, 2)), number(text.substr(13, 2))};
    return validDate(t) ? std::optional(t) : std::nullopt;
}

// Borrows the zone and does not release it. A null zone, or a time GLib cannot represent, gives
// none.
std::optional<Instant> inZone(const LocalTime& t, GTimeZone* zone) {
    if (!zone) return std::nullopt;
    GDateTime* moment = g_date_time_new(zone, t.year, t.month, t.day, t.hour, t.minute, t.second);
    if (!moment) return std::nullopt;
    const std::int64_t seconds = g_date_time_to_unix(moment);
    g_date_time_unref(moment);
    return Instant::fromUnixMicroseconds(seconds * 1'000'000);
}

// GLib reads an identifier that starts with "/" or climbs out with ".." as a file
// path, so only the shape of a zone name that ICU lists as a system zone reaches it.
bool isZoneIdentifier(std::string_view identifier) {
    // The limit of 64 keeps the name within the id buffer below. The allowed characters do not
    // include '.', so ".." cannot pass.
    if (identifier.empty() || identifier.size() > 64 || identifier.front() == '/' || identifier.back() == '/')
        return false;
    const bool shaped = std::ranges::all_of(identifier, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '+' || c == '/';
    });
    if (!shaped || identifier.find("//") != std::string_view::npos) return false;
    UChar id[65];
    for (std::size_t i = 0; i < identifier.size(); ++i) id[i] = static_cast<UChar>(identifier[i]);
    UChar canonical[128];
    UBool isSystem = false;
    UErrorCode status = U_ZERO_ERROR;
    ucal_getCanonicalTimeZoneID(id, static_cast<int32_t>(identifier.size()), canonical, 128, &isSystem, &status);
    // ICU also accepts custom offset names such as "GMT+3" without an error, so success alone is
    // not enough; isSystem is what tells a listed zone from those.
    return U_SUCCESS(status) && isSystem;
}

// Returns a reference the caller must release, or null when the name is refused or GLib does not
// know it.
GTimeZone* systemZone(const std::string& identifier) {
    if (!isZoneIdentifier(identifier)) return nullptr;
    return g_time_zone_new_identifier(identifier.c_str());
}

// An empty or unknown name gives the machine's own zone. The result has to be released like that
// of systemZone.
GTimeZone* localZoneNamed(const std::string& localZone) {
    if (GTimeZone* zone = systemZone(localZone)) return zone;
    return g_time_zone_new_local();
}

// Takes over the caller's reference and releases it even when the conversion fails, so the zone
// must not be used after this call.
std::optional<Instant> inNamedZone(const LocalTime& t, GTimeZone* zone) {
    auto result = inZone(t, zone);
    if (zone) g_time_zone_unref(zone);
    return result;
}

// Day of the month of the n-th (negative: from the end) weekday of a month;
// weekday 0 = Sunday.
std::optional<int> nthWeekday(int year, int month, int weekday, int n) {
    const int days = g_date_get_days_in_month(static_cast<GDateMonth>(month), static_cast<GDateYear>(year));
    const std::int64_t first = daysFromCivil(year, month, 1);
    // Day 0 gives (0 + 7 + 4) % 7 = 4, Thursday. The remainder is negative for days before 1970,
    // and adding 7 brings it back into range: day -1 gives 3, Wednesday.
    const int firstWeekday = static_cast<int>(((first % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    // In a 31-day month that starts on a Friday (5), the first Sunday is 1 + (0 - 5 + 7) % 7 = 3.
    // Then n = 2 gives 10, and n = -1 gives the last one, 31.
    const int firstMatch = 1 + (weekday - firstWeekday + 7) % 7;
    int day = 0;
    if (n > 0) day = firstMatch + 7 * (n - 1);
    else {
        int last = firstMatch;
        while (last + 7 <= days) last += 7;
        day = last + 7 * (n + 1);
    }
    // A fifth weekday does not exist in every month, so the computed day can fall outside it.
    if (day < 1 || day > days) return std::nullopt;
    return day;
}

// The wall-clock seconds at which the observance starts in `year`, if it does.
std::optional<std::int64_t> onsetIn(const Observance& observance, int year) {
    auto start = parseLocal(observance.dtstart);
    if (!start) return std::nullopt;
    // Without a rule the observance starts once, at its DTSTART, whatever year is asked for.
    // inRules discards it if that moment is still to come.
    if (observance.rrule.empty()) return wallSeconds(*start);
    if (year < start->year) return std::nullopt;
    // Looking up a missing part with [] yields an empty string. That fails the checks for BYMONTH
    // and BYDAY, so the month or day of DTSTART stays in force.
    auto parts = ruleParts(observance.rrule);
    if (asciiUpper(parts["FREQ"]) != "YEARLY") return std::nullopt;
    LocalTime onset = *start;
    onset.year = year;
    if (auto month = parseWholeNumber(parts["BYMONTH"]); month && *month >= 1 && *month <= 12)
        onset.month = static_cast<int>(*month);
    if (const std::string byDay = asciiUpper(parts["BYDAY"]); byDay.size() >= 2) {
        static constexpr std::string_view names[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
        const std::string_view dayName = std::string_view(byDay).substr(byDay.size() - 2);
        const auto found = std::ranges::find(names, dayName);
        if (found == std::end(names)) return std::nullopt;
        // The last two letters are the weekday and what precedes them is the count: "-1SU" is the
        // last Sunday, and a plain "SU" counts as the first. A list such as "SU,MO" leaves "SU,"
        // as the count, which is not a number, so there is no onset.
        const auto n = byDay.size() == 2 ? std::optional<std::int64_t>(1) : parseWholeNumber(byDay.substr(0, byDay.size() - 2));
        // A weekday occurs at most five times in a month.
        if (!n || *n == 0 || *n < -5 || *n > 5) return std::nullopt;
        auto day = nthWeekday(year, onset.month, static_cast<int>(found - std::begin(names)), static_cast<int>(*n));
        if (!day) return std::nullopt;
        onset.day = *day;
    }
    // Moving the start into another year or month can produce a day that does not exist, such as
    // 29 February outside a leap year.
    if (!validDate(onset)) return std::nullopt;
    if (auto until = parts.find("UNTIL"); until != parts.end() && until->second.size() >= 8) {
        // Only the date part of UNTIL is used. Adding 86399 seconds includes that whole day, up to
        // 23:59:59.
        if (auto last = parseLocal(std::string_view(until->second).substr(0, 8)); last && wallSeconds(onset) > wallSeconds(*last) + 86399)
            return std::nullopt;
    }
    return wallSeconds(onset);
}

// Picks the observance with the latest onset at or before the given time and subtracts its offset.
// Onsets and the time are both compared as wall-clock seconds. With an offset of 7200, 10:00 on
// the wall becomes 08:00 UTC.
std::optional<Instant> inRules(const LocalTime& t, const std::vector<Observance>& observances) {
    const std::int64_t wall = wallSeconds(t);
    std::optional<std::int64_t> bestOnset;
    std::optional<std::int64_t> offset;
    for (const auto& observance : observances) {
        if (!observance.offsetTo) continue;
        // The year before is needed as well, because a time in January is usually governed by a
        // change made the previous autumn.
        for (int year : {t.year - 1, t.year}) {
            auto onset = onsetIn(observance, year);
            if (onset && *onset <= wall && (!bestOnset || *onset > *bestOnset)) {
                bestOnset = onset;
                offset = observance.offsetTo;
            }
        }
    }
    if (!offset) {
        // Before every onset: the standard offset, if any.
        for (const auto& observance : observances) {
            // There is no break, so the last standard observance with an offset decides.
            if (!observance.isDaylight && observance.offsetTo) offset = observance.offsetTo;
        }
    }
    if (!offset) return std::nullopt;
    return Instant::fromUnixMicroseconds((wall - *offset) * 1'000'000);
}

}  // namespace

// Keys are upper-cased while values keep their letter case. Pieces without a name or a value are
// skipped, and emplace keeps the first of a repeated key.
std::map<std::string, std::string> ruleParts(std::string_view rule) {
    std::map<std::string, std::string> parts;
    std::size_t start = 0;
    while (start <= rule.size()) {
        std::size_t end = rule.find(';', start);
        if (end == std::string_view::npos) end = rule.size();
        std::string_view piece = rule.substr(start, end - start);
        if (auto eq = piece.find('='); eq != std::string_view::npos && eq > 0 && eq + 1 < piece.size()) {
            parts.emplace(asciiUpper(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return parts;
}

std::vector<std::string> unfoldLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        // CR LF, a lone CR and a lone LF all end a line.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            // A leading blank marks a continuation: that one character is removed and the rest
            // joins the line before. On the very first line there is nothing to join, so it stands
            // as its own line.
            if ((piece.front() == ' ' || piece.front() == '\t') && !lines.empty()) lines.back().append(piece.substr(1));
            else lines.emplace_back(piece);
        }
        // Must come before text[end] is read below, since at the end of the text there is no
        // line-break character at that index.
        if (end == text.size()) break;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

std::optional<Property> parseContentLine(std::string_view line) {
    if (line.empty()) return std::nullopt;
    bool quoted = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Quotes hide colons, so the ':' in TZID="GMT+01:00" does not end the parameters. If a
        // quote is never closed, no later colon counts and the line is rejected.
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    std::vector<std::string> pieces(1);
    quoted = false;
    for (char c : line.substr(0, colon)) {
        if (c == '"') quoted = !quoted;
        else if (c == ';' && !quoted) pieces.emplace_back();
        else pieces.back().push_back(c);
    }
    Property property;
    property.name = asciiUpper(pieces.front());
    if (property.name.empty()) return std::nullopt;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const auto eq = pieces[i].find('=');
        // A parameter with no name or no value is left out, so code that finds one can rely on its
        // text being non-empty. When a name is repeated, the later value replaces the earlier.
        if (eq == std::string::npos || eq == 0 || eq + 1 == pieces[i].size()) continue;
        property.parameters[asciiUpper(pieces[i].substr(0, eq))] = pieces[i].substr(eq + 1);
    }
    property.value = std::string(line.substr(colon + 1));
    property.raw = std::string(line);
    return property;
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each escape is consumed as a pair, so an escaped backslash followed by 'n' gives a
        // backslash and an 'n', not a line break. Unknown escapes and a backslash at the very end
        // are copied unchanged.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'n' || next == 'N') {
                out.push_back('\n');
                ++i;
                continue;
            }
            if (next == ',' || next == ';' || next == '\\') {
                out.push_back(next);
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string escapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') out += "\\\\";
        else if (c == ';') out += "\\;";
        else if (c == ',') out += "\\,";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') {
            out += "\\n";
            // CR LF is written as one escaped line break, not two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else out.push_back(c);
    }
    return out;
}

std::string foldLine(std::string_view line) {
    if (line.size() <= 75) return std::string(line);
    std::string out;
    std::size_t start = 0;
    std::size_t limit = 75;
    while (start < line.size()) {
        // The cut moves back while it would land on a UTF-8 continuation byte. If a two-byte
        // character occupies bytes 74 and 75, end goes from 75 to 74 and the whole character
        // starts the next line.
        std::size_t end = std::min(line.size(), start + limit);
        while (end < line.size() && end > start && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
        if (end == start) end = std::min(line.size(), start + limit);  // not UTF-8: cut anyway
        if (!out.empty()) out += "\r\n ";
        out.append(line.substr(start, end - start));
        start = end;
        // Later lines begin with a blank that counts towards the 75 bytes, which leaves 74 for the
        // text.
        limit = 74;
    }
    return out;
}

// Only digits and a leading minus matter, so "+0530" and "+05:30" both give 19800. Digits after
// the first four are ignored, and fewer than four give none.
std::optional<std::int64_t> parseUTCOffset(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c);
    if (digits.size() < 4) return std::nullopt;
    const std::int64_t seconds = number(std::string_view(digits).substr(0, 2)) * 3600 +
                                 number(std::string_view(digits).substr(2, 2)) * 60;
    return !text.empty() && text.front() == '-' ? -seconds : seconds;
}

std::optional<std::int64_t> parseDuration(std::string_view text) {
    // Pieces above ten thousand years make the value invalid, so the sum and the end
    // time computed from it stay well inside 64 bits.
    constexpr std::int64_t kMaxSeconds = 10'000LL * 366 * 86400;
    constexpr std::size_t kMaxDigits = 12;
    std::int64_t total = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // Letters such as 'P' and 'T' are stepped over, so "P1DT2H" adds 86400 and 7200 to give
        // 93600.
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        const std::size_t digitsStart = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == text.size()) break;
        const char unit = text[i];
        const std::int64_t scale = unit == 'W' ? 604800 : unit == 'D' ? 86400 : unit == 'H' ? 3600
                                 : unit == 'M' ? 60 : unit == 'S' ? 1 : 0;
        // The position stays on the unknown letter, and the next round steps over it as a
        // non-digit. Its number is not added.
        if (scale == 0) continue;
        ++i;
        std::string_view digits = text.substr(digitsStart, i - 1 - digitsStart);
        while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
        if (digits.size() > kMaxDigits) return std::nullopt;
        std::int64_t amount = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), amount);
        // Dividing the limit instead of multiplying the amount keeps the check itself from
        // overflowing.
        if (amount > kMaxSeconds / scale) return std::nullopt;
        total += amount * scale;
        if (total > kMaxSeconds) return std::nullopt;
    }
    if (total <= 0) return std::nullopt;
    return total;
}

std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
    // from_chars accepts a minus but not a plus, so the plus is removed first. onsetIn relies on
    // both signs for weekday counts.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "2x" gives none, as does a number too large for 64 bits.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::string> systemZoneForWindowsName(std::string_view windowsName) {
    if (windowsName.empty() || windowsName.size() > 200) return std::nullopt;
    std::vector<UChar> name;
    for (char c : windowsName) {
        if (static_cast<unsigned char>(c) > 127) return std::nullopt;
        name.push_back(static_cast<UChar>(c));
    }
    UChar id[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucal_getTimeZoneIDForWindowsID(name.data(), static_cast<int32_t>(name.size()), nullptr, id, 128, &status);
    // ICU reports an unknown name as length 0 without an error, so the length has to be checked as
    // well as the status.
    if (U_FAILURE(status) || length <= 0 || length >= 128) return std::nullopt;
    std::string out;
    for (int32_t i = 0; i < length; ++i) out.push_back(static_cast<char>(id[i]));
    return out;
}

std::optional<Instant> resolveLocalTime(const LocalTime& time, const std::optional<std::string>& tzid,
                                        const ZoneRules& rules, const std::string& localZone) {
    // A system zone is preferred to rules in the text that carry the same name. Once a zone is
    // found its result is final, even if empty; only a name that no source can resolve falls
    // through to the local zone.
    if (tzid) {
        if (GTimeZone* zone = systemZone(*tzid)) return inNamedZone(time, zone);
        if (auto mapped = systemZoneForWindowsName(*tzid)) {
            if (GTimeZone* zone = systemZone(*mapped)) return inNamedZone(time, zone);
        }
        if (auto found = rules.find(*tzid); found != rules.end()) {
            if (auto instant = inRules(time, found->second)) return instant;
        }
    }
    return inNamedZone(time, localZoneNamed(localZone));
}

std::optional<Instant> utcTime(const LocalTime& time) {
    // Checked here because a caller can pass fields that did not come from parseLocal, and the
    // arithmetic below would accept a month of 13 or worse.
    if (!validDate(time)) return std::nullopt;
    return Instant::fromUnixMicroseconds(wallSeconds(time) * 1'000'000);
}

LocalTime localDate(Instant when, const std::string& localZone) {
    GTimeZone* zone = localZoneNamed(localZone);
    GDateTime* utc = g_date_time_new_from_unix_utc(when.unixMicroseconds() / 1'000'000);
    // The converted time holds its own reference to the zone, so all three objects are released
    // separately. If GLib cannot represent the moment, t keeps its default values.
    GDateTime* local = utc ? g_date_time_to_timezone(utc, zone) : nullptr;
    LocalTime t;
    if (local) {
        t = {g_date_time_get_year(local), g_date_time_get_month(local), g_date_time_get_day_of_month(local),
             g_date_time_get_hour(local), g_date_time_get_minute(local), g_date_time_get_second(local)};
        g_date_time_unref(local);
    }
    if (utc) g_date_time_unref(utc);
    g_time_zone_unref(zone);
    return t;
}

std::optional<Instant> parseDateValue(const Property& property, const ZoneRules& rules, const std::string& localZone) {
    const std::string_view value = trimBlanks(property.value);
    if (value.size() == 8) {
        auto date = parseLocal(value);
        if (!date) return std::nullopt;
        // A bare date means the start of that day in the local zone; a TZID on it is not
        // consulted.
        return inNamedZone(*date, localZoneNamed(localZone));
    }
    if (!value.empty() && value.back() == 'Z') {
        auto time = parseLocal(value.substr(0, value.size() - 1));
        // The length check is needed because parseLocal also accepts eight digits, and a date
        // followed by 'Z' would otherwise pass as a time.
        if (!time || value.size() != 16) return std::nullopt;
        return utcTime(*time);
    }
    auto time = parseLocal(value);
    if (!time || value.size() != 15) return std::nullopt;
    std::optional<std::string> tzid;
    if (auto found = property.parameters.find("TZID"); found != property.parameters.end()) tzid = found->second;
    return resolveLocalTime(*time, tzid, rules, localZone);
}

std::string utcStamp(Instant when) {
    GDateTime* utc = g_date_time_new_from_unix_utc(when.unixMicroseconds() / 1'000'000);
    // GLib returns null for a moment outside the years 1 to 9999, and the fixed stamp keeps the
    // result well formed.
    if (!utc) return "19700101T000000Z";
    gchar* text = g_date_time_format(utc, "%Y%m%dT%H%M%SZ");
    std::string out(text ? text : "");
    g_free(text);
    g_date_time_unref(utc);
    return out;
}

}  // namespace nalvo::calendar::ical
