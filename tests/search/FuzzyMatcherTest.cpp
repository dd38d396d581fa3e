#include "search/FuzzyMatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nalvo::search {
namespace {

using model::MailMessage;

MailMessage message(std::string id, std::string subject, std::string senderEmail = "someone@example.org",
                    std::optional<std::string> senderName = std::nullopt, std::int64_t minute = 0) {
    MailMessage m;
    m.gmailMessageId = std::move(id);
    m.subject = std::move(subject);
    m.senderEmail = std::move(senderEmail);
    m.senderName = std::move(senderName);
    m.date = Instant::fromUnixMilliseconds(1'700'000'000'000 + minute * 60'000);
    return m;
}

std::string ids(const std::vector<MailMessage>& messages) {
    std::string text;
    for (const auto& m : messages) text += (text.empty() ? "" : " ") + m.gmailMessageId;
    return text;
}

TEST(FuzzyMatcher, RanksByTermLengthAndOffset) {
    const std::vector<MailMessage> messages = {
        message("acme", "Your invoice 42", "billing@acme.com", "ACME Billing"),
        message("early", "Invoice attached", "ann@example.org"),
        message("other", "Lunch?", "bob@example.org"),
    };
    // The worked example: "invoice" at offset 5 of the subject scores 1065.
    EXPECT_EQ(ids(FuzzyMatcher::search("Invoice from:acme", messages, 200)), "acme");
    // Offset 0 beats offset 5.
    EXPECT_EQ(ids(FuzzyMatcher::search("invoice", messages, 200)), "early acme");
    // Every term must occur somewhere.
    EXPECT_EQ(ids(FuzzyMatcher::search("invoice lunch", messages, 200)), "");
    EXPECT_EQ(ids(FuzzyMatcher::search("  \n ", messages, 200)), "");
    EXPECT_EQ(ids(FuzzyMatcher::search("invoice", messages, 0)), "");
}

TEST(FuzzyMatcher, SenderQualifiersAndBareFrom) {
    const std::vector<MailMessage> messages = {
        message("ann-old", "a", "ann.smith@example.org", std::nullopt, 1),
        message("ann-new", "b", "x@example.org", "Ann Smith", 2),
        message("ann-only", "c", "ann@example.org", "", 3),
        message("literal", "Reply from: the team", "team@example.org", std::nullopt, 4),
    };
    // Only qualifiers: every sender match, score 0, newest first.
    EXPECT_EQ(ids(FuzzyMatcher::search("FROM:ann", messages, 200)), "ann-only ann-new ann-old");
    EXPECT_EQ(ids(FuzzyMatcher::search("from:ann from:smith", messages, 200)), "ann-new ann-old");
    // "from:" alone is an ordinary term.
    EXPECT_EQ(ids(FuzzyMatcher::search("from:", messages, 200)), "literal");
}

TEST(FuzzyMatcher, CountsCharactersAndComparesCanonicalForms) {
    MailMessage far = message("far", "nothing here");
    far.recipientsRaw = std::string(1200, 'x') + "hello";
    MailMessage accented = message("accented", "R\xC3\xA9sum\xC3\xA9 attached");  // precomposed é
    MailMessage emoji = message("emoji", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 party");
    MailMessage plainParty = message("plain", "xx party");
    plainParty.date = emoji.date + std::chrono::hours(1);
    const std::vector<MailMessage> messages = {far, accented, emoji, plainParty};

    EXPECT_EQ(ids(FuzzyMatcher::search("hello", messages, 200)), "far");
    // A decomposed é in the query finds the precomposed one; no accent finds nothing.
    EXPECT_EQ(ids(FuzzyMatcher::search("RE\xCC\x81SUME\xCC\x81", messages, 200)), "accented");
    EXPECT_EQ(ids(FuzzyMatcher::search("resume", messages, 200)), "");
    // Two emoji are two characters, like "xx": equal scores, the newer first.
    EXPECT_EQ(ids(FuzzyMatcher::search("party", messages, 200)), "plain emoji");
}

TEST(FuzzyMatcher, LimitAppliesAfterTheWholeSort) {
    std::vector<MailMessage> messages;
    for (int i = 0; i < 500; ++i) messages.push_back(message("m" + std::to_string(i), "zz report", "a@b.c", {}, i));
    messages.push_back(message("best", "report", "a@b.c", {}, 0));
    EXPECT_EQ(ids(FuzzyMatcher::search("report", messages, 3)), "best m499 m498");
}

}  // namespace
}  // namespace nalvo::search
