/*
 * Checks which send-as entry is picked for an account and how its display name and signature are
 * read. The first test compares the address that preferredSendAs chooses; the second reads the
 * chosen entry's texts, which are trimmed and come back as nullopt when nothing is left. List
 * order matters, since the first entry is the last resort.
 */
#include "gmail/SendAs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nalvo::gmail {
namespace {

// The primary flag comes second here but last in the DTO, so rows that only test the choice can
// leave out name and signature.
GmailSendAsDTO entry(std::string email, std::optional<bool> primary, std::optional<std::string> name = std::nullopt,
                     std::optional<std::string> signature = std::nullopt) {
    return GmailSendAsDTO{std::move(email), std::move(name), std::move(signature), primary};
}

TEST(SendAs, ChoosesTheEntryThatStandsForTheAccount) {
    struct ChoiceCase {
        const char* name;
        std::vector<GmailSendAsDTO> entries;
        std::optional<std::string> chosenEmail;
    };
    const ChoiceCase cases[] = {
        {"empty list", {}, std::nullopt},
        {"primary entry after another address", {entry("alias@example.com", std::nullopt), entry("me@example.com", true)},
         "me@example.com"},
        {"matching address before the primary", {entry("ME@Example.com", false), entry("other@example.com", true)},
         "ME@Example.com"},
        {"neither: the first entry", {entry("a@example.com", false), entry("b@example.com", std::nullopt)},
         "a@example.com"},
        {"no trimming in the address test", {entry("x@example.com", false), entry(" me@example.com", false)},
         "x@example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = preferredSendAs("me@example.com", c.entries);
        ASSERT_EQ(chosen.has_value(), c.chosenEmail.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->sendAsEmail, *c.chosenEmail);
        }
    }
    EXPECT_EQ(sendAsSignature("me@example.com", {}), std::nullopt);
    EXPECT_EQ(sendAsDisplayName("me@example.com", {}), std::nullopt);
}

TEST(SendAs, TrimsNameAndSignatureOfTheChosenEntry) {
    // The first entry is chosen although its address is not the account's.
    const std::vector<GmailSendAsDTO> unrelated = {entry("a@example.com", false, " Team A ", "<b>A</b>"),
                                                    entry("b@example.com", false, "B", "<b>B</b>")};
    EXPECT_EQ(sendAsDisplayName("me@example.com", unrelated), "Team A");
    EXPECT_EQ(sendAsSignature("me@example.com", unrelated), "<b>A</b>");

    // The chosen signature is only whitespace and ends in a no-break space, so trimming must cover
    // more than ASCII blanks.
    const std::vector<GmailSendAsDTO> blank = {entry("me@example.com", true, "", " \n\t\u00A0"),
                                                entry("b@example.com", false, "Other name", "<p>Other</p>")};
    EXPECT_EQ(sendAsDisplayName("me@example.com", blank), std::nullopt) << "another entry's name is not used";
    EXPECT_EQ(sendAsSignature("me@example.com", blank), std::nullopt);

    // Only the ends are trimmed: the line break inside the div stays.
    const std::vector<GmailSendAsDTO> padded = {entry("me@example.com", true, std::nullopt, "\n<div>Regards,\n Me</div>\n")};
    EXPECT_EQ(sendAsSignature("me@example.com", padded), "<div>Regards,\n Me</div>");
    EXPECT_EQ(sendAsDisplayName("me@example.com", padded), std::nullopt);
}

}  // namespace
}  // namespace nalvo::gmail
