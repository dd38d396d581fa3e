#include "viewrules/app/ProfileSwitch.h"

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
            result.otherArguments.insert(result.otherArguments.end(), arguments.begin() + static_cast<long>(i) + 1,
                                         arguments.end());
            break;
        }
        if (argument == option) {
            if (i + 1 >= arguments.size()) checkedName("");
            result.profileName = checkedName(arguments[++i]);
        } else if (argument.starts_with(std::string(option) + "=")) {
            result.profileName = checkedName(std::string_view(argument).substr(option.size() + 1));
        } else {
            result.otherArguments.push_back(argument);
        }
    }
    return result;
}

}  // namespace nalvo::app
