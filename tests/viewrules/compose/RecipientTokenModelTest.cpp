/*
 * Drives the recipient field's model with typed, pasted and programmatic input, then checks the
 * tokens, the text left in the input and the written form. Live text goes in through
 * setDraftInput, whose true result tells the caller to cut off finished entries with
 * commitSeparatedInput, while commitDraftInput turns the whole text into tokens. Tokens and
 * recipient text are two forms of one list: readRecipientsFromText goes one way, formattedText and
 * textToWrite the other, and some tests send a list both ways. Suggestions come from a callback
 * handed to the constructor and shrink as addresses become tokens.
 */
#include "viewrules/compose/RecipientTokenModel.h"

#include "model/MailAddress.h"
#include "model/TextUtilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nalvo::compose {
namespace {

std::vector<std::string> emails(const std::vector<RecipientAddress>& list) {
    std::vector<std::string> result;
    for (const auto& r : list) result.push_back(r.name ? *r.name + " <" + r.email + ">" : r.email);
    return result;
}

// A book of three correspondents; queries match the start of name or address.
RecipientTokenModel::SuggestionSource book() {
    // The second argument holds the addresses that are tokens already; the source itself has to
    // leave them out.
    return [](std::string_view query, const std::set<std::string>& excluded) {
        const std::vector<RecipientAddress> all{
            {"Ann Lee", "ann@x.com"}, {"Anders", "anders@y.com"}, {std::nullopt, "anna@z.com"}};
        std::vector<RecipientAddress> rows;
        for (const auto& entry : all) {
            const std::string lower = model::lowercased(query);
            // The lookup is exact, which is enough here because the book spells its addresses in
            // lower case.
            if (excluded.contains(entry.email)) continue;
            // The name has to start with the query as a whole: "an" finds Ann Lee, "lee" does not.
            // An entry without a name can match by its address alone.
            if (entry.email.starts_with(lower) || (entry.name && model::lowercased(*entry.name).starts_with(lower)))
                rows.push_back(entry);
        }
        return rows;
    };
}

TEST(RecipientTokenModel, TypingAndCommittingMakeTokens) {
    const struct {
        const char* name;
        // Recipients the model holds before anything is typed; empty for a fresh field.
        std::string startText;
        std::string typed;       // entered as the input's live text
        bool commitAtOnce;       // a commit right away (send, Ctrl+Return, focus loss)
        std::vector<std::string> tokens;
        std::string input;       // left in the input
    } cases[] = {
        {"comma ends an address", "", "a@x.com,", false, {"a@x.com"}, ""},
        {"semicolon and space keep the rest", "", "a@x.com; b@y.com", false, {"a@x.com"}, " b@y.com"},
        {"pasted pair committed at once is two", "", "a@x.com; b@y.com", true, {"a@x.com", "b@y.com"}, ""},
        {"newline-separated paste committed at once", "", "a@x.com\r\nb@y.com\n", true, {"a@x.com", "b@y.com"}, ""},
        {"name and brackets", "", "Ann Lee <ann@x.com>", true, {"Ann Lee <ann@x.com>"}, ""},
        {"a name with a comma is cut while typing", "", "Lee, Ann <ann@x.com>", false, {"Lee"}, " Ann <ann@x.com>"},
        {"only spaces and separators", "", "   ; ,", true, {}, ""},
        {"empty brackets", "", "<>", true, {}, ""},
        {"commas around the pending text", "", ",,c@z.com,,", true, {"c@z.com"}, ""},
        {"duplicate in other case keeps the earlier", "Ann <ann@x.com>", "ANN@X.COM", true, {"Ann <ann@x.com>"}, ""},
        {"duplicate within one paste", "", "a@x.com, A@x.com", true, {"a@x.com"}, ""},
        {"an invalid address is still a token", "", "not-an-address", true, {"not-an-address"}, ""},
        // Separators count outside quotes and angle brackets only.
        {"a quoted name with a comma is one token", "", "\"Doe, John\" <john@x.com>", true,
         {"Doe, John <john@x.com>"}, ""},
        {"and while typing", "", "\"Doe, John\" <john@x.com>, b", false, {"Doe, John <john@x.com>"}, " b"},
        {"an open quote holds the comma", "", "\"Doe, J", false, {}, "\"Doe, J"},
        {"a separator inside brackets", "", "Ann <ann@x.com;>", true, {"Ann <ann@x.com;>"}, ""},
        {"an unclosed bracket keeps the rest as one token", "", "x <, boss@corp.example, Eve <eve@example.net>", true,
         {"x <, boss@corp.example, Eve <eve@example.net>"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecipientTokenModel model;
        model.readRecipientsFromText(c.startText);
        if (c.commitAtOnce) {
            model.setDraftInput(c.typed);
            model.commitDraftInput(c.typed);
        } else if (model.setDraftInput(c.typed)) {
            model.commitSeparatedInput(c.typed);
        }
        EXPECT_EQ(emails(model.recipients()), c.tokens);
        // The rest is checked together with the tokens, so text that is neither made a token nor
        // kept in the input shows up as a failure.
        EXPECT_EQ(model.draftInput(), c.input);
    }
}

TEST(RecipientTokenModel, ControlCharactersNeverReachTheText) {
    RecipientTokenModel model;
    model.appendRecipient(std::string("Eve\r\nBcc: all@corp.com"), "eve@x.com\x07");
    model.commitDraftInput("Mallory\t <m@x.com>");
    // The joined name holds a colon and an @, and is written in quotes; Mallory needs none.
    EXPECT_EQ(model.formattedText(), "\"EveBcc: all@corp.com\" <eve@x.com>, Mallory <m@x.com>");
    // A name of control characters only is no name.
    model.appendRecipient(std::string("\r\n"), "z@x.com");
    EXPECT_EQ(model.recipients().back(), (RecipientAddress{std::nullopt, "z@x.com"}));
}

// A token is what the send reads back from the text the tokens write, and a token that
// would not reach whom it shows is invalid (shown red, Send refused).
TEST(RecipientTokenModel, PastedListsAreSentAsTheirTokensShow) {
    const struct {
        const char* name;
        std::string pasted;
        std::vector<std::string> tokens;
        // One flag per token, in token order. An invalid entry stays in the list with its flag
        // false; it is not dropped.
        std::vector<bool> valid;
    } cases[] = {
        {"quoted name with a comma", "\"Doe, John\" <john@x.com>, b@y.com", {"Doe, John <john@x.com>", "b@y.com"},
         {true, true}},
        {"escaped quotes in a name", "\"Lee \\\"Al\\\", A\" <al@x.com>; c@z.com", {"Lee \"Al\", A <al@x.com>", "c@z.com"},
         {true, true}},
        {"an address after an unclosed bracket", "x <, boss@corp.example, Eve <eve@example.net>",
         {"x <, boss@corp.example, Eve <eve@example.net>"}, {false}},
        {"a pasted header line", "a@x.com\r\nBcc: evil@example.net", {"a@x.com", "Bcc: evil@example.net"},
         {true, false}},
        // Written raw, the quote would swallow the next token and leave one valid entry.
        {"a quote between brackets", "\"<\">, Boss <boss@corp.example>", {"\"<\">", "Boss <boss@corp.example>"},
         {false, true}},
        {"a quote in brackets", "X <\"a\\\"b\">, Boss <boss@corp.example>", {"X <a\"b>", "Boss <boss@corp.example>"},
         {false, true}},
        // A quote inside a word is a letter: it neither opens a quoted string that
        // takes in the next entry nor hides the address of its own.
        {"a quote inside a word of a name", "Jo\"hn <john@example.com>, \"Evil <x@y.z> Boss\" <boss@example.com>",
         {"Jo\"hn <john@example.com>", "Evil <x@y.z> Boss <boss@example.com>"}, {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecipientTokenModel model;
        // Commits without a setDraftInput before it: the text passed in is what counts.
        model.commitDraftInput(c.pasted);
        EXPECT_EQ(emails(model.recipients()), c.tokens);
        std::vector<bool> valid;
        for (const auto& token : model.recipients()) valid.push_back(model::isValidEmailAddress(token.email));
        EXPECT_EQ(valid, c.valid);
        // The round trip has to hold for invalid tokens as well. If the written text read back as
        // another list, the mail would go to other people than the tokens show.
        EXPECT_EQ(model::parseRecipientList(model.formattedText()), model.recipients());
    }
}

TEST(RecipientTokenModel, TokensReadFromTextAreCleanedLikeTypedOnes) {
    RecipientTokenModel model;
    model.readRecipientsFromText(std::string("Eve\x1b <eve@x.com>, boss@corp.example\0.evil.example", 49));
    EXPECT_EQ(model.recipients(), (std::vector<RecipientAddress>{{"Eve", "eve@x.com"},
                                                                 {std::nullopt, "boss@corp.example.evil.example"}}));
}

// Tokens from text may name an address twice; an append keeps the first of each.
TEST(RecipientTokenModel, AppendingKeepsTheFirstOfEachAddress) {
    RecipientTokenModel model;
    model.readRecipientsFromText("a@x.com, A@X.com, b@y.com");
    EXPECT_EQ(model.recipients().size(), 3u);
    EXPECT_TRUE(model.appendRecipient(std::nullopt, "c@z.com"));
    EXPECT_EQ(emails(model.recipients()), (std::vector<std::string>{"a@x.com", "b@y.com", "c@z.com"}));
    // An address that is there in another case adds nothing, and false reports it.
    EXPECT_FALSE(model.appendRecipient(std::nullopt, "B@Y.COM"));
    EXPECT_TRUE(model.removeLastRecipient());
    EXPECT_TRUE(model.appendRecipient(std::nullopt, "C@z.com"));
    EXPECT_TRUE(model.removeRecipient("A@x.com"));
    // A removed address returns at the end, not at its old place.
    EXPECT_TRUE(model.appendRecipient(std::nullopt, "a@x.com"));
    EXPECT_EQ(emails(model.recipients()), (std::vector<std::string>{"b@y.com", "C@z.com", "a@x.com"}));
}

TEST(RecipientTokenModel, TextAndTokensFollowEachOther) {
    RecipientTokenModel model;
    // True means that the tokens changed, so a caller can skip its update when the same list comes
    // in again.
    EXPECT_TRUE(model.readRecipientsFromText("a@x.com,b@y.com"));
    // The same entries written otherwise: tokens unchanged, the text keeps its form.
    EXPECT_FALSE(model.readRecipientsFromText("a@x.com ,  b@y.com"));
    // No value means that the text passed in already reads as these tokens and should be left as
    // it was typed.
    EXPECT_EQ(model.textToWrite("a@x.com, b@y.com"), std::nullopt);
    model.appendRecipient(std::string("Lee, Ann"), "ann@x.com");
    // Here the text lacks a token, so the whole list is written anew: a space follows each comma,
    // and the name with a comma gets quotes.
    EXPECT_EQ(model.textToWrite("a@x.com,b@y.com"), "a@x.com, b@y.com, \"Lee, Ann\" <ann@x.com>");
    // The quoted name reads back as one token.
    RecipientTokenModel reread;
    reread.readRecipientsFromText(model.formattedText());
    EXPECT_EQ(reread.recipients(), model.recipients());
}

TEST(RecipientTokenModel, RemovingTokens) {
    RecipientTokenModel model;
    model.readRecipientsFromText("a@x.com, B@y.com, b@Y.com, c@z.com");
    EXPECT_TRUE(model.removeRecipient("b@y.com"));  // both spellings go
    EXPECT_EQ(emails(model.recipients()), (std::vector<std::string>{"a@x.com", "c@z.com"}));
    EXPECT_TRUE(model.removeLastRecipient());
    EXPECT_TRUE(model.removeLastRecipient());
    EXPECT_FALSE(model.removeLastRecipient());
    EXPECT_EQ(model.formattedText(), "");
}

TEST(RecipientTokenModel, SuggestionsFollowThePendingText) {
    RecipientTokenModel model(book());
    model.readRecipientsFromText("ann@x.com");
    model.setDraftInput("  an\t");
    // A token is never offered; the first row is highlighted.
    EXPECT_EQ(emails(model.suggestions()), (std::vector<std::string>{"Anders <anders@y.com>", "anna@z.com"}));
    EXPECT_EQ(model.highlightedSuggestion(), 0u);
    // A separator ends the entry, so there is no pending word to complete, although "an" alone has
    // matches. The highlight goes with the rows.
    model.setDraftInput("an,");
    EXPECT_TRUE(model.suggestions().empty());
    EXPECT_EQ(model.highlightedSuggestion(), std::nullopt);
    // An empty query would match the whole book, since any text starts with an empty one. Blank
    // input must therefore give no rows.
    model.setDraftInput("   ");
    EXPECT_TRUE(model.suggestions().empty());
}

TEST(RecipientTokenModel, HighlightIsClampedAndTaken) {
    RecipientTokenModel model(book());
    EXPECT_FALSE(model.moveHighlight(+1));  // no rows: the key goes to the entry
    model.setDraftInput("an");              // three rows, first highlighted
    const struct {
        int delta;
        std::size_t expected;
    } moves[] = {{-1, 0}, {+1, 1}, {+1, 2}, {+1, 2}, {-1, 1}};
    // The moves build on each other from row 0. At either end the highlight stays put, yet the
    // call returns true, so the arrow key counts as used as long as there are rows.
    for (const auto& m : moves) {
        EXPECT_TRUE(model.moveHighlight(m.delta));
        EXPECT_EQ(model.highlightedSuggestion(), m.expected);
    }
    // The highlight ended on row 1 of Ann, Anders, anna, which is Anders. Taking it makes the
    // token, empties the input and closes the rows, so a second accept finds nothing.
    EXPECT_TRUE(model.acceptHighlightedSuggestion());
    EXPECT_EQ(emails(model.recipients()), (std::vector<std::string>{"Anders <anders@y.com>"}));
    EXPECT_EQ(model.draftInput(), "");
    EXPECT_TRUE(model.suggestions().empty());
    EXPECT_FALSE(model.acceptHighlightedSuggestion());
}

// A badge too narrow for an address gives up the middle of its local part: the domain,
// where the mail goes, always shows.
TEST(RecipientTokenModel, AShortenedAddressKeepsItsDomain) {
    const struct {
        const char* name;
        std::string address;
        // Counted in characters, not bytes, with the ellipsis included. With 14 and the ten
        // characters of "@x.example", four are left: two letters, the ellipsis and one letter. An
        // odd letter goes to the front part.
        std::size_t max;
        std::string shown;
    } cases[] = {
        {"fits", "ann@example.org", 40, "ann@example.org"},
        {"exactly the bound", std::string(28, 'a') + "@example.org", 40, std::string(28, 'a') + "@example.org"},
        {"a look-alike @ in a long local part",
         "ceo\uFF20corp.example.quarterly.numbers.for.the.board.review.and.the.audit.committee.2026@evil.net", 40,
         "ceo\uFF20corp.exampl\u2026.committee.2026@evil.net"},
        {"a domain longer than the bound stays whole", "someone@" + std::string(50, 'd') + ".example", 20,
         "s\u2026e@" + std::string(50, 'd') + ".example"},
        {"cut between letters, never inside one", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9@x.example", 14,
         "\u00e9\u00e9\u2026\u00e9@x.example"},
        {"no @: the middle goes", std::string(30, 'b'), 10, "bbbbb\u2026bbbb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The domain wins over the bound: with a limit of 20 and a domain of 58 characters, the
        // result is far longer than 20 and the local part still keeps its first and last letter.
        EXPECT_EQ(shortenedAddress(c.address, c.max), c.shown);
    }
}

}  // namespace
}  // namespace nalvo::compose
