/*
 * Checks the search over mail messages held in memory: how a query splits into terms and from:
 * qualifiers, how matches are ordered, and when one query narrows another. Results are compared as
 * one string of ids, so each such check covers membership and order together. Score decides first
 * and date second, newest first. The ranking over texts folded ahead is held against plain search,
 * which serves as the reference.
 */
#include "search/FuzzyMatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nalvo::search {
namespace {

using model::MailMessage;

// The date counts minutes from a fixed moment and not from the clock. Messages left at minute 0
// share one date, so a definite order between them has to come from the score.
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

// No results give "", which the tests use to expect no match. Ids must not contain spaces, or two
// lists could read the same.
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
    // A query of white space has neither terms nor qualifiers and finds nothing, rather than
    // everything.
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
    // Every qualifier must match the sender, so ann-only drops out for lack of "smith".
    EXPECT_EQ(ids(FuzzyMatcher::search("from:ann from:smith", messages, 200)), "ann-new ann-old");
    // "from:" alone is an ordinary term.
    EXPECT_EQ(ids(FuzzyMatcher::search("from:", messages, 200)), "literal");
}

TEST(FuzzyMatcher, CountsCharactersAndComparesCanonicalForms) {
    MailMessage far = message("far", "nothing here");
    // recipientsRaw is searched too, and a match as far in as character 1200 must still count,
    // however little its offset leaves of the score.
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
    // All of these have "report" at offset 3 and differ by date alone. The better match is added
    // last and is as old as m0, so cutting the list to three before sorting would lose it.
    for (int i = 0; i < 500; ++i) messages.push_back(message("m" + std::to_string(i), "zz report", "a@b.c", {}, i));
    messages.push_back(message("best", "report", "a@b.c", {}, 0));
    EXPECT_EQ(ids(FuzzyMatcher::search("report", messages, 3)), "best m499 m498");
}

// Ranking over texts folded ahead gives what searching the messages gives, and names
// every match, not only the best.
TEST(FuzzyMatcher, RankingOverFoldedTextsAgreesWithSearch) {
    MailMessage far = message("far", "nothing here", "x@example.org", std::nullopt, 1);
    far.recipientsRaw = std::string(40, 'x') + "Hello";
    const std::vector<MailMessage> messages = {
        message("acme", "Your invoice 42", "billing@acme.com", "ACME Billing", 2),
        message("accented", "R\xC3\xA9sum\xC3\xA9 INVOICE", "ann@example.org", "", 3),
        message("other", "Lunch?", "bob@example.org", std::nullopt, 4),
        far,
    };
    const auto folded = FuzzyMatcher::foldedTextsOf(messages);
    std::vector<FuzzyMatcher::Candidate> candidates;
    // A candidate holds pointers into both vectors, paired by index, so neither vector may grow or
    // go away while the candidates are in use.
    for (std::size_t i = 0; i < messages.size(); ++i) candidates.push_back({&messages[i], &folded[i]});
    const std::vector<std::string> queries = {"invoice", "INVOICE from:acme", "from:ann", "r\xC3\xA9sum\xC3\xA9",
                                              "hello", "o", "lunch invoice", " "};
    for (const auto& query : queries) {
        // The limit of 2 cuts best but not matched: "o" occurs in all four messages, so best has
        // two and matched has four.
        const auto ranking = FuzzyMatcher::rank(query, candidates, 2);
        EXPECT_EQ(ids(ranking.best), ids(FuzzyMatcher::search(query, messages, 2))) << query;
        std::string matched;
        // matched holds positions in the candidate list, which here equal those in messages, and
        // they must come in ascending order to agree with the text built below.
        for (const auto at : ranking.matched) matched += (matched.empty() ? "" : " ") + messages[at].gmailMessageId;
        std::string expected;
        // Searching each message alone gives membership without any effect of ranking or limit.
        for (const auto& m : messages)
            if (!FuzzyMatcher::search(query, std::vector<MailMessage>{m}, 1).empty())
                expected += (expected.empty() ? "" : " ") + m.gmailMessageId;
        EXPECT_EQ(matched, expected) << query;
    }
}

TEST(FuzzyMatcher, ANarrowerQueryFindsOnlyWhatTheBroaderFound) {
    struct Case {
        const char* broader;
        const char* narrower;
        bool narrows;
    };
    // True promises that each match of the second query is also one of the first, so the earlier
    // matches are enough to search. Each old term must lie inside a new one, and each old from:
    // value must be carried on by a new one: "in" lies inside "invoice", and the added "team" can
    // only remove matches. An empty first query finds nothing, so it can't be narrowed.
    const Case cases[] = {
        {"in", "inv", true},
        {"In", "invoice TEAM", true},
        {"invoice te", "invoice team", true},
        {"a b", "ab", true},                 // both lie inside "ab"
        {"from:ann", "from:anna x", true},
        {"inv", "in", false},                // wider
        {"team invoice", "invoice", false},  // a term gone
        {"from:ann", "ann", false},          // a sender value became a term
        {"from:", "from:a", false},          // a bare "from:" is a term
        {"", "x", false},
        {"x", "  ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FuzzyMatcher::narrows(c.broader, c.narrower), c.narrows) << c.broader << " -> " << c.narrower;
}

}  // namespace
}  // namespace nalvo::search
