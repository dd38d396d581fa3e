#pragma once

#include "base/UUID.h"

#include <optional>
#include <string>
#include <string_view>

namespace nalvo::app {

// The kinds of window Nalvo opens.
enum class WindowRole { main, compose, messageSource, about };

// What fixes a window's look: its scene identifier, title and default size.
struct WindowScene {
    std::string_view identifier;  // "main", "compose", "messageSource", "about"
    std::string_view title;       // empty: the window sets its own
    int defaultWidth = 0;         // 0: sized by its content
    int defaultHeight = 0;
    bool resizable = true;
};

const WindowScene& windowScene(WindowRole role);

// A window's registry key: its role and, for the windows that present a value
// (compose: the draft, message source: the message), that UUID. One window per key.
struct WindowKey {
    WindowRole role = WindowRole::main;
    std::optional<UUID> id;

    // The scene identifier, then "-" and the UUID text when there is one, so
    // every identifier begins with its scene's ("compose-3F2A…").
    std::string identifier() const;

    friend bool operator==(const WindowKey&, const WindowKey&) = default;
    friend auto operator<=>(const WindowKey& a, const WindowKey& b) { return a.identifier() <=> b.identifier(); }
};

// Whether a window identifier belongs to the scene (main windows by "main",
// compose windows by "compose").
bool identifierHasScene(std::string_view identifier, WindowRole role);

}  // namespace nalvo::app
