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

}  // namespace nalvo::app
