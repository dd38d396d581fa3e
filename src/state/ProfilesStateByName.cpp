// Choosing the active profile from outside the window (the command line of a
// second launch, the application action). It acts as a focus mode would: a named
// choice remembers the one from before, "none" brings that one back.

#include "state/AppState.h"

#include "model/TextUtilities.h"

namespace nalvo::state {

namespace {

constexpr std::string_view kActiveKey = "nalvo.activeProfile";
constexpr std::string_view kPreviousKey = "nalvo.focusPreviousProfile";
constexpr std::string_view kAllAccounts = "all";

}  // namespace

bool ProfilesState::selectProfileNamed(std::string_view name) {
    std::optional<std::string> chosen;  // a profile's id text, or "all"
    if (model::equalsIgnoringCase(name, "all")) {
        chosen = std::string(kAllAccounts);
    } else if (!model::equalsIgnoringCase(name, "none")) {
        for (const auto& profile : owner_.preferences().profiles.get())
            if (model::equalsIgnoringCase(profile.name, name)) chosen = profile.id.text();
        if (!chosen) return false;
    }

    const auto stored = [&](std::string_view key) { return owner_.preferencesFile_->readString(key).value; };
    std::string target;
    if (chosen) {
        // The choice from before the first switch survives later ones.
        if (!stored(kPreviousKey))
            owner_.writePreference(kPreviousKey, stored(kActiveKey).value_or(std::string(kAllAccounts)));
        target = *chosen;
    } else {
        auto previous = stored(kPreviousKey);
        if (!previous) return true;  // nothing was switched: nothing to bring back
        owner_.removePreference(kPreviousKey);
        target = *previous;
    }
    if (target == kAllAccounts) owner_.removePreference(kActiveKey);
    else owner_.writePreference(kActiveKey, target);
    restoreActiveProfile();
    return true;
}

}  // namespace nalvo::state
