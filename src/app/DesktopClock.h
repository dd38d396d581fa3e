#pragma once

#include <functional>
#include <optional>
#include <string>

typedef struct _GSettings GSettings;

namespace nalvo::app {

// The desktop's clock setting ("12h" or "24h"): org.gnome.desktop.interface
// clock-format when that schema is installed; none without it.
std::optional<std::string> desktopClockSetting();

// Makes the desktop's clock the one every time in the program is written with, by
// carrying it in the default locale; without the setting the locale decides. Call
// before any time is formatted (the shared date formatters are made once).
void followDesktopClockFormat();

// Follows the desktop's clock setting while it lives: on each change the program's
// times take the new clock (followDesktopClockFormat), then `onChange` runs, so the
// times on show are written again. Nothing without the setting. Main thread.
class DesktopClockWatch {
public:
    explicit DesktopClockWatch(std::function<void()> onChange);
    ~DesktopClockWatch();
    DesktopClockWatch(const DesktopClockWatch&) = delete;
    DesktopClockWatch& operator=(const DesktopClockWatch&) = delete;

private:
    static void changed(GSettings* settings, const char* key, void* self);

    std::function<void()> onChange_;
    GSettings* settings_ = nullptr;
    unsigned long handler_ = 0;
};

}  // namespace nalvo::app
