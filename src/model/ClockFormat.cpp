/*
 * Carries a 12-hour or 24-hour choice inside an ICU locale ID and applies it to date formatters.
 * The setting becomes a ClockFormat, localeWithClockFormat writes that as a locale keyword, and
 * followLocaleClock reads the keyword back and rebuilds a pattern whose hour field disagrees. When
 * an ICU call fails there, the formatter keeps its pattern.
 */
#include "model/ClockFormat.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <memory>
#include <optional>

namespace nalvo::model {

namespace {

constexpr const char* kHoursKeyword = "hours";

// Whether the pattern's hour fields, outside quoted text, use the 24-hour clock; none
// without an hour field.
std::optional<bool> patternUses24Hours(const icu::UnicodeString& pattern) {
    bool quoted = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        const char16_t c = pattern[i];
        // A doubled apostrophe flips the state twice and so leaves it as it was. In "'h' HH" the
        // quoted letter is skipped and the first real hour field decides.
        if (c == u'\'') quoted = !quoted;
        if (quoted) continue;
        if (c == u'H' || c == u'k') return true;
        if (c == u'h' || c == u'K') return false;
    }
    return std::nullopt;
}

}  // namespace

ClockFormat clockFormatFromSetting(std::string_view setting) {
    if (setting == "24h") return ClockFormat::twentyFourHour;
    if (setting == "12h") return ClockFormat::twelveHour;
    // Any other text lands here, including an empty one and "24H".
    return ClockFormat::locale;
}

std::string localeWithClockFormat(std::string_view localeID, ClockFormat format) {
    icu::Locale locale = icu::Locale::createCanonical(std::string(localeID).c_str());
    UErrorCode status = U_ZERO_ERROR;
    const char* value = format == ClockFormat::twentyFourHour ? "h23"
                        : format == ClockFormat::twelveHour   ? "h12"
                                                              : nullptr;
    // A null value removes the keyword, so the locale choice also clears an hour cycle already
    // present in the ID. "en_US" with the 24-hour choice becomes "en_US@hours=h23".
    locale.setKeywordValue(kHoursKeyword, value, status);
    return locale.getName();
}

void followLocaleClock(icu::DateFormat& formatter, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    char hours[8] = {};
    const int32_t length = locale.getKeywordValue(kHoursKeyword, hours, sizeof hours, status);
    if (U_FAILURE(status) || length <= 0) return;
    const bool wants24 = std::string_view(hours) == "h23" || std::string_view(hours) == "h24";
    // The pattern can be read and replaced through SimpleDateFormat; a formatter of another type
    // is left alone.
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(&formatter);
    if (!simple) return;
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    const auto uses24 = patternUses24Hours(pattern);
    // Without an hour field there is nothing to change. When the clock already agrees, returning
    // keeps the exact pattern, which a rebuild could alter.
    if (!uses24 || *uses24 == wants24) return;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return;
    // The pattern's fields with its hour and day period given back as "j": the
    // locale's hour on the clock its keyword names.
    const icu::UnicodeString skeleton = generator->getSkeleton(pattern, status);
    if (U_FAILURE(status)) return;
    icu::UnicodeString wanted;
    bool hourAdded = false;
    for (int32_t i = 0; i < skeleton.length(); ++i) {
        const char16_t c = skeleton[i];
        if (c == u'h' || c == u'H' || c == u'k' || c == u'K') {
            // A run of hour letters becomes a single "j", and day periods are dropped because the
            // generator adds one where the clock needs it: "HHmm" turns into "jmm".
            if (!hourAdded) wanted += u'j';
            hourAdded = true;
        } else if (c != u'a' && c != u'b' && c != u'B') {
            wanted += c;
        }
    }
    const icu::UnicodeString rebuilt = generator->getBestPattern(wanted, status);
    if (U_FAILURE(status) || rebuilt.isEmpty()) return;
    simple->applyPattern(rebuilt);
}

bool usesTwelveHourClock(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return false;
    const icu::UnicodeString pattern = generator->getBestPattern(u"j", status);
    if (U_FAILURE(status)) return false;
    // A pattern without an hour field gives an empty optional, which is not equal to false, so
    // just a 12-hour field makes this true.
    return patternUses24Hours(pattern) == false;
}

}  // namespace nalvo::model
