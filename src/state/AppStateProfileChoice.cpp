// Choosing the active profile by its name, from outside the window (the command
// line of a second launch, the application action).

#include "state/AppState.h"

#include "model/TextUtilities.h"

namespace nalvo::state {

bool AppState::selectProfileNamed(std::string_view name) {
    if (model::equalsIgnoringCase(name, "none") || model::equalsIgnoringCase(name, "all")) {
        setActiveProfileID(std::nullopt);
        return true;
    }
    for (const auto& profile : preferences_.profiles.get()) {
        if (model::equalsIgnoringCase(profile.name, name)) {
            setActiveProfileID(profile.id);
            return true;
        }
    }
    return false;
}

}  // namespace nalvo::state
