/*
 * Builds the privacy texts shown to the user. Host names, the folder and the on flags are worked
 * out from the arguments. The other wording is fixed here and nothing in this code ties it to what
 * the program does, so a change in behaviour has to be carried over by hand.
 */
#include "viewrules/settings/PrivacyFacts.h"

#include "viewrules/settings/SettingsChoices.h"

namespace nalvo::ui {

std::string hostOfAddress(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    return std::string(rest);
}

std::vector<PrivacyHost> privacyHosts(const ConnectionAddresses& addresses, bool showSenderPictures,
                                      bool gravatarPictures, bool domainIconPictures) {
    // Decides three cells of the update row together: its host, how often it is asked and whether
    // it is on.
    const bool hasFeed = !addresses.updateFeedURL.empty();
    return {
        {hostOfAddress(addresses.gmailBaseURL), "Your mail, labels and drafts.", "Always", true},
        {hostOfAddress(addresses.authorizationURL) + ", " + hostOfAddress(addresses.tokenURL),
         "Signing in and renewing access. Nalvo never sees your Google password.", "Sign-in, then about once an hour",
         true},
        {hostOfAddress(addresses.userInfoURL), "Your account's name and picture.", "Sign-in", true},
        // A build without a feed never asks: the row says so instead of naming a host.
        {hasFeed ? hostOfAddress(addresses.updateFeedURL) : "No update server in this build",
         "Nalvo's update server, run by Nalvo's developer. It holds the list of Nalvo versions and the downloads; "
         "Nalvo asks it whether a newer version exists. It sees your IP address and Nalvo's version, never your mail "
         "or address.",
         hasFeed ? "About once an hour" : "Never", hasFeed},
        {"Image hosts in messages",
         "Pictures in mail you open, as in any mail app. Known trackers are blocked when tracker blocking is on.",
         "When you open a message", true},
        {hostOfAddress(addresses.gravatarBaseURL), "Sender pictures. Receives a hash of each sender's address.",
         "Only with \"Use Gravatar pictures\"", showSenderPictures && gravatarPictures},
        {"Senders' websites", "Company icons as sender pictures. The website sees your IP address, not your address.",
         "Only with \"Use website icons\"", showSenderPictures && domainIconPictures},
    };
}

// Only the first line depends on the arguments. The 90 days are plain text, not read from a
// setting.
std::vector<std::string> privacyStorageLines(const std::filesystem::path& dataFolder, const std::filesystem::path& home) {
    return {
        "Messages, labels and attachments you open: a database in " + displayedFolderPath(dataFolder, home) + ".",
        "A message body is kept for 90 days after it was loaded, then loaded again from Gmail when needed.",
        "Sign-in tokens: in the system keyring.",
        "Removing an account in Settings > Accounts deletes its cache and tokens.",
    };
}

// The values are matched to the fields by position, and all are strings: a swapped pair would
// still compile. The commands are one string with a line break between them.
PrivacyChecks privacyChecks() {
    return {
        "Watch Nalvo's connections with a network monitor such as OpenSnitch or Wireshark. Anything not listed above "
        "is a bug worth reporting.",
        "Confirm Nalvo's files match its signed package:",
        "apt-cache policy nalvo\ndpkg --verify nalvo",
    };
}

}  // namespace nalvo::ui
