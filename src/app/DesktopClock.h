#pragma once

#include <optional>
#include <string>

namespace nalvo::app {

// The desktop's clock setting ("12h" or "24h"): org.gnome.desktop.interface
// clock-format when that schema is installed; none without it.
std::optional<std::string> desktopClockSetting();

// Makes the desktop's clock the one every time in the program is written with, by
// carrying it in the default locale; without the setting the locale decides. Call
// before any time is formatted (the shared date formatters are made once).
void followDesktopClockFormat();

}  // namespace nalvo::app
