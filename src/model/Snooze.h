#pragma once

#include <string>

#include "base/Instant.h"
#include "base/UUID.h"

namespace nalvo::model {

// One snoozed conversation. Stored with millisecond precision, so a snooze read
// back can differ from the one written below the millisecond.
struct Snooze {
    UUID accountID;
    std::string gmailThreadId;
    Instant wakeAt;

    friend bool operator==(const Snooze&, const Snooze&) = default;
};

}  // namespace nalvo::model
