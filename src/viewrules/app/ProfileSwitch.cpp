/*
 * Separates the profile choice from the other command line arguments. Parsing insists only that
 * the name is not empty; whether it matches a profile is a second step, isKnownProfileChoice(),
 * with unknownProfileText() wording the refusal.
 */
#include "viewrules/app/ProfileSwitch.h"

#include "model/TextUtilities.h"

#include <algorithm>

namespace nalvo::app {

namespace {

std::string checkedName(std::string_view name) {
    if (name.empty()) throw CommandLineError("--profile needs the name of a profile, or none.");
    return std::string(name);
}

}  // namespace

ProfileSwitch parseProfileSwitch(const std::vector<std::string>& arguments) {
    ProfileSwitch result;
    constexpr std::string_view option = "--profile";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            // The "--" itself is dropped and the rest copied unread: "a -- --profile b" sets no
            // profile and keeps a, --profile and b.
            result.otherArguments.insert(result.otherArguments.end(), arguments.begin() + static_cast<long>(i) + 1,
                                         arguments.end());
            break;
        }
        if (argument == option) {
            // The empty name makes checkedName() throw, so the index below cannot run past the
            // end.
            if (i + 1 >= arguments.size()) checkedName("");
            // The next argument is the name even if it starts with dashes.
            result.profileName = checkedName(arguments[++i]);
        } else if (argument.starts_with(std::string(option) + "=")) {
            // The extra 1 skips the "="; "--profile=" leaves an empty name and throws.
            result.profileName = checkedName(std::string_view(argument).substr(option.size() + 1));
        } else {
            result.otherArguments.push_back(argument);
        }
    }
    return result;
}

bool isKnownProfileChoice(std::string_view name, const std::vector<std::string>& profileNames) {
    // Both words count even when there are no profiles.
    if (model::equalsIgnoringCase(name, "none") || model::equalsIgnoringCase(name, "all")) return true;
    return std::ranges::any_of(profileNames,
                               [&](const std::string& known) { return model::equalsIgnoringCase(known, name); });
}

std::string unknownProfileText(std::string_view name, const std::vector<std::string>& profileNames) {
    std::string text = "No profile is named \u201C" + std::string(name) + "\u201D.";
    if (profileNames.empty()) return text + " There are no profiles; use --profile none or all.";
    text += " Profiles:";
    for (std::size_t i = 0; i < profileNames.size(); ++i) text += (i == 0 ? " " : ", ") + profileNames[i];
    return text + " (or none, all).";
}

}  // namespace nalvo::app
