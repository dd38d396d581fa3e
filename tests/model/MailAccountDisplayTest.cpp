/*
 * Checks which name a MailAccount gives for itself and for the sender of a message. The longer
 * tests change one account step by step, so later expectations depend on fields set earlier in the
 * same test. The sender checks combine two choices: whether the message is the account's own, and
 * which of the names or addresses at hand comes first.
 */
#include <gtest/gtest.h>

#include "model/MailAccount.h"
#include "model/MailMessage.h"

namespace nalvo::model {
namespace {

TEST(MailAccountDisplayTest, ShortName) {
    struct Case {
        const char* name;
        std::optional<std::string> customName;
        std::string email;
        std::string expected;
    };
    // A custom name wins unless it is empty; white space alone still counts. Otherwise the text
    // before the at sign is used, or the text after it when nothing precedes it, and "@@", which
    // has neither, comes back whole.
    const Case cases[] = {
        {"custom name", "Work", "ada@example.com", "Work"},
        {"custom name kept untrimmed", "  ", "ada@example.com", "  "},
        {"empty custom name", "", "ada@example.com", "ada"},
        {"no custom name", std::nullopt, "ada@example.com", "ada"},
        {"leading at", std::nullopt, "@example.com", "example.com"},
        {"only at signs", std::nullopt, "@@", "@@"},
        {"empty email", std::nullopt, "", ""},
        {"no at", std::nullopt, "ada", "ada"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailAccount account;
        account.customName = c.customName;
        account.email = c.email;
        EXPECT_EQ(account.shortName(), c.expected);
    }
}

TEST(MailAccountDisplayTest, SendingDisplayNamePicksFirstNonBlankTrimmed) {
    MailAccount account;
    EXPECT_FALSE(account.sendingDisplayName());
    account.gmailDisplayName = " \n\t";
    account.displayName = "";
    // The names are filled from the lowest rank to the highest, so each later assignment must
    // change the result. Trimming has to cover the no-break space U+00A0 too.
    account.localSendingName = "\u00A0 Local Name \r\n";
    EXPECT_EQ(account.sendingDisplayName(), "Local Name");
    account.displayName = "  Profile ";
    EXPECT_EQ(account.sendingDisplayName(), "Profile");
    account.gmailDisplayName = "Gmail";
    EXPECT_EQ(account.sendingDisplayName(), "Gmail");
}

TEST(MailAccountDisplayTest, SenderNamesForMessages) {
    MailAccount account;
    account.email = "Ada@Example.com";
    MailMessage own;
    // Differs from the account's address only in case and must still count as the account's own.
    own.senderEmail = "ada@example.COM";
    own.senderName = "";
    MailMessage other;
    other.senderEmail = "bob@example.com";
    other.senderName = "Bob";

    // No sending name: the stored name, then the address.
    EXPECT_EQ(account.senderNameForMessage(own), "");
    EXPECT_EQ(account.senderNameOrEmailForMessage(own), "ada@example.COM");
    account.localSendingName = "Ada L";
    EXPECT_EQ(account.senderNameForMessage(own), "Ada L");
    EXPECT_EQ(account.senderNameOrEmailForMessage(own), "Ada L");
    EXPECT_EQ(account.senderNameForMessage(other), "Bob");
    // Having no stored name gives no value, unlike the empty name of own above.
    other.senderName.reset();
    EXPECT_FALSE(account.senderNameForMessage(other));
    EXPECT_EQ(account.senderNameOrEmailForMessage(other), "bob@example.com");
    // A From with neither a name nor an address still names the sender.
    MailMessage nobody;
    nobody.senderName = "";
    EXPECT_EQ(account.senderNameOrEmailForMessage(nobody), "(No sender)");
    EXPECT_EQ(nobody.senderNameOrEmail(), "(No sender)");
}

}  // namespace
}  // namespace nalvo::model
