#pragma once

#include <string>

#include "base/Instant.h"

namespace nalvo::state {

// "Snoozed until " + the wake time (medium date, short time) + " (" + how far it
// is from `now` in words, e.g. "tomorrow" or "in 3 hours" + ")". `localeID` as ICU
// takes it ("en_US"), `timeZoneID` an Olson id; pure.
std::string snoozedUntilText(Instant wakeAt, Instant now, const std::string& localeID, const std::string& timeZoneID);
// The same in the user's locale and time zone.
std::string snoozedUntilText(Instant wakeAt, Instant now);

}  // namespace nalvo::state
