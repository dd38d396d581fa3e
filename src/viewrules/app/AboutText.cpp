/*
 * Builds the version line, with a dash for each part that is absent or empty: "1.2" without a
 * build gives "Version 1.2 (—)".
 */
#include "viewrules/app/AboutText.h"

#include "viewrules/app/BuildInfo.h"

namespace nalvo::app {

std::string aboutVersionLine(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build) {
    const auto part = [](const std::optional<std::string>& text) {
        return text && !text->empty() ? *text : std::string("\u2014");
    };
    return "Version " + part(shortVersion) + " (" + part(build) + ")";
}

std::string currentVersionLine() { return aboutVersionLine(std::string(kVersion), std::string(kBuild)); }

}  // namespace nalvo::app
