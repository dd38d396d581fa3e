#pragma once

#include "base/Instant.h"
#include "state/SnoozePresets.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::pickers {

// The short wake-up text beside a preset and on snoozed rows: the time today,
// "Tomorrow " and the time, the weekday and the time within a week, else the date
// and time. `timeZone` as for snoozePresets (empty: the local zone); the time is the
// locale's (ICU's id; empty: the default locale), on its clock.
std::string snoozeDateLabel(Instant wakeAt, Instant now, std::string_view timeZone = {}, std::string_view localeID = {});

// A snooze menu's entries: each preset's title, two spaces and its wake-up text.
struct SnoozeMenuEntry {
    std::string title;
    Instant wakeAt;
    friend bool operator==(const SnoozeMenuEntry&, const SnoozeMenuEntry&) = default;
};
std::vector<SnoozeMenuEntry> snoozeMenuEntries(Instant now, std::string_view timeZone = {},
                                               std::string_view localeID = {});
inline constexpr std::string_view kPickDateAndTime = "Pick Date and Time…";

// The snooze sheet's title for that many messages.
std::string snoozeSheetTitle(std::size_t targetCount);
// Where the sheet's date and time start: the same clock time tomorrow.
Instant customSnoozeStart(Instant now, std::string_view timeZone = {});

// The sheet's hour field on the locale's clock (ICU's id; empty: the default locale):
// the hour as written for `hour` (0 to 23) and, on a 12-hour clock, its day period.
struct SnoozeHourField {
    std::string text;
    std::string dayPeriod;  // empty on a 24-hour clock
    friend bool operator==(const SnoozeHourField&, const SnoozeHourField&) = default;
};
SnoozeHourField snoozeHourField(int hour, std::string_view localeID = {});
// The hour (0 to 23) typed into that field: on a 12-hour clock an hour of 1 to 12 in the
// half of the day `current` is in; none when the text is no hour of the clock.
std::optional<int> snoozeHourFromText(std::string_view text, int current, std::string_view localeID = {});
// The minute field: two digits ("02").
std::string snoozeMinuteField(int minute);

}  // namespace nalvo::pickers
