#pragma once

#include <optional>
#include <string>

namespace nalvo::app {

// "Version " + short + " (" + build + ")", with an em dash for a missing or empty part.
std::string aboutVersionLine(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build);

// This build's version line (the project version and the build id of the configuration).
std::string currentVersionLine();

inline constexpr const char* kMakerCredit = "Made by Orvendalim";
inline constexpr const char* kMakerWebsite = "https://orvendalim.com/nalvo";

}  // namespace nalvo::app
