#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/Instant.h"

namespace nalvo::state {

struct SnoozePreset {
    std::string title;
    Instant moment;

    friend bool operator==(const SnoozePreset&, const SnoozePreset&) = default;
};

// The ready-made wake-up times offered when snoozing, earliest first, at most
// five, in the given time zone (an identifier GLib understands, e.g.
// "Europe/Berlin"; empty means the local zone). Pure.
std::vector<SnoozePreset> snoozePresets(Instant now, std::string_view timeZoneIdentifier);

}  // namespace nalvo::state
