#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::app {

// The application action, on the running instance, that makes a profile active;
// its parameter is the profile's name ("none" or "all": All Accounts).
inline constexpr std::string_view kSetProfileActionName = "set-profile";
// A disabled action of the running instance whose state lists its profiles' names
// (type "as"), so that a second launch can tell an unknown name before it asks.
inline constexpr std::string_view kProfileNamesActionName = "profile-names";

// A command line whose profile switch cannot be read.
class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProfileSwitch {
    std::optional<std::string> profileName;  // the last "--profile" given
    std::vector<std::string> otherArguments;  // everything else, in order
    friend bool operator==(const ProfileSwitch&, const ProfileSwitch&) = default;
};

// Reads "--profile NAME" and "--profile=NAME" from the arguments after the program
// name; "--" ends the options. Throws CommandLineError for a switch without a
// name.
ProfileSwitch parseProfileSwitch(const std::vector<std::string>& arguments);

// Whether `name` chooses something: "none", "all" or one of `profileNames`, compared
// ignoring case.
bool isKnownProfileChoice(std::string_view name, const std::vector<std::string>& profileNames);
// What the command line says for a name that chooses nothing.
std::string unknownProfileText(std::string_view name, const std::vector<std::string>& profileNames);

}  // namespace nalvo::app
