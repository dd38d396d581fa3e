/*
 * Decides whether the launcher icon and the main window show. A stored value that is not a JSON
 * boolean counts as not stored, so the text "true" hides nothing.
 */
#include "viewrules/app/ActivationPolicy.h"

namespace nalvo::app {

bool hidesLauncherIcon(const std::optional<nlohmann::json>& showsTrayIcon,
                       const std::optional<nlohmann::json>& hidesLauncher, bool anyWindowFullScreen) {
    if (anyWindowFullScreen) return false;
    if (showsTrayIcon && showsTrayIcon->is_boolean() && !showsTrayIcon->get<bool>()) return false;
    return hidesLauncher && hidesLauncher->is_boolean() && hidesLauncher->get<bool>();
}

bool showsMainWindowAtStart(bool hidesLauncher, bool trayHostAvailable) {
    return !(hidesLauncher && trayHostAvailable);
}

}  // namespace nalvo::app
