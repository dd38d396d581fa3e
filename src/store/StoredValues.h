#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Instant.h"

namespace nalvo::store {

// Stored date text: "2025-03-01T14:05:09.123Z" (UTC, milliseconds). Fixed width, so
// the SQL orders and compares these texts as text.
std::string storedDateText(const Instant& date);

// Reads stored date text back: the millisecond form first, then the same form
// without a fraction ("2025-03-01T14:05:09Z"); anything else is no value.
std::optional<Instant> parseStoredDate(const std::optional<std::string>& text);
std::optional<Instant> parseStoredDate(std::string_view text);

// The snooze wake-up form "2025-03-01 14:05:09.123" (UTC, milliseconds).
std::string snoozeTimeText(const Instant& date);
std::optional<Instant> parseSnoozeTime(std::string_view text);

}  // namespace nalvo::store
