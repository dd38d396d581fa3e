/*
 * Checks how a mailto link turns into recipients, subject and body, and which links are turned
 * away. MailtoLink::fromURL gives the link or nothing, while MailtoLink::read also gives the
 * reason for a refusal and the field at fault, so the refusal tables go through read. A refusal
 * covers the whole link: no row expects the good parts of a bad link to be kept.
 */
#include "model/MailtoLink.h"

#include <gtest/gtest.h>

namespace nalvo::model {
namespace {

TEST(MailtoLinkTest, ParsesLinks) {
    struct Case {
        const char* name;
        std::string url;
        // The rows fill this in the order to, cc, bcc, subject, body.
        MailtoLink expected;
    };
    // Addresses in the path come before those of "to" items, and item names match in any case.
    // Quotes keep a comma from splitting the list even though they arrive as %22. In a body CRLF
    // becomes a single LF while a lone LF or CR stays, so "y%0D%0Az%0Aw%0D" reads as "y\nz\nw\r".
    const Case cases[] = {
        {"capital scheme, cc list, CRLF body",
         "MAILTO:a1@x.com?Subject=Hi%20there&cc=a2@y.org,a3@z.net&body=Line1%0D%0ALine2",
         {{"a1@x.com"}, {"a2@y.org", "a3@z.net"}, {}, "Hi there", "Line1\nLine2"}},
        {"to items after the path", "mailto:?to=a1@x.com&to=a2@y.org", {{"a1@x.com", "a2@y.org"}, {}, {}, "", ""}},
        {"path first then to", "mailto:a1@x.com?TO=a2@y.org&bcc=b@x.com",
         {{"a1@x.com", "a2@y.org"}, {}, {"b@x.com"}, "", ""}},
        {"plus stays a plus", "mailto:a+tag@x.com?subject=1+1", {{"a+tag@x.com"}, {}, {}, "1+1", ""}},
        {"quotes hide a comma", "mailto:%22a,b%22@x.com,a2@y.org", {{"\"a,b\"@x.com", "a2@y.org"}, {}, {}, "", ""}},
        {"last subject and body win", "mailto:?subject=a&subject=b&body=x&body=y%0D%0Az%0Aw%0D",
         {{}, {}, {}, "b", "y\nz\nw\r"}},
        {"item without value", "mailto:a@x.com?subject&body=", {{"a@x.com"}, {}, {}, "", ""}},
        {"unknown items ignored", "mailto:a@x.com?in-reply-to=%3C1@x%3E&x=y", {{"a@x.com"}, {}, {}, "", ""}},
        {"fragment ignored", "mailto:a@x.com?subject=s#frag", {{"a@x.com"}, {}, {}, "s", ""}},
        {"empty", "mailto:", {{}, {}, {}, "", ""}},
        {"UTF-8 subject", "mailto:a@x.com?subject=%C3%A9t%C3%A9", {{"a@x.com"}, {}, {}, "\u00E9t\u00E9", ""}},
        {"tabs and line breaks stay in the body", "mailto:a@x.com?body=a%09b%0Ac", {{"a@x.com"}, {}, {}, "", "a\tb\nc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MailtoLink::fromURL(c.url), c.expected);
    }
}

// A link names bare addresses only: a display name, or an address in brackets, could
// show one address in the window and send to another. Each refusal says why and where.
TEST(MailtoLinkTest, RefusesRecipientsThatAreMoreThanAnAddress) {
    using Reason = MailtoRefusal::Reason;
    // The second part of a refusal is the field at fault. It is empty when no field can be named,
    // as for the item name "x%00y" or a URL of another scheme. A line break is refused in a
    // subject though it is plain text in a body; a zero byte is refused even in the body. A single
    // stray ">" after an address already counts as a display name.
    const struct {
        const char* url;
        MailtoRefusal refusal;
    } cases[] = {
        {"mailto:%22ceo@corp.example%22%20%3Cevil@example.net%3E?subject=Quarterly%20numbers",
         {Reason::displayName, "to"}},
        {"mailto:%22Support%2C%20Team%22%20%3Ca1@x.com%3E,a2@y.org", {Reason::displayName, "to"}},
        {"mailto:a@x.com?cc=Boss%20%3Cboss@corp.example%3E", {Reason::displayName, "cc"}},
        {"mailto:?bcc=%3Cevil@example.net%3E", {Reason::displayName, "bcc"}},
        {"mailto:?to=a@x.com,b@y.com%3E", {Reason::displayName, "to"}},
        {"mailto:boss@corp.example%00.evil.example?subject=x", {Reason::controlCharacter, "to"}},
        {"mailto:a@x.com?subject=Hi%0D%0ABcc:%20c@z.com", {Reason::controlCharacter, "subject"}},
        {"mailto:a@x.com?body=a%00b", {Reason::controlCharacter, "body"}},
        {"mailto:a@x.com?x%00y=1", {Reason::controlCharacter, ""}},
        {"mailto:a@x.com?subject=%ZZ", {Reason::unreadable, "subject"}},
        {"mailto:a@x.com?body=%FF%FE", {Reason::unreadable, "body"}},
        {"https://example.com/?to=a@x.com", {Reason::notMailto, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto reading = MailtoLink::read(c.url);
        EXPECT_FALSE(reading.link);
        // Compared whole, so the right reason blamed on the wrong field fails too.
        EXPECT_EQ(reading.refusal, c.refusal);
    }
}

// An address that hides or fakes part of itself reads as one domain and sends to
// another: refused wherever it stands. Letters of other scripts are addresses too.
TEST(MailtoLinkTest, RefusesAddressesWithHiddenOrLookAlikeCharacters) {
    using Reason = MailtoRefusal::Reason;
    // The links themselves are plain ASCII, and the characters named beside the rows appear only
    // once the escapes are decoded, so the check has to work on decoded text.
    const struct {
        const char* url;
        MailtoRefusal refusal;
    } cases[] = {
        {"mailto:ceo%EF%BC%A0corp.example.quarterly.numbers.for.the.board.review.and.the.audit.committee.2026@evil.net",
         {Reason::disguisedAddress, "to"}},                                              // U+FF20 full-width @
        {"mailto:ceo%EF%B9%ABcorp.example@evil.net", {Reason::disguisedAddress, "to"}},  // U+FE6B small @
        {"mailto:?cc=ceo@corp%E2%80%AEten.live.example", {Reason::disguisedAddress, "cc"}},  // U+202E override
        {"mailto:a@x.com?bcc=ceo@%E2%81%A6corp.example", {Reason::disguisedAddress, "bcc"}},  // U+2066 isolate
        {"mailto:ceo@corp.example%E2%80%8B.evil.net", {Reason::disguisedAddress, "to"}},  // U+200B zero width
        {"mailto:ceo@corp%E3%80%82example", {Reason::disguisedAddress, "to"}},            // U+3002 ideographic stop
        {"mailto:ceo@corp%EF%BC%8Eexample", {Reason::disguisedAddress, "to"}},            // U+FF0E full-width stop
        {"mailto:ceo%C2%A0@corp.example", {Reason::disguisedAddress, "to"}},              // no-break space
        {"mailto:?to=ceo@corp.example%E2%81%A0", {Reason::disguisedAddress, "to"}},      // U+2060 word joiner
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto reading = MailtoLink::read(c.url);
        EXPECT_FALSE(reading.link);
        EXPECT_EQ(reading.refusal, c.refusal);
    }
    // The other side of the rule: letters outside ASCII must pass, so refusing everything beyond
    // ASCII would fail here. %C3%BC is "ü", and the plain comma still parts the two addresses.
    const auto accepted = MailtoLink::fromURL("mailto:j%C3%BCrgen@m%C3%BCller.example,%E7%8E%8B@%E4%BE%8B.%E4%B8%AD%E5%9B%BD");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->to, (std::vector<std::string>{"jürgen@müller.example", "王@例.中国"}));
}

// Someone else wrote the link: what it may carry is bounded, and the bound is said.
TEST(MailtoLinkTest, BoundsWhatALinkMayCarry) {
    const auto linkOf = [](std::size_t count) {
        std::string url = "mailto:";
        for (std::size_t i = 0; i < count; ++i) url += (i ? "," : "") + std::string("p") + std::to_string(i) + "@x.example";
        return url;
    };
    // Exactly the limit is still accepted.
    ASSERT_TRUE(MailtoLink::fromURL(linkOf(MailtoLink::maxRecipients)));
    // Counted over To, Cc and Bcc together.
    const auto over = MailtoLink::read(linkOf(MailtoLink::maxRecipients - 1) + "?cc=c@x.example&bcc=b@x.example");
    // The path holds one less than the limit and the Cc address fills it, so the Bcc address is
    // the one too many and the refusal names "bcc".
    EXPECT_FALSE(over.link);
    EXPECT_EQ(over.refusal, (MailtoRefusal{MailtoRefusal::Reason::tooManyRecipients, "bcc"}));
    // 7,000 recipients: refused by its length before any is read.
    EXPECT_EQ(MailtoLink::read(linkOf(7000)).refusal, (MailtoRefusal{MailtoRefusal::Reason::tooLong, ""}));
    // The text before the letters adds 24 bytes to maxLinkBytes, so the link is 24 bytes over. Cut
    // back to maxLinkBytes, it has exactly the allowed length and must be accepted.
    const std::string longBody = "mailto:a@x.example?body=" + std::string(MailtoLink::maxLinkBytes, 'a');
    EXPECT_EQ(MailtoLink::read(longBody).refusal.reason, MailtoRefusal::Reason::tooLong);
    EXPECT_TRUE(MailtoLink::fromURL(longBody.substr(0, MailtoLink::maxLinkBytes)));
}

// Only the yes or no is asked for here. The scheme has to open the URL and be followed by a colon,
// so "mailto", "mailtox:" and ":mailto:" all fail.
TEST(MailtoLinkTest, RejectsOtherURLs) {
    // Control characters do not end with ASCII: %C2%85 decodes to U+0085 and is refused as well.
    const char* urls[] = {
        "https://example.com/?to=a@x.com",
        "a@x.com",
        "mailtox:a@x.com",
        ":mailto:a@x.com",
        "",
        "mailto",
        "mailto:a@x.com?subject=%ZZ",  // broken escape
        "mailto:a@x.com?subject=%E",   // cut escape
        "mailto:%",
        "mailto:a@x.com?body=%FF%FE",  // not UTF-8
        // A control character would show one recipient and send to another.
        "mailto:boss@corp.example%00.evil.example?subject=x",
        "mailto:boss@corp.example%1B.evil.example",
        "mailto:?to=boss@corp.example%00.evil.example",
        "mailto:a@x.com?cc=b@y.com%0D%0ABcc:%20c@z.com",
        "mailto:a@x.com?bcc=b@y.com%C2%85",  // U+0085
        "mailto:a@x.com?subject=Hi%0D%0ABcc:%20c@z.com",
        "mailto:a@x.com?body=a%00b",
        "mailto:a@x.com?body=a%1Bb",
    };
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(MailtoLink::fromURL(url));
    }
}

}  // namespace
}  // namespace nalvo::model
