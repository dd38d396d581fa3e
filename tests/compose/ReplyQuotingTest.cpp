/*
 * Pins down the exact text and markup of quoted replies, and how a sent message is split back into
 * body and quote. The early tests cover subjects, attribution lines and the two outgoing bodies;
 * the middle ones cover sanitising and the helpers that cut pieces out of HTML. The last ones feed
 * composed output into splitGmailQuote, so they depend on both directions agreeing on the same
 * block markup. Expected blocks are built by one shared helper, and a change to the composer's
 * markup has to be matched there.
 */
#include <gtest/gtest.h>

#include <map>

#include "compose/ReplyQuoting.h"
#include "model/DateDisplay.h"

using namespace nalvo;
using namespace nalvo::compose;

namespace {

// Changes only A to Z and does not consult the locale, so the J of a mixed-case scheme finds the
// key 'j' in the spelling table.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The comparison is byte for byte, and the leading <br> belongs to the block, not to the body
// before it.
const std::string kBlockOpen = "<br><div class=\"gmail_quote\"><div class=\"gmail_attr\">";
const std::string kBlockQuote =
    "</div><blockquote class=\"gmail_quote\" style=\"margin:0 0 0 .8ex;border-left:1px solid #ccc;padding-left:1ex\">";
const std::string kBlockClose = "</blockquote></div>";

// Both arguments are inserted as they are, so a caller passes text that is already escaped, such
// as "&lt;B&gt;" for <B>.
std::string block(const std::string& attribution, const std::string& quoteHTML) {
    return kBlockOpen + attribution + kBlockQuote + quoteHTML + kBlockClose;
}

}  // namespace

TEST(ReplyQuotingTest, Subjects) {
    struct Case {
        const char* subject;
        const char* reply;
        const char* forward;
    };
    // A prefix is recognised in any letter case and without a space after it, but the colon is
    // needed: "Reply needed" still gets "Re: ". Reply and forward prefixes are judged separately,
    // so "Fwd: Offer" becomes "Re: Fwd: Offer" yet stays unchanged when forwarded. Trimming also
    // covers U+00A0 and U+2028, and a blank subject leaves the bare prefix with its trailing
    // space.
    const Case cases[] = {
        {"RE: Offer", "RE: Offer", "Fwd: RE: Offer"},
        {"re:Offer", "re:Offer", "Fwd: re:Offer"},
        {"Re: Offer", "Re: Offer", "Fwd: Re: Offer"},
        {"   ", "Re: ", "Fwd: "},
        {"Fwd: Offer", "Re: Fwd: Offer", "Fwd: Offer"},
        {"FW: Offer", "Re: FW: Offer", "FW: Offer"},
        {"fw:Offer", "Re: fw:Offer", "fw:Offer"},
        {"  Offer \n", "Re: Offer", "Fwd: Offer"},
        {"Reply needed", "Re: Reply needed", "Fwd: Reply needed"},
        {"\u00a0Fwd: x\u2028", "Re: Fwd: x", "Fwd: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        EXPECT_EQ(replySubject(c.subject), c.reply);
        EXPECT_EQ(forwardSubject(c.subject), c.forward);
    }
}

TEST(ReplyQuotingTest, AttributionAtPinnedLocaleAndZone) {
    // The same instant must read 2:07 PM in UTC and 15:07 in Berlin, which is one hour ahead in
    // March. The US form has a narrow no-break space, U+202F, before PM, so an ordinary space
    // there would fail the comparison. Without a date the attribution shrinks to the name, and the
    // formatter can be left out.
    const Instant date = Instant::fromUnixMilliseconds(1709647629000);  // 2024-03-05 14:07:09 UTC
    model::DateDisplay us("en_US", "UTC");
    model::DateDisplay berlin("de_DE", "Europe/Berlin");
    EXPECT_EQ(replyAttribution("Ann <ann@x.example>", date, us),
              "On Mar 5, 2024, 2:07\u202fPM, Ann <ann@x.example> wrote:");
    EXPECT_EQ(replyAttribution("Ann <ann@x.example>", date, berlin), "On 05.03.2024, 15:07, Ann <ann@x.example> wrote:");
    EXPECT_EQ(replyAttribution("Ann", std::nullopt, us), "Ann wrote:");
    EXPECT_EQ(replyAttribution("Ann", std::nullopt), "Ann wrote:");
}

TEST(ReplyQuotingTest, OutgoingBodiesWithoutQuote) {
    EXPECT_EQ(composeOutgoingBodies("p", "<b>h</b>", true, std::nullopt), (OutgoingBodies{"p", "<b>h</b>", true}));
    // Without the rich flag and without a quote, the HTML passed in is discarded, not sent along.
    EXPECT_EQ(composeOutgoingBodies("p", "<b>h</b>", false, std::nullopt), (OutgoingBodies{"p", "", false}));
}

TEST(ReplyQuotingTest, QuotedPlainLines) {
    struct Case {
        const char* text;
        const char* quoted;
    };
    // CR LF counts as one break, and a break at the very end opens one more, empty line, quoted as
    // a bare ">" with no space after it. Vertical tab, form feed, U+0085, U+2028 and U+2029 break
    // lines too. The literal is split after \x0b and \x0c because a hex escape would otherwise
    // take the following d or e as a further digit.
    const Case cases[] = {
        {"one\n\nthree", "> one\n>\n> three"},
        {"one\n", "> one\n>"},
        {"a\r\nb\rc", "> a\n> b\n> c"},
        {"a\u2028b\u0085c\x0b" "d\x0c" "e\u2029", "> a\n> b\n> c\n> d\n> e\n>"},
        {"", ">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto out = composeOutgoingBodies("Body", "", false, QuotedMessage{"A wrote:", c.text, std::nullopt, std::nullopt});
        EXPECT_EQ(out.plainText, std::string("Body\n\nA wrote:\n") + c.quoted);
        // The body was plain, but a quote makes the message rich, since the quote block exists
        // only as HTML.
        EXPECT_TRUE(out.isRich);
    }
}

TEST(ReplyQuotingTest, QuoteBlockPlacement) {
    // With no HTML in the quote, its text is escaped and its line breaks become <br>.
    const QuotedMessage textQuote{"On x, <B> & C wrote:", "q1\nq<2>", std::nullopt, std::nullopt};
    const std::string attr = "On x, &lt;B&gt; &amp; C wrote:";
    struct Case {
        const char* what;
        const char* plain;
        const char* html;
        bool rich;
        std::string expected;
    };
    // HTML passed without the rich flag is ignored in favour of the plain text. In a document the
    // block goes before the last </body>, found in any letter case, even when that one stands
    // inside a comment as it does here.
    const Case cases[] = {
        {"plain reply: escaped text with <br>", "Hi & <you>\r\nbye", "<p>ignored</p>", false,
         "Hi &amp; &lt;you&gt;<br>bye" + block(attr, "q1<br>q&lt;2&gt;")},
        {"rich fragment: appended", "x", "<p>Hi</p>", true, "<p>Hi</p>" + block(attr, "q1<br>q&lt;2&gt;")},
        {"rich document: before the last </body>", "x", "<html><body>a</body><!-- </BODY> --></html>", true,
         "<html><body>a</body><!-- " + block(attr, "q1<br>q&lt;2&gt;") + "</BODY> --></html>"},
        {"rich flag with empty HTML uses the plain text", "p\nq", "", true, "p<br>q" + block(attr, "q1<br>q&lt;2&gt;")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = composeOutgoingBodies(c.plain, c.html, c.rich, textQuote);
        EXPECT_EQ(out.html, c.expected);
        EXPECT_TRUE(out.isRich);
    }
    // The attribution stays as it is in the plain text.
    EXPECT_EQ(composeOutgoingBodies("x", "", false, textQuote).plainText, "x\n\nOn x, <B> & C wrote:\n> q1\n> q<2>");
}

TEST(ReplyQuotingTest, QuotedHTMLIsTheBodyContentOfTheOriginal) {
    // Only what lies inside the body element is quoted, so the title and the body's own class
    // disappear. The text "t" plays no part in the HTML because the quote brings its own.
    const QuotedMessage quote{"A wrote:", "t", "<html><head><title>T</title></head><body class=\"m\"><p>orig</p></body></html>",
                              std::nullopt};
    EXPECT_EQ(composeOutgoingBodies("", "<p>r</p>", true, quote).html, "<p>r</p>" + block("A wrote:", "<p>orig</p>"));
    const QuotedMessage fragment{"A wrote:", "t", "<p>no body tag</p>", std::nullopt};
    EXPECT_EQ(composeOutgoingBodies("", "<p>r</p>", true, fragment).html, "<p>r</p>" + block("A wrote:", "<p>no body tag</p>"));
}

TEST(ReplyQuotingTest, QuotedHTMLFromMailIsSanitised) {
    struct Case {
        const char* html;
        const char* safe;
    };
    // Script, iframe and object go together with their content, while a form loses its tag and
    // keeps its children. Handlers such as onclick are dropped but class stays, and an unquoted
    // src=x comes back in quotes. Character references are resolved before the scheme is judged:
    // "jAvA&#x53;cript:" reads as javascript, so the link loses its href and keeps its text.
    const Case cases[] = {
        {"<p>ok</p><script>alert(1)</script>", "<p>ok</p>"},
        {"<p onclick=\"x()\" class=\"c\">a</p>", "<p class=\"c\">a</p>"},
        {"<img src=x onerror=alert(1)>", "<img src=\"x\">"},
        {"<a href=\" jAvA&#x53;cript:alert(1)\">l</a>", "<a>l</a>"},
        {"<a href=\"javascr&Tab;ipt:alert(1)\">l</a><a href=\"java&NewLine;scr&#9;ipt:x\">m</a>", "<a>l</a><a>m</a>"},
        {"<a href=\"vbscript:x\">l</a><a href=\"https://e.example/\">m</a>", "<a>l</a><a href=\"https://e.example/\">m</a>"},
        {"<b>t</b><iframe src=\"https://e.example\"></iframe><object data=x></object><embed src=y>", "<b>t</b>"},
        {"<form action=\"https://e.example\"><b>inside</b></form>", "<b>inside</b>"},
        {"<base href=\"https://e.example/\"><meta http-equiv=\"refresh\" content=\"0\"><p>b</p>", "<p>b</p>"},
        {"<p>one only: the \"on\" word stays</p>", "<p>one only: the \"on\" word stays</p>"},
        {"<p>Gr\u00fc\u00dfe</p>", "<p>Gr\u00fc\u00dfe</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(sanitizeQuotedHTML(c.html), c.safe);
    }
    // Goes through the composer to show that it both cuts out the body content and sanitises it.
    const QuotedMessage quote{"A wrote:", "t", "<body><p>x</p><script>bad()</script></body>", std::nullopt};
    EXPECT_EQ(composeOutgoingBodies("", "<p>r</p>", true, quote).html, "<p>r</p>" + block("A wrote:", "<p>x</p>"));
}

// Every spelling of a script scheme a browser engine reads as one: each character as
// a named, decimal or hexadecimal reference, with or without the semicolon, and tabs
// and line breaks written as references between the characters.
TEST(ReplyQuotingTest, ScriptSchemesInEverySpellingAreRemoved) {
    // Each key is the lower-case letter to be replaced by the listed forms. The forms lacking a
    // semicolon are decimal, where the next letter ends the number; in hexadecimal, "&#x3A"
    // followed by "alert" would take in the a as another digit.
    const std::map<char, std::vector<std::string>> spellings = {
        {':', {"&colon;", "&#58;", "&#x3A;", "&#58", "&#0000058;"}},
        {'j', {"&#106;", "&#x6A;", "&#106"}},
        {'t', {"&#116", "&#x74;"}},
    };
    const std::vector<std::string> separators = {"&Tab;", "&NewLine;", "&#9;", "&#x0A;", "&#13;", "\t"};
    std::vector<std::string> urls;
    // Each scheme gives 10 respelled URLs, 6 with a separator inside and 1 with leading blanks, so
    // 51 in all.
    for (const std::string scheme : {"javascript:", "vbscript:", "JaVaScRiPt:"}) {
        for (const auto& [c, forms] : spellings) {
            for (const auto& form : forms) {
                std::string url;
                // Replaces every occurrence of the letter in the scheme. A scheme without it, such
                // as vbscript: for 'j', comes through in its plain spelling and is still checked.
                for (char s : scheme) url += asciiLower(s) == c ? form : std::string(1, s);
                urls.push_back(url + "alert(1)");
            }
        }
        // The separator goes after the fourth character, giving for instance "java&Tab;script:x"
        // or "vbsc&Tab;ript:x".
        for (const auto& separator : separators) urls.push_back(scheme.substr(0, 4) + separator + scheme.substr(4) + "x");
        // The last character, the colon, is cut off and written as a reference, behind a tab, a
        // line break and a space: "&Tab;&NewLine; javascript&colon;x".
        urls.push_back("&Tab;&NewLine; " + scheme.substr(0, scheme.size() - 1) + "&colon;x");
    }
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        // Just the attribute goes; the link text and the now empty img element remain.
        EXPECT_EQ(sanitizeQuotedHTML("<a href=\"" + url + "\">l</a><img src=\"" + url + "\">"), "<a>l</a><img>");
    }
    // Other schemes keep their links, however they are spelled.
    for (const std::string html : {"<a href=\"https&colon;//e.example/\">l</a>", "<a href=\"&#104;ttps://e.example/\">l</a>"})
        EXPECT_NE(sanitizeQuotedHTML(html).find("href="), std::string::npos) << html;
}

TEST(ReplyQuotingTest, HTMLBodyContent) {
    struct Case {
        const char* html;
        const char* content;
    };
    // Content runs from the end of the opening tag to the last </body>, or to the end of the text
    // if there is none, so "<body>a</body>b</body>" gives "a</body>b". The input comes back whole
    // when there is no complete opening tag, or when the last </body> stands before it.
    const Case cases[] = {
        {"<html><BODY style=\"x\">in</body></html>", "in"},
        {"<body>a</body>b</body>", "a</body>b"},
        {"<body>open", "open"},
        {"no body", "no body"},
        {"<body never closed", "<body never closed"},
        {"</body><body>", "</body><body>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(htmlBodyContent(c.html), c.content);
    }
}

TEST(ReplyQuotingTest, InnerHTMLOfElement) {
    const std::string html =
        "<div class=\"gmail_quote x\"><div class=\"gmail_attr\">Attr <b>b</b></div>"
        "<blockquote class=\"gmail_quote\"><blockquote class=\"gmail_quote\">inner</blockquote>outer</blockquote></div>";
    EXPECT_EQ(innerHTMLOfElement("div", "gmail_attr", html), "Attr <b>b</b>");
    // The inner blockquote has the same tag, so nesting must be counted: stopping at the first
    // closing tag would lose "outer".
    EXPECT_EQ(innerHTMLOfElement("blockquote", "gmail_quote", html),
              "<blockquote class=\"gmail_quote\">inner</blockquote>outer");
    EXPECT_EQ(innerHTMLOfElement("div", "gmail_none", html), std::nullopt);
    // The class is found only in double quotes, though tag and attribute names match in any letter
    // case. An element that is never closed gives no result, and a stray closing tag before it
    // does not count as its end.
    EXPECT_EQ(innerHTMLOfElement("div", "gmail_attr", "<div class='gmail_attr'>single quotes</div>"), std::nullopt);
    EXPECT_EQ(innerHTMLOfElement("div", "gmail_attr", "<DIV CLASS=\"gmail_attr\">a</DIV>"), "a");
    EXPECT_EQ(innerHTMLOfElement("div", "gmail_attr", "</div><div class=\"gmail_attr\">unclosed"), std::nullopt);
}

TEST(ReplyQuotingTest, SplitGmailQuoteRoundTrips) {
    struct Case {
        const char* what;
        std::string plain;
        std::string html;
        bool rich;
        std::optional<std::string> quoteHTML;
    };
    // These vary where the block lands: after a fragment, inside a document, after escaped plain
    // text, and after a body that already ends in breaks.
    const Case cases[] = {
        {"rich fragment, nested quotes", "Thanks!", "<p>Thanks!</p>", true,
         "<p>orig</p><blockquote class=\"gmail_quote\">older</blockquote>"},
        {"rich document", "Thanks!", "<html><body><p>Thanks!</p></body></html>", true, "<p>orig</p>"},
        {"plain reply with line breaks", "Line 1\nLine 2", "", false, std::nullopt},
        {"body ending in breaks", "See below", "<p>See below</p><br><br/>", true, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QuotedMessage original{"On Mar 5, 2024, Ann <ann@x.example> wrote:", "orig text", c.quoteHTML, "<p>shown</p>"};
        const auto sent = composeOutgoingBodies(c.plain, c.html, c.rich, original);
        const auto split = splitGmailQuote(sent.plainText, sent.html);
        ASSERT_TRUE(split);
        EXPECT_EQ(split->plainText, c.plain);
        // The HTML for a plain body is spelled out for the one plain case in the table; another
        // plain case would need its own expected value.
        const std::string expectedBody =
            c.rich ? std::string(c.html) : std::string("Line 1<br>Line 2");
        std::string trimmedBody = expectedBody;
        // Splitting removes the breaks right before the block, and so the body's own trailing
        // <br><br/> along with the one the block starts with.
        if (c.what == std::string("body ending in breaks")) trimmedBody = "<p>See below</p>";
        EXPECT_EQ(split->html, trimmedBody);
        EXPECT_EQ(split->quote.attribution, original.attribution);
        // A quote that had only text returns as HTML, because the sent HTML part no longer shows
        // the difference.
        EXPECT_EQ(split->quote.html, c.quoteHTML ? *c.quoteHTML : std::string("orig text"));
        // The fourth value of the original, "<p>shown</p>", is not written into the message and so
        // cannot be recovered.
        EXPECT_EQ(split->quote.displayHTML, std::nullopt);
        EXPECT_FALSE(split->quote.text.empty());
        // Saving the reopened draft again gives the same message.
        const auto again = composeOutgoingBodies(split->plainText, split->html, true, split->quote);
        // Compares the two splits, not the two messages, since trailing breaks trimmed the first
        // time are missing from the second message.
        EXPECT_EQ(splitGmailQuote(again.plainText, again.html), split);
    }
}

TEST(ReplyQuotingTest, SplitGmailQuoteEdges) {
    EXPECT_EQ(splitGmailQuote("p", "<p>no quote</p>"), std::nullopt);
    // The class alone is not enough; a div has to open before it for the block to have a start.
    EXPECT_EQ(splitGmailQuote("p", "<span class=\"gmail_quote\">no div before</span>"), std::nullopt);
    // The plain part was written elsewhere: the body comes from the HTML.
    const auto other = splitGmailQuote("Different text", "<p>Mine</p><br>" + block("A wrote:", "q"));
    ASSERT_TRUE(other);
    // "Mine" is the HTML body reduced to text, with the tags and the trailing break gone. The
    // quote text "q" is likewise taken from the block, as the plain part holds no quoted lines.
    EXPECT_EQ(other->plainText, "Mine");
    EXPECT_EQ(other->quote.text, "q");
    // A block without a blockquote is the quote as a whole.
    const auto bare = splitGmailQuote("", "x<div class=\"gmail_quote\">just text</div>");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->html, "x");
    // With no gmail_attr element there is nothing to take an attribution from, so it is empty, and
    // the quote keeps its surrounding div.
    EXPECT_EQ(bare->quote.attribution, "");
    EXPECT_EQ(bare->quote.html, "<div class=\"gmail_quote\">just text</div>");
    // A last </body> before the block leaves the block empty.
    const auto early = splitGmailQuote("", "</body><div class=\"gmail_quote_x\">q</div>");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->html, "</body><div class=\"gmail_quote_x\">q</div>");
}
