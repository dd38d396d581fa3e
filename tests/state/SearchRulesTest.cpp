/*
 * Checks search suggestions and address completions as plain functions: messages go in as values,
 * and the returned lists are compared with expected ones. The suggestion tests mostly flatten an
 * answer into one string, so content and order are compared together. The address book tests first
 * build weighted entries from messages, then rank hand-written entries against typed text. Ages
 * count back from one fixed instant, so scores do not depend on when the tests run.
 */
#include "state/AddressBook.h"
#include "state/SearchSuggestion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace nalvo::state {
namespace {

using model::MailMessage;
using Kind = SearchSuggestion::Kind;

const Instant kNow = Instant::fromUnixMilliseconds(1'767'225'600'000);

MailMessage mail(std::string subject, std::string senderEmail, std::optional<std::string> senderName = std::nullopt,
                 double daysOld = 0, std::vector<std::string> labels = {"INBOX"},
                 std::optional<std::string> recipients = std::nullopt) {
    MailMessage m;
    // The subject doubles as the Gmail id, so it has to be copied here before the next line moves
    // it away.
    m.gmailMessageId = subject;
    m.subject = std::move(subject);
    m.senderEmail = std::move(senderEmail);
    m.senderName = std::move(senderName);
    m.date = kNow - std::chrono::duration_cast<Instant::Duration>(std::chrono::duration<double>(daysOld * 86400));
    m.labelIds = std::move(labels);
    m.recipientsRaw = std::move(recipients);
    return m;
}

// The title is printed only where it differs from the query and the detail only where there is
// one, so a person without a name shows as the bare id.
std::string rows(const std::vector<SearchSuggestion>& suggestions) {
    std::string text;
    for (const auto& s : suggestions) {
        if (!text.empty()) text += " | ";
        text += s.id() + (s.title != s.query ? " [" + s.title + "]" : "") + (s.detail ? " (" + *s.detail + ")" : "");
    }
    return text;
}

TEST(SearchSuggestions, RecentSearchesForBlankAndTypedQueries) {
    const std::vector<std::string> recent = {"Invoice march", "INV", "budget", "invoices 2024", "inventory", "a",
                                             "b", "c", "d", "e", "f"};
    // Blank: the first ten recent searches and nothing else.
    const auto blank = SearchSuggestion::suggestions(" \n", recent, {mail("Inventory list", "x@y.org")});
    ASSERT_EQ(blank.size(), 10u);
    EXPECT_EQ(blank[9].query, "e");
    EXPECT_TRUE(SearchSuggestion::suggestions("", {}, {}).empty());
    // Typed: containing but not equal (ignoring case), at most three.
    EXPECT_EQ(rows(SearchSuggestion::suggestions("inv", recent, {})),
              "recent-Invoice march | recent-invoices 2024 | recent-inventory");
}

TEST(SearchSuggestions, PeopleNewestFirstPrefixesAhead) {
    std::vector<MailMessage> messages = {
        mail("m1", "ann.smith@example.org", "Ann Smith", 5),
        mail("m2", "ANN.SMITH@example.org", "Someone Else", 1),  // newer spelling wins
        mail("m3", "team@acme.org", "Smithers", 3),
        mail("m4", "nosmith@example.org", std::nullopt, 2),  // contains only
        mail("sent", "me@example.org", "Me", 0, {"SENT"}, "\"Smith, Jo\" <jo@smith.example>, ann@other.org"),
    };
    // Jo and Smithers have names starting with "smi" and lead, 0 and 3 days old. The ANN.SMITH row
    // is only 1 day old, but its newer name has replaced Ann Smith, so it matches inside the
    // address alone and comes in the second group.
    EXPECT_EQ(rows(SearchSuggestion::suggestions("smi", {}, messages)),
              "person-jo@smith.example [Smith, Jo] (jo@smith.example) | person-team@acme.org [Smithers] "
              "(team@acme.org) | person-ANN.SMITH@example.org [Someone Else] (ANN.SMITH@example.org) | "
              "person-nosmith@example.org");

    // Seven prefix matches: the five newest, and no contains-only row.
    std::vector<MailMessage> many;
    for (int i = 0; i < 7; ++i) many.push_back(mail("p" + std::to_string(i), "kim" + std::to_string(i) + "@x.org", {}, i));
    // Half a day old, so newer than kim1, yet it must not push out a prefix match.
    many.push_back(mail("q", "akim@x.org", {}, 0.5));
    const auto people = SearchSuggestion::suggestions("kim", {}, many);
    ASSERT_EQ(people.size(), 5u);
    EXPECT_EQ(people.front().query, "kim0@x.org");
    EXPECT_EQ(people.back().query, "kim4@x.org");
}

TEST(SearchSuggestions, SubjectsNormalisedOnceEach) {
    // "budget PLAN" repeats the first subject apart from case, "Re: Fwd:" is empty once stripped,
    // and "Budget" equals the query. The other three stay newest first: starting with the query
    // gives no lead over containing it.
    const std::vector<MailMessage> messages = {
        mail("Fwd: RE: Re:Budget plan", "a@x.org", {}, 1), mail("budget PLAN", "b@x.org", {}, 2),
        mail("Re: Fwd:", "c@x.org", {}, 3),          mail("Budget", "d@x.org", {}, 4),
        mail("Re : budget notes", "e@x.org", {}, 5), mail("budget 2025", "f@x.org", {}, 6),
    };
    EXPECT_EQ(rows(SearchSuggestion::suggestions("budget", {}, messages)),
              "subject-Budget plan | subject-Re : budget notes | subject-budget 2025");

    struct Case {
        std::string subject;
        std::string expected;
    };
    // Prefixes are stripped repeatedly and in either case, but only when the colon directly
    // follows the letters.
    for (const Case& c : std::vector<Case>{{"Fwd: RE: Re:Budget", "Budget"},
                                           {"  AW: SV:\tfw: Hi ", "Hi"},
                                           {"Re: Fwd:", ""},
                                           {"Re :Budget", "Re :Budget"},
                                           {"Reply", "Reply"}}) {
        SCOPED_TRACE(c.subject);
        EXPECT_EQ(SearchSuggestion::normalizedSubject(c.subject), c.expected);
    }
}

TEST(SearchSuggestions, AccentsCountAndDecomposedFormsMeet) {
    // In UTF-8, \xC3\xA9 is the single character é, and \xCC\x81 is the combining accent after a
    // plain e. Both spellings must compare equal without the accent being dropped.
    const std::vector<MailMessage> messages = {mail("R\xC3\xA9sum\xC3\xA9 final", "a@x.org"),
                                               mail("Resume later", "b@x.org", {}, 1)};
    // A decomposed é finds the precomposed one; no accent finds only the plain word.
    EXPECT_EQ(rows(SearchSuggestion::suggestions("re\xCC\x81sume\xCC\x81", {}, messages)),
              "subject-R\xC3\xA9sum\xC3\xA9 final");
    EXPECT_EQ(rows(SearchSuggestion::suggestions("resume", {}, messages)), "subject-Resume later");
}

TEST(SearchSuggestions, RecentSearchesAdding) {
    EXPECT_EQ(SearchSuggestion::recentSearchesAdding("  report ", {"Report", "budget"}),
              (std::vector<std::string>{"report", "budget"}));
    EXPECT_EQ(SearchSuggestion::recentSearchesAdding(" \t", {"a"}), std::vector<std::string>{"a"});
    std::vector<std::string> full;
    for (int i = 0; i < 10; ++i) full.push_back("q" + std::to_string(i));
    // The list is already full with q0 to q9, so the new search in front pushes out q9.
    const auto added = SearchSuggestion::recentSearchesAdding("new", full);
    ASSERT_EQ(added.size(), 10u);
    EXPECT_EQ(added.front(), "new");
    EXPECT_EQ(added.back(), "q8");
}

std::string book(const std::vector<AddressBook::Entry>& entries) {
    std::string text;
    for (const auto& e : entries) {
        if (!text.empty()) text += " | ";
        char score[32];
        std::snprintf(score, sizeof score, "%.2f", e.score);
        text += (e.name ? *e.name + " " : "") + "<" + e.email + "> " + score;
    }
    return text;
}

TEST(AddressBook, WeightsOwnAddressesSpamAndNames) {
    const std::vector<MailMessage> messages = {
        // Newest first, as the store reads them.
        mail("s1", "Me@Example.com", {}, 0, {"SENT", "SPAM"}, "Pat <PAT@x.org>, me@example.com, bad-address"),
        mail("r1", "lee@x.org", "lee@x.org", 0),  // a name that repeats the address is none
        mail("r2", "lee@x.org", "Lee Park", 0),
        mail("r3", "pat@x.org", "Patricia", 0),  // the name is already set
        mail("junk", "spammer@x.org", "Spam", 0, {"SPAM", "INBOX"}),
        mail("own", "ME@example.com", "Me", 0),
        mail("old", "old@x.org", {}, 90, {"SENT"}, "old@x.org"),
        mail("future", "soon@x.org", {}, -3),
    };
    EXPECT_EQ(book(AddressBook::build(messages, {"me@example.com"}, kNow)),
              "Pat <PAT@x.org> 4.00 | Lee Park <lee@x.org> 2.00 | <old@x.org> 1.50 | <soon@x.org> 1.00");
}

TEST(AddressBook, CompletionsPutPrefixMatchesFirst) {
    const std::vector<AddressBook::Entry> entries = {
        {"Top Person", "xsmiy@x.org", 9},  // contains "smi" inside the address only
        {"Ann Smith", "ann@x.org", 5},
        {std::nullopt, "smiley@x.org", 4},
        {"Dora", "dora@smith.org", 3},  // contains only, in the domain
        {"Excluded Smith", "Ex@x.org", 2},
    };
    auto emails = [](const std::vector<AddressBook::Entry>& found) {
        std::string text;
        for (const auto& e : found) text += e.email + " ";
        return text;
    };
    EXPECT_EQ(emails(AddressBook::completions("  SMI ", entries, {"ex@x.org"}, 6)),
              "ann@x.org smiley@x.org xsmiy@x.org dora@smith.org ");
    // The limit applies after ranking, so the entry with score 9 loses to two prefix matches.
    EXPECT_EQ(emails(AddressBook::completions("smi", entries, {}, 2)), "ann@x.org smiley@x.org ");
    EXPECT_EQ(emails(AddressBook::completions(" ", entries, {}, 6)), "");
}

}  // namespace
}  // namespace nalvo::state
