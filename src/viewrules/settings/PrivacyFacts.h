#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::ui {

// The addresses the program's clients really use, as configured.
struct ConnectionAddresses {
    std::string gmailBaseURL;
    std::string authorizationURL;
    std::string tokenURL;
    std::string userInfoURL;
    std::string updateFeedURL;  // empty: this build checks no feed
    std::string gravatarBaseURL;
};

// One row of "What Nalvo connects to".
struct PrivacyHost {
    std::string host;
    std::string purpose;
    std::string when;
    bool isOn = false;

    friend bool operator==(const PrivacyHost&, const PrivacyHost&) = default;
};

// The host (and port, when one is named) of an address; the text itself when it has
// no "scheme://".
std::string hostOfAddress(std::string_view url);

// The seven rows in order. The picture rows are in use only while sender pictures
// and their own setting are on; the update row only when a feed is configured.
std::vector<PrivacyHost> privacyHosts(const ConnectionAddresses& addresses, bool showSenderPictures,
                                      bool gravatarPictures, bool domainIconPictures);

// "What stays on this computer", with the data folder as the user sees it.
std::vector<std::string> privacyStorageLines(const std::filesystem::path& dataFolder, const std::filesystem::path& home);

// "Check it yourself": the two lines and the command block (two lines).
struct PrivacyChecks {
    std::string monitorLine;
    std::string packageLine;
    std::string commands;
};
PrivacyChecks privacyChecks();

// Google's page where the user withdraws the program's access.
inline constexpr std::string_view googleAccountPermissionsURL = "https://myaccount.google.com/permissions";

}  // namespace nalvo::ui
