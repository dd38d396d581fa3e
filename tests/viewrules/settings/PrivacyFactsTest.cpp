/*
 * Checks the texts that tell a user which hosts the program contacts, when it does so and where
 * data is kept. privacyHosts() combines the configured addresses with three picture preferences
 * into rows of a fixed order, and the tests pick rows by position, so that order is part of what
 * they check. The storage lines and the check commands are independent of it.
 */
#include "viewrules/settings/PrivacyFacts.h"

#include <gtest/gtest.h>

namespace nalvo::ui {
namespace {

// The fields are filled by position: mail, sign-in, token, user info, update feed, Gravatar.
// Swapping two would put a host into the wrong row.
ConnectionAddresses googleAddresses() {
    return {"https://gmail.googleapis.com/gmail/v1/users/me", "https://accounts.google.com/o/oauth2/v2/auth",
            "https://oauth2.googleapis.com/token", "https://www.googleapis.com/oauth2/v3/userinfo",
            "https://updates.example.org/nalvo/feed.json", "https://www.gravatar.com"};
}

TEST(PrivacyFacts, SevenRowsNameTheHostsTheClientsUse) {
    const auto rows = privacyHosts(googleAddresses(), true, false, false);
    // The size has to hold before the rows are read by index below.
    ASSERT_EQ(rows.size(), 7u);
    // Only the host of an address is shown. The sign-in and token addresses share the second row,
    // and the rows for message images and senders' websites have a fixed text, as their hosts are
    // not known beforehand.
    const std::vector<std::string> hosts = {"gmail.googleapis.com",
                                            "accounts.google.com, oauth2.googleapis.com",
                                            "www.googleapis.com",
                                            "updates.example.org",
                                            "Image hosts in messages",
                                            "www.gravatar.com",
                                            "Senders' websites"};
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].host, hosts[i]);
    EXPECT_EQ(rows[5].when, "Only with \"Use Gravatar pictures\"");
    EXPECT_EQ(rows[6].when, "Only with \"Use website icons\"");
    // A stand-in on this computer shows with its port.
    auto local = googleAddresses();
    local.gmailBaseURL = "http://127.0.0.1:8123/gmail/v1/users/me";
    EXPECT_EQ(privacyHosts(local, true, false, false)[0].host, "127.0.0.1:8123");
}

// A picture row is on only when pictures in general and its own preference are both on. The last
// case has both preferences set but pictures off, so both rows are off.
TEST(PrivacyFacts, PictureRowsFollowThePicturePreferences) {
    struct Case {
        bool pictures, gravatar, siteIcons;
        bool gravatarRow, siteRow;
    };
    const Case cases[] = {
        {true, false, false, false, false}, {true, true, false, true, false}, {true, false, true, false, true},
        {true, true, true, true, true},     {false, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pictures << c.gravatar << c.siteIcons);
        const auto rows = privacyHosts(googleAddresses(), c.pictures, c.gravatar, c.siteIcons);
        // The first five rows do not depend on the picture preferences.
        for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(rows[i].isOn) << i;
        EXPECT_EQ(rows[5].isOn, c.gravatarRow);
        EXPECT_EQ(rows[6].isOn, c.siteRow);
    }
}

TEST(PrivacyFacts, ABuildWithoutAFeedDoesNotClaimToAskOne) {
    auto addresses = googleAddresses();
    addresses.updateFeedURL.clear();
    // The row is copied out of a temporary list; a reference to it would dangle after this
    // statement. Without a feed the row keeps its place and is only switched off, so the rows
    // after it do not move.
    const auto row = privacyHosts(addresses, true, false, false)[3];
    EXPECT_FALSE(row.isOn);
    EXPECT_EQ(row.host, "No update server in this build");
    EXPECT_EQ(row.when, "Never");
}

// The home folder at the start of the path is shortened to "~".
TEST(PrivacyFacts, StorageNamesTheRealDataFolderAndTheKeyring) {
    const auto lines = privacyStorageLines("/home/ann/.local/share/Nalvo", "/home/ann");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Messages, labels and attachments you open: a database in ~/.local/share/Nalvo.");
    EXPECT_EQ(lines[2], "Sign-in tokens: in the system keyring.");
    // Both commands come as one text with a line break between them.
    EXPECT_EQ(privacyChecks().commands, "apt-cache policy nalvo\ndpkg --verify nalvo");
}

}  // namespace
}  // namespace nalvo::ui
