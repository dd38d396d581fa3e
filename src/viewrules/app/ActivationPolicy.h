#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace nalvo::app {

// Whether the launcher icon is hidden, from the raw stored values of
// "nalvo.showsMenuBarIcon" and "nalvo.hidesDockIcon" (none: not stored). The icon
// is hidden only while the tray icon is available: a stored false for the tray
// wins; otherwise a stored true for hiding hides. A full-screen window always
// keeps the launcher icon.
bool hidesLauncherIcon(const std::optional<nlohmann::json>& showsTrayIcon,
                       const std::optional<nlohmann::json>& hidesLauncher, bool anyWindowFullScreen = false);

// On this desktop hiding the launcher icon means: no main window at start while
// a tray host shows our icon. Without a tray host the window always shows, so
// the user can reach Nalvo.
bool showsMainWindowAtStart(bool hidesLauncher, bool trayHostAvailable);

}  // namespace nalvo::app
