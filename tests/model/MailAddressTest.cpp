/*
 * Checks how address text is split, parsed, judged and written again. Two parsers are covered:
 * parseAddress reads any entry as best it can, while parseRecipientEntry accepts one clear mailbox
 * or keeps the entire entry as the address, for isValidEmailAddress to refuse. Formatting and
 * parsing are tested as a pair, because whatever the formatters write must read back as the same
 * recipients. The tables fix single cases, and one exhaustive test runs through short addresses
 * built from the characters that carry syntax.
 */
#include "model/MailAddress.h"
#include "model/TextUtilities.h"

#include <gtest/gtest.h>

namespace nalvo::model {
namespace {

using Strings = std::vector<std::string>;

TEST(MailAddressTest, SplitAddressList) {
    struct Case {
        const char* name;
        std::string text;
        Strings expected;
    };
    const Case cases[] = {
        {"quoted name with comma", "\"Support, Team\" <a1@x.com>, a2@y.org",
         {"\"Support, Team\" <a1@x.com>", "a2@y.org"}},
        {"commas and spaces around one", " , ,a1@x.com , ,", {"a1@x.com"}},
        {"semicolon does not split", "a1@x.com; a2@y.org", {"a1@x.com; a2@y.org"}},
        {"unclosed quote swallows the rest", "\"Support, Team <a1@x.com>, a2@y.org",
         {"\"Support, Team <a1@x.com>, a2@y.org"}},
        {"stray closing bracket", "a1@x.com>, a2@y.org", {"a1@x.com>", "a2@y.org"}},
        {"comma inside brackets", "<a,b@x.com>, c@x.com", {"<a,b@x.com>", "c@x.com"}},
        {"unclosed bracket", "Name <a1@x.com, a2@y.org", {"Name <a1@x.com, a2@y.org"}},
        {"line breaks trimmed", "\r\n a1@x.com\n,\ta2@y.org ", {"a1@x.com", "a2@y.org"}},
        {"empty", "", {}},
        {"only white space", " \n ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitAddressList(c.text), c.expected);
    }
}

TEST(MailAddressTest, ParseAddress) {
    struct Case {
        const char* name;
        std::string entry;
        MailAddress expected;
    };
    const Case cases[] = {
        {"quoted name", "  \"Ada Lovelace\"   <  ada@x.com >  ", {"Ada Lovelace", "ada@x.com"}},
        {"brackets only", "<ada@x.com>", {std::nullopt, "ada@x.com"}},
        {"bare", " ada@x.com ", {std::nullopt, "ada@x.com"}},
        {"brackets reversed", "a > b < c", {std::nullopt, "a > b < c"}},
        {"text after bracket dropped", "Ada <ada@x.com> (work)", {"Ada", "ada@x.com"}},
        {"quoted string unescaped", "\"A \\\"B\\\" C\\\\\" <a@x.com>", {"A \"B\" C\\", "a@x.com"}},
        {"quotes not around the whole name stripped", "\"A\" B\" <a@x.com>", {"A\" B", "a@x.com"}},
        {"empty brackets", "Name <>", {"Name", ""}},
        {"empty quoted name", "\"\" <a@x.com>", {std::nullopt, "a@x.com"}},
        {"last brackets win", "<a@x.com> <b@x.com>", {"<a@x.com>", "b@x.com"}},
        {"empty", "", {std::nullopt, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseAddress(c.entry), c.expected);
    }
}

TEST(MailAddressTest, AddressRule) {
    struct Case {
        std::string text;
        bool valid;
    };
    // "a@." shows how little is required: one at sign, something before it and a dot after it. The
    // text with a NUL is built with an explicit length of 31 (17 + 1 + 13), since a plain literal
    // would end at the NUL and turn into a valid address. The last case has 204 characters but 304
    // bytes, so a limit of 254 bytes would wrongly refuse it.
    const Case cases[] = {
        {"a@.", true},
        {"ada@example.com", true},
        {"  ada@example.com \n", true},
        {"ada@localhost", false},
        {"@example.com", false},
        {"ada@", false},
        {"a@b@c.com", false},
        {"ada.example.com", false},
        {"a@", false},
        {"", false},
        // What would show one address and send to another, or read as header syntax.
        {std::string("boss@corp.example\0.evil.example", 31), false},
        {"boss@corp.example\x1b.evil.example", false},
        {"a@x.com\r\nBcc: b@y.com", false},
        {"a\x7f@x.com", false},
        {"a\xc2\x85@x.com", false},  // U+0085, a C1 control
        {"has space@x.com", false},
        {"Bcc: evil@example.net", false},
        {"x <y@x.com", false},
        {"a,b@x.com", false},
        {"\"a\"@x.com", false},
        {"a(b)@x.com", false},
        {"a;b@x.com", false},
        {"o'hara+tag@x-y.example", true},
        {std::string(250, 'a') + "@x.co", false},  // 255 characters
        {std::string(249, 'a') + "@x.co", true},   // 254 characters
        {"é@x.c", true},
        {"a\xff@x.com", false},  // sent byte for byte: invalid UTF-8 is refused
        {"a@x\xc3.com", false},
        // Counted in characters, not bytes: 100 two-byte letters make 100 characters.
        {std::string(100 * 1, 'a') + "@" + [] { std::string s; for (int i = 0; i < 100; ++i) s += "é"; return s; }() + ".de", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isValidEmailAddress(c.text), c.valid);
    }
}

TEST(MailAddressTest, ARecipientEntryIsOneMailboxOrKeptWhole) {
    struct Case {
        const char* name;
        std::string entry;
        MailAddress expected;
    };
    // An entry is taken apart only if it has exactly one "<" and one ">" outside quotes. Otherwise
    // the name stays empty and the whole trimmed entry becomes the address, so that no part of it
    // is silently chosen as the recipient.
    const Case cases[] = {
        {"bare", " a@x.com ", {std::nullopt, "a@x.com"}},
        {"name and brackets", "Eve <eve@x.com>", {"Eve", "eve@x.com"}},
        {"quoted name with a comma", "\"Doe, John\" <john@x.com>", {"Doe, John", "john@x.com"}},
        {"brackets inside quotes do not count", "\"a <b>\" <c@x.com>", {"a <b>", "c@x.com"}},
        {"two openings", "x <, boss@corp.example, Eve <eve@example.net>",
         {std::nullopt, "x <, boss@corp.example, Eve <eve@example.net>"}},
        {"two closings", "a> b <c@x.com>", {std::nullopt, "a> b <c@x.com>"}},
        // Brackets inside quotes are text: the last "<" and ">" would read "Boss" as a
        // name of boss@corp.example.
        {"brackets only inside quotes", "\", Boss <boss@corp.example>", {std::nullopt, "\", Boss <boss@corp.example>"}},
        {"a quote between the brackets", "\"<\">", {std::nullopt, "\"<\">"}},
        {"a quoted address", "X <\"a\\\"b, <c>\">", {"X", "a\"b, <c>"}},
        // A quote inside a word is a letter of the name; it opens no quoted string.
        {"a quote inside a word of the name", "Jo\"hn <john@example.com>", {"Jo\"hn", "john@example.com"}},
        {"brackets inside a quoted name", "\"Evil <x@y.z> Boss\" <boss@example.com>",
         {"Evil <x@y.z> Boss", "boss@example.com"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseRecipientEntry(c.entry), c.expected);
    }
    // The list keeps the whole entry, which the address rule refuses.
    const auto list = parseRecipientList("x <, boss@corp.example, Eve <eve@example.net>, a@x.com");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(isValidEmailAddress(list[0].email));
}

TEST(MailAddressTest, AddressListValidity) {
    EXPECT_TRUE(isValidAddressList(""));
    // An entry with a name but an empty address does not make the list invalid;
    // parseEmailAddresses below leaves it out.
    EXPECT_TRUE(isValidAddressList("Someone <>"));
    EXPECT_TRUE(isValidAddressList("\"B, C\" <b@x.com>, d@y.org"));
    EXPECT_FALSE(isValidAddressList("a@x.com, nobody"));
    EXPECT_EQ(parseEmailAddresses("A <a@x.com>, Someone <>, b@y.org"), (Strings{"a@x.com", "b@y.org"}));
}

TEST(MailAddressTest, FormatAddress) {
    struct Case {
        const char* name;
        std::optional<std::string> displayName;
        std::string email;
        std::string expected;
    };
    // Quotes are added only when the name holds a character with a meaning in address syntax, and
    // then quotes and backslashes inside it are escaped. Without an address the result is empty,
    // even if there is a name.
    const Case cases[] = {
        {"no name, trimmed", std::nullopt, "  a@x.com ", "a@x.com"},
        {"empty name", "", "a@x.com", "a@x.com"},
        {"plain name", "Ada Lovelace", "a@x.com", "Ada Lovelace <a@x.com>"},
        {"comma quotes", "Support, Team", "a@x.com", "\"Support, Team\" <a@x.com>"},
        {"quotes escaped", "The \"Boss\"", "a@x.com", "\"The \\\"Boss\\\"\" <a@x.com>"},
        {"every special quotes", "Dr. A; (x) @home", "a@x.com", "\"Dr. A; (x) @home\" <a@x.com>"},
        {"group lookalike", "Team: evil@attacker.example;", "o@x.com", "\"Team: evil@attacker.example;\" <o@x.com>"},
        {"backslash escaped", "Smith, J\\", "a@x.com", "\"Smith, J\\\\\" <a@x.com>"},
        {"empty email", "Ada", " ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatAddress(c.displayName, c.email), c.expected);
    }
}

TEST(MailAddressTest, EveryNameReadsBackAsOneMailbox) {
    // Each name would change the meaning of the list if written bare: "Team: ...;" is group
    // syntax, and a trailing backslash would escape the closing quote. The name that already has
    // quotes must keep them as part of its text.
    const char* names[] = {"Team: evil@attacker.example;", "Smith, J\\", "a\"b\\\"c", "(c) [x] <y@z.org>",
                           "J. Doe", "\"quoted\"", "back\\slash, \"x\"", "Zoë: x"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string formatted = formatAddress(std::string(name), "o@x.com");
        // The second address shows whether the first entry ends where it should: an unclosed quote
        // would swallow it.
        EXPECT_EQ(parseAddressList(formatted + ", b@y.org"),
                  (std::vector<MailAddress>{{name, "o@x.com"}, {std::nullopt, "b@y.org"}}));
    }
}

// Whatever a recipient's address holds (the compose window keeps an invalid one as
// a red token), its entry reads back as that one recipient: no address is lost or
// joined to the next one between the window and the send.
TEST(MailAddressTest, EveryRecipientEntryReadsBackAsItself) {
    // Eight characters in lengths 1 to 4 give 8 + 64 + 512 + 4096 = 4680 candidate addresses.
    // Apart from "a", each character is a separator, a delimiter, an escape or white space.
    const std::string alphabet = "\"<>,\\a@ ";
    std::vector<std::string> emails;
    for (std::size_t length = 1; length <= 4; ++length) {
        std::vector<std::size_t> digits(length, 0);
        // Counts like an odometer with the first digit as the fastest wheel. A digit that reaches
        // 8 returns to 0 and carries to the next, so {7, 0} is followed by {0, 1}. When all the
        // digits wrap, i equals length and this length is finished.
        while (true) {
            std::string email;
            for (std::size_t digit : digits) email.push_back(alphabet[digit]);
            emails.push_back(email);
            std::size_t i = 0;
            while (i < length && ++digits[i] == alphabet.size()) digits[i++] = 0;
            if (i == length) break;
        }
    }
    const std::optional<std::string> names[] = {std::nullopt, "Boss", "a \"<b>\", c\\"};
    std::size_t checked = 0;
    for (const auto& email : emails) {
        const std::string trimmed(trimWhitespace(email));
        // Parsing trims an entry, so an address with outer spaces could not read back as itself.
        if (trimmed.empty() || trimmed != email) continue;
        for (const auto& name : names) {
            // The fixed second recipient reveals an entry that runs on into the next one or breaks
            // into several.
            const std::vector<MailAddress> list{{name, email}, {std::nullopt, "next@x.com"}};
            ASSERT_EQ(parseRecipientList(formatRecipientList(list)), list) << formatRecipientList(list);
            ++checked;
        }
    }
    // Guards against a filter that skips nearly everything. The 3584 addresses without outer
    // spaces, each with three names, make 10752 checks.
    EXPECT_GT(checked, 4000u);
    // A valid address is written as formatAddress writes it.
    EXPECT_EQ(formatRecipientEntry("Support, Team", "s@x.com"), "\"Support, Team\" <s@x.com>");
    // A lone quote is no valid address, so it is quoted and escaped inside the brackets; written
    // bare it would open a quoted string and take in the next entry.
    EXPECT_EQ(formatRecipientEntry(std::nullopt, "\""), "<\"\\\"\">");
}

TEST(MailAddressTest, ListsRoundTripAndDeduplicate) {
    const std::string text = "\"Support, Team\" <s@x.com>, Ada <a@x.com>, Nobody <>, b@y.org";
    // "Nobody <>" disappears because it has no address, while the other entries keep their order
    // and their quoting.
    EXPECT_EQ(normalizeAddressList(text), (Strings{"\"Support, Team\" <s@x.com>", "Ada <a@x.com>", "b@y.org"}));
    const auto parsed = parseAddressList(text);
    EXPECT_EQ(parsed.size(), 3u);
    EXPECT_EQ(formatAddressList(parsed), "\"Support, Team\" <s@x.com>, Ada <a@x.com>, b@y.org");
    EXPECT_EQ(parseAddressList(formatAddressList(parsed)), parsed);
    // An item without an address is written as empty text but keeps its comma. Splitting drops
    // such an empty piece, so reading the list back still gives one address.
    EXPECT_EQ(formatAddressList({{"A", ""}, {std::nullopt, "b@y.org"}}), ", b@y.org");

    // Duplicates are found without regard to case, also outside ASCII: U+00C9 and U+00E9 are the
    // two cases of one letter. The first spelling is the one that stays.
    EXPECT_EQ(deduplicateEmails({"A1@X.com", "a1@x.com", "b@y.org", "\u00C9@x.com", "\u00E9@x.com"}),
              (Strings{"A1@X.com", "b@y.org", "\u00C9@x.com"}));
    // The name plays no part in the comparison, so "Second" is lost with its address.
    EXPECT_EQ(deduplicateAddresses({{"First", "A@x.com"}, {"Second", "a@X.COM"}, {std::nullopt, "b@y.org"}}),
              (std::vector<MailAddress>{{"First", "A@x.com"}, {std::nullopt, "b@y.org"}}));
}

}  // namespace
}  // namespace nalvo::model
