#include "viewrules/compose/MentionRecipients.h"
#include "viewrules/compose/RecipientContacts.h"

#include <gtest/gtest.h>

namespace nalvo::compose {
namespace {

people::PickedContactEmail picked(std::string name, std::string email) {
    return {"c-" + email, std::move(name), std::move(email), std::nullopt};
}

TEST(RecipientContacts, PickedAddressesAreAppendedOnce) {
    const struct {
        const char* name;
        std::string text;
        std::vector<people::PickedContactEmail> picked;
        std::optional<std::string> expected;
    } cases[] = {
        {"a repeat in other case is dropped", "Ann <ann@x.com>",
         {picked("Bo Berg", "bo@y.com"), picked("Bo B.", "BO@Y.COM")}, "Ann <ann@x.com>, Bo Berg <bo@y.com>"},
        {"already in the row keeps its entry", "Ann <Ann@X.com>", {picked("Annie", "ann@x.com")}, "Ann <Ann@X.com>"},
        {"a blank name gives the bare address", "", {picked(" \n\t ", "cy@z.com")}, "cy@z.com"},
        {"a name with a comma or quote is quoted", "", {picked("Berg, \"Bo\"", "bo@y.com")},
         "\"Berg, \\\"Bo\\\"\" <bo@y.com>"},
        {"control characters never reach the text", "",
         {picked("Eve\r\nBcc: all@corp.com", "eve@x.com\n")}, "\"EveBcc: all@corp.com\" <eve@x.com>"},
        {"nothing picked changes nothing", "Ann <ann@x.com>", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appendPickedContacts(c.text, c.picked), c.expected);
    }
}

TEST(MentionRecipients, AMentionAddsToToAndItsLastDeletionRemovesIt) {
    ComposeDraft draft;
    draft.to = "ann@x.com";
    draft.cc = "Cy <cy@z.com>";
    MentionRecipients mentions;

    // Someone in Cc: nothing added, nothing recorded, nothing removed later.
    EXPECT_FALSE(mentions.addMentionedRecipient(draft, {"Cy", "CY@z.com"}));
    EXPECT_TRUE(mentions.addedEmails().empty());
    // Someone in To already: the same.
    EXPECT_FALSE(mentions.addMentionedRecipient(draft, {std::nullopt, "Ann@X.com"}));

    EXPECT_TRUE(mentions.addMentionedRecipient(draft, {"Bo Berg", "Bo@y.com"}));
    EXPECT_EQ(draft.to, "ann@x.com, Bo Berg <Bo@y.com>");
    // The user typed the same address again in another case: both entries go together.
    draft.to += ", bo@Y.com";

    // Still mentioned (another mention of the same person): nothing removed.
    EXPECT_FALSE(mentions.dropUnmentionedRecipients(draft, {"bo@y.com"}));
    EXPECT_EQ(draft.to, "ann@x.com, Bo Berg <Bo@y.com>, bo@Y.com");

    EXPECT_TRUE(mentions.dropUnmentionedRecipients(draft, {}));
    EXPECT_EQ(draft.to, "ann@x.com");
    EXPECT_EQ(draft.cc, "Cy <cy@z.com>");
    EXPECT_TRUE(mentions.addedEmails().empty());
    // The user's own recipient is never taken out.
    EXPECT_FALSE(mentions.dropUnmentionedRecipients(draft, {}));
    EXPECT_EQ(draft.to, "ann@x.com");
}

}  // namespace
}  // namespace nalvo::compose
