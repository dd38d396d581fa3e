#pragma once

#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class DateFormat;
class Locale;
U_NAMESPACE_END

namespace nalvo::model {

// Which clock times are written with: the locale's own, or the one the desktop asks
// for. The choice travels in the locale as ICU's "hours" keyword ("h12", "h23"), so
// every formatter made from that locale follows the same rule.
enum class ClockFormat { locale, twelveHour, twentyFourHour };

// The desktop setting's text ("12h", "24h"); anything else leaves it to the locale.
ClockFormat clockFormatFromSetting(std::string_view setting);

// `localeID` with its "hours" keyword set for `format` (removed for `locale`).
std::string localeWithClockFormat(std::string_view localeID, ClockFormat format);

// ICU's date styles ignore the "hours" keyword (only skeletons with "j" follow it):
// when the locale carries one and the formatter's pattern writes hours on the other
// clock, the pattern is rebuilt from its fields with the locale's hour. Anything else
// (a formatter that is not pattern based, no keyword, no hours) is left alone.
void followLocaleClock(icu::DateFormat& formatter, const icu::Locale& locale);

// Whether the locale writes hours on the 12-hour clock, its "hours" keyword included.
bool usesTwelveHourClock(const icu::Locale& locale);

}  // namespace nalvo::model
