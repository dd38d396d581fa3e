#include "model/MailtoLink.h"

#include <gtest/gtest.h>

namespace nalvo::model {
namespace {

TEST(MailtoLinkTest, ParsesLinks) {
    struct Case {
        const char* name;
        std::string url;
        MailtoLink expected;
    };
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
        EXPECT_EQ(reading.refusal, c.refusal);
    }
}

TEST(MailtoLinkTest, RejectsOtherURLs) {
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
