/*
 * Checks the texts and small decisions around one message: its recipient line, the address menu,
 * the tracker badge, links in plain text and the sender's name. Each test feeds literal values to
 * free functions and compares what they return, so no state passes from one test to another. Much
 * of it concerns fallbacks, where a missing or empty name or header has to give way to an address
 * or to nothing at all.
 */
#include "viewrules/reading/MessageSectionRules.h"

#include <gtest/gtest.h>

#include <string>

using namespace nalvo::reading;
using nalvo::model::MailAddress;

namespace {

std::string addresses(int count) {
    std::string raw;
    for (int i = 1; i <= count; ++i) raw += (i > 1 ? ", " : "") + std::string("P") + std::to_string(i) + " <p" +
                                            std::to_string(i) + "@example.com>";
    return raw;
}

TEST(RecipientLine, SevenShowAllEightFoldUntilExpanded) {
    const auto seven = recipientLine(addresses(7), false);
    EXPECT_EQ(seven.shown.size(), 7u);
    // The chip title is an optional, so this asks that there is no chip at all, not that its text
    // is empty.
    EXPECT_FALSE(seven.moreChipTitle);

    // One recipient more than seven cuts the line to six, and the chip counts the rest: 8 - 6 = 2.
    // The tooltip gives the full number instead.
    const auto eight = recipientLine(addresses(8), false);
    ASSERT_EQ(eight.shown.size(), 6u);
    EXPECT_EQ(eight.shown[5].email, "p6@example.com");
    EXPECT_EQ(eight.moreChipTitle, "+2 more");
    EXPECT_EQ(eight.moreChipTooltip, "Show all 8 recipients");

    const auto expanded = recipientLine(addresses(8), true);
    EXPECT_EQ(expanded.shown.size(), 8u);
    EXPECT_FALSE(expanded.moreChipTitle);
    // An empty header gives no tokens, rather than one token with an empty address.
    EXPECT_TRUE(recipientLine("", false).shown.empty());
}

TEST(RecipientToken, NameOrAddress) {
    const MailAddress named{"Ann Lee", "ann@example.com"};
    const MailAddress bare{std::nullopt, "bob@example.com"};
    // An empty name has to behave like a missing one; otherwise the accessible label would begin
    // with a bare comma.
    const MailAddress emptyName{"", "cy@example.com"};
    EXPECT_EQ(recipientTokenLabel(named), "Ann Lee");
    EXPECT_EQ(recipientTokenTooltip(named), "Ann Lee <ann@example.com>");
    EXPECT_EQ(recipientTokenAccessibleLabel(named), "Ann Lee, ann@example.com");
    EXPECT_EQ(recipientTokenLabel(bare), "bob@example.com");
    EXPECT_EQ(recipientTokenTooltip(bare), "bob@example.com");
    EXPECT_EQ(recipientTokenAccessibleLabel(emptyName), "cy@example.com");
}

TEST(AddressMenu, ItemsAndCopiedTexts) {
    using C = AddressMenuCommand;
    // The arguments are name, address, To and Cc. One non-empty recipient header is enough for
    // "Copy All Recipients" to appear.
    const auto withRecipients = addressMenuItems(std::string("Ann"), "ann@example.com", std::string("x@example.com"), std::nullopt);
    EXPECT_EQ(withRecipients, (std::vector<AddressMenuItem>{{C::copyAddress, "Copy Address"},
                                                            {C::copyNameAndAddress, "Copy Name and Address"},
                                                            {C::copyAllRecipients, "Copy All Recipients"},
                                                            {C::newMessage, "New Message to Ann"},
                                                            {C::showMail, "Show Mail from Ann"}}));
    const auto bare = addressMenuItems(std::nullopt, "bob@example.com", std::string(""), std::nullopt);
    // The size is asserted first because the lines below index into the list; without the
    // recipients entry, New Message moves from index 3 to 2.
    ASSERT_EQ(bare.size(), 4u);  // empty To and no Cc: no "Copy All Recipients"
    EXPECT_EQ(bare[2].title, "New Message to bob@example.com");
    EXPECT_EQ(bare[3].title, "Show Mail from bob@example.com");

    EXPECT_EQ(nameAndAddressText(std::string("Ann Lee"), "ann@example.com"), "Ann Lee <ann@example.com>");
    EXPECT_EQ(nameAndAddressText(std::nullopt, "bob@example.com"), "bob@example.com");
    // A sender without a name is handed over with its address as the name.
    EXPECT_EQ(nameAndAddressText(std::string("bob@example.com"), "bob@example.com"), "bob@example.com");

    EXPECT_EQ(allRecipientsText(std::string("Ann Lee <ann@example.com>, bob@example.com"), std::string("cy@example.com")),
              "Ann Lee <ann@example.com>, bob@example.com, cy@example.com");
    // With To missing, the separator must go as well, so the text does not start with ", ".
    EXPECT_EQ(allRecipientsText(std::nullopt, std::string("cy@example.com")), "cy@example.com");
}

TEST(TrackerBadge, CountsAndSummarySortedIgnoringCase) {
    EXPECT_EQ(trackerBadgeText(1), "1 tracker blocked");
    EXPECT_EQ(trackerBadgeText(3), "3 trackers blocked");
    // Equal names merge into one row with their count, so three entries become two rows. A name
    // seen once is shown without a number.
    const auto summary = blockedTrackerSummary({"mailchimp", "HubSpot", "mailchimp"});
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(trackerSummaryRowText(summary[0]), "HubSpot");
    EXPECT_EQ(trackerSummaryRowText(summary[1]), "mailchimp (2)");
    EXPECT_TRUE(blockedTrackerSummary({}).empty());
}

}  // namespace

namespace {

TEST(PlainTextLinks, WebAndMailAddressesWithoutTrailingPunctuation) {
    const std::string text = "See https://example.com/a?b=1. Or www.example.org, mail ann@example.com!\nhttp:// alone";
    const auto links = detectLinks(text);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].url, "https://example.com/a?b=1");
    EXPECT_EQ(text.substr(links[0].begin, links[0].end - links[0].begin), "https://example.com/a?b=1");
    EXPECT_EQ(links[1].url, "http://www.example.org");
    EXPECT_EQ(links[2].url, "mailto:ann@example.com");
    EXPECT_EQ(text.substr(links[2].begin, links[2].end - links[2].begin), "ann@example.com");
    EXPECT_TRUE(detectLinks("no links here").empty());
}

}  // namespace

namespace {

TEST(SenderTexts, OwnMailTakesTheSendingNameOthersTheirNameOrAddress) {
    nalvo::model::MailAccount account;
    account.email = "me@example.com";
    account.gmailDisplayName = "Me Myself";
    struct Case {
        std::string senderEmail;
        std::optional<std::string> senderName;
        bool withAccount;
        std::string avatar, shown;
    };
    // The first row differs from the account's address only in case and still counts as own mail.
    // The last row has the own address but no account to compare with, so the name in the message
    // stands.
    const std::vector<Case> cases = {
        {"ME@example.com", "Old Name", true, "Me Myself", "Me Myself"},
        {"ann@example.org", "Ann", true, "Ann", "Ann"},
        {"ann@example.org", "", true, "ann@example.org", "ann@example.org"},
        {"ann@example.org", std::nullopt, false, "ann@example.org", "ann@example.org"},
        {"me@example.com", "Old Name", false, "Old Name", "Old Name"},
    };
    for (const auto& c : cases) {
        nalvo::model::MailMessage message;
        message.senderEmail = c.senderEmail;
        message.senderName = c.senderName;
        const auto owner = c.withAccount ? std::optional(account) : std::nullopt;
        EXPECT_EQ(senderAvatarText(message, owner), c.avatar) << c.senderEmail;
        EXPECT_EQ(senderShownName(message, owner), c.shown) << c.senderEmail;
    }
}

}  // namespace
