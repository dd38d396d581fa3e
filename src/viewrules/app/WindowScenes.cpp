/*
 * Maps each window role to fixed scene data and builds window identifiers that start with the
 * scene's, so the role can be tested from the text.
 */
#include "viewrules/app/WindowScenes.h"

namespace nalvo::app {

const WindowScene& windowScene(WindowRole role) {
    // Statics, so the returned references stay valid after the call.
    static const WindowScene main{"main", "Nalvo", 960, 640, true};
    static const WindowScene compose{"compose", "Compose", 720, 800, true};
    static const WindowScene messageSource{"messageSource", "Original Message", 820, 680, true};
    static const WindowScene about{"about", "About Nalvo", 0, 0, false};
    switch (role) {
        case WindowRole::main: return main;
        case WindowRole::compose: return compose;
        case WindowRole::messageSource: return messageSource;
        case WindowRole::about: return about;
    }
    return main;
}

std::string WindowKey::identifier() const {
    std::string text(windowScene(role).identifier);
    if (id) text += "-" + id->text();
    return text;
}

bool identifierHasScene(std::string_view identifier, WindowRole role) {
    // Works because no scene identifier begins with another one's; keep that when adding a scene.
    return identifier.starts_with(windowScene(role).identifier);
}

}  // namespace nalvo::app
