/*
 * Converts a microsecond count since the Unix epoch to and from floating seconds, milliseconds and
 * ISO 8601 text. Calendar dates go through a day number: parsing turns a checked date into days
 * with daysFromCivil, and writing goes back with civilFromDays. Splitting into larger units uses
 * floorDiv, so the remainders stay non-negative for times before 1970 as well.
 */
#include "base/Instant.h"

#include <cmath>
#include <cstdio>

namespace nalvo {

namespace {

// Keep conversions well inside int64 microseconds (about +-292000 years) and inside
// the years four-digit ISO text can show.
constexpr double maxAbsSeconds = 2.0e11;

std::optional<Instant> fromSeconds(double seconds, std::int64_t offsetSeconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxAbsSeconds) {
        return std::nullopt;
    }
    // Whole and fractional parts separately so large values keep their microseconds.
    double whole = std::floor(seconds);
    // Rounding can give a full 1000000 here, and the sum below carries it into the next second.
    // For -1.25, whole is -2 and micros 750000, which add up to -1250000.
    auto micros = static_cast<std::int64_t>(std::llround((seconds - whole) * 1e6));
    auto total = (static_cast<std::int64_t>(whole) + offsetSeconds) * 1'000'000 + micros;
    return Instant::fromUnixMicroseconds(total);
}

// Days since 1970-01-01 for a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so a leap day falls at its end. 1970-01-01 becomes year 1969
    // with era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Shifting negative years by 399 makes the division round down, which keeps yoe in 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing by 365: day 0 has doe 135080, and (135080 - 92 + 3 -
    // 0) / 365 gives 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March here: 0 is March, while 10 and 11 are January and February of
    // the next calendar year.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// Integer division cuts toward zero, so -1 / 1000 gives 0 and is corrected to -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

bool isLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Takes digits only, refusing signs and blanks. The caller makes sure that pos + count lies within
// text.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, unsigned& out) {
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        out = out * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

}  // namespace

Instant Instant::now() {
    return Instant(std::chrono::time_point_cast<Duration>(Clock::now()));
}

std::optional<Instant> Instant::fromUnixSeconds(double seconds) {
    return fromSeconds(seconds, 0);
}

std::optional<Instant> Instant::fromReferenceDateSeconds(double seconds) {
    return fromSeconds(seconds, referenceDateUnixSeconds);
}

std::int64_t Instant::unixMilliseconds() const {
    return floorDiv(unixMicroseconds(), 1000);
}

double Instant::unixSeconds() const {
    std::int64_t micros = unixMicroseconds();
    std::int64_t whole = floorDiv(micros, 1'000'000);
    return static_cast<double>(whole) + static_cast<double>(micros - whole * 1'000'000) / 1e6;
}

double Instant::referenceDateSeconds() const {
    std::int64_t micros = unixMicroseconds() - referenceDateUnixSeconds * 1'000'000;
    std::int64_t whole = floorDiv(micros, 1'000'000);
    return static_cast<double>(whole) + static_cast<double>(micros - whole * 1'000'000) / 1e6;
}

std::string Instant::iso8601() const {
    // One millisecond before the epoch, millis -1 gives secs -1, fraction 999, days -1 and
    // secOfDay 86399, written as 1969-12-31T23:59:59.999Z.
    std::int64_t millis = unixMilliseconds();
    std::int64_t secs = floorDiv(millis, 1000);
    auto fraction = static_cast<int>(millis - secs * 1000);
    std::int64_t days = floorDiv(secs, 86400);
    auto secOfDay = static_cast<int>(secs - days * 86400);
    Civil c = civilFromDays(days);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<long long>(c.year), c.month, c.day, secOfDay / 3600,
                  (secOfDay / 60) % 60, secOfDay % 60, fraction);
    return buffer;
}

std::optional<Instant> Instant::parseISO8601(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS.fffZ
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
        return std::nullopt;
    }
    unsigned year, month, day, hour, minute, second, millis;
    if (!readDigits(text, 0, 4, year) || !readDigits(text, 5, 2, month) ||
        !readDigits(text, 8, 2, day) || !readDigits(text, 11, 2, hour) ||
        !readDigits(text, 14, 2, minute) || !readDigits(text, 17, 2, second) ||
        !readDigits(text, 20, 3, millis)) {
        return std::nullopt;
    }
    // The month is tested before daysInMonth uses it as an index. 1900-02-29 is refused and
    // 2000-02-29 accepted; a leap second written as 60 is refused.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::int64_t days = daysFromCivil(year, month, day);
    std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
    return fromUnixMilliseconds(secs * 1000 + millis);
}

}  // namespace nalvo
