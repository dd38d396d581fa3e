#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nalvo::app {

// Where an address the desktop hands to Nalvo goes.
enum class OpenedURLRoute {
    mailto,    // a mail link: compose
    deepLink,  // Nalvo's own "nalvo:" link
    ignored,   // any other scheme, or no scheme at all; sign-in answers come over loopback
};

// The scheme of `url`, lower-cased; none when the text has no valid scheme
// (RFC 3986: a letter, then letters, digits, "+", "-" or ".", then ":").
std::optional<std::string> urlScheme(std::string_view url);

OpenedURLRoute routeOpenedURL(std::string_view url);

}  // namespace nalvo::app
