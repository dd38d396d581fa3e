/*
 * Routes an opened address by its scheme alone; what follows the first colon is not examined.
 * urlScheme() lowers the letters, so routeOpenedURL() can compare exactly and "MAILTO:a" still
 * goes to mailto.
 */
#include "viewrules/app/OpenedURL.h"

#include <glib.h>

namespace nalvo::app {

std::optional<std::string> urlScheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        // Digits and signs are refused in first place, so "1a:" has no scheme.
        const bool valid = g_ascii_isalpha(c) || (i > 0 && (g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!valid) return std::nullopt;
        scheme.push_back(g_ascii_tolower(c));
    }
    return scheme;
}

OpenedURLRoute routeOpenedURL(std::string_view url) {
    const auto scheme = urlScheme(url);
    if (scheme == "mailto") return OpenedURLRoute::mailto;
    if (scheme == "nalvo") return OpenedURLRoute::deepLink;
    return OpenedURLRoute::ignored;
}

}  // namespace nalvo::app
