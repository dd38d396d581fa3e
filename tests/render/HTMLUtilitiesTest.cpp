/*
 * Feeds small HTML fragments and stored messages through the string transformations behind
 * displayed and composed mail, and compares the exact output. Remote images pass through two steps
 * whose order matters: insecure and protocol-relative references are first upgraded to https, then
 * rewritten to nalvo-image URLs from which the remote address can be read back. Other tests cover
 * the reading style, compose fonts, signatures and the plain text drawn from HTML. Since whole
 * strings are compared, spacing, quote style and letter case around a changed part belong to the
 * expectation.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "render/HTMLToPlainText.h"
#include "render/HTMLUtilities.h"
#include "render/RemoteImageURL.h"

using namespace nalvo::render;

namespace {

// Opened as binary so that the bytes arrive unchanged. A file that cannot be opened gives an empty
// string rather than an error, so the failure shows up in the comparison that uses it.
std::string readData(const std::string& name) {
    std::ifstream file(std::string(NALVO_TEST_DATA_DIR) + "/render/data/" + name, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The URL must be one that proxiedURL accepts, since the optional is dereferenced without a check.
std::string proxied(const std::string& url) { return *proxiedURL(url); }

TEST(RemoteImageURLTest, EncodesEverythingButUnreservedAndDecodesBack) {
    // The %20 already in the path becomes %2520: the percent sign is encoded as well, so that
    // decoding once gives back %20 and not a space.
    const std::string remote = "https://img.example/a%20b/~x_y-z.png?w=1&h=2#f";
    const auto url = proxiedURL(remote);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url,
              "nalvo-image://image?u=https%3A%2F%2Fimg.example%2Fa%2520b%2F~x_y-z.png%3Fw%3D1%26h%3D2%23f");
    EXPECT_EQ(remoteURL(*url), remote);
    EXPECT_EQ(proxiedURL("https://x.example/\xff"), std::nullopt);  // not text
}

TEST(RemoteImageURLTest, DecodingTable) {
    struct Case {
        const char* url;
        std::optional<std::string> remote;
    };
    // The scheme is matched in any letter case, but the parameter u only in lower case. The first
    // u wins, wherever it stands among the parameters, and what it decodes to must be an http or
    // https URL with a host.
    const Case cases[] = {
        {"nalvo-image://image?u=http%3A%2F%2Fa.example%2Fp.png", "http://a.example/p.png"},
        {"NALVO-IMAGE://image?u=https%3A%2F%2Fa.example%2F", "https://a.example/"},
        {"nalvo-image://image?u=https%3A%2F%2Ffirst.example%2F&u=https%3A%2F%2Fsecond.example%2F",
         "https://first.example/"},
        {"nalvo-image://image?U=https%3A%2F%2Fa.example%2F", std::nullopt},
        {"nalvo-image://image?x=1&u=https%3A%2F%2Fa.example%2F", "https://a.example/"},
        {"nalvo-image://image?u", std::nullopt},
        {"nalvo-image://image", std::nullopt},
        {"nalvo-image://image?u=ftp%3A%2F%2Fa.example%2F", std::nullopt},
        {"nalvo-image://image?u=https%3A%2F%2F%2Fpath", std::nullopt},
        {"https://image?u=https%3A%2F%2Fa.example%2F", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(remoteURL(c.url), c.remote);
    }
}

TEST(RewriteRemoteReferencesTest, HTMLWithoutHTTPIsUnchanged) {
    // Nothing here contains http, and the text comes back byte for byte. Some cases further down
    // have only local sources and add a stray http after the tag, which sets them apart from this
    // one.
    const std::string html = "<p>Local <img src=\"cid:a@b\"> only &amp; <b>text</b></p>";
    EXPECT_EQ(rewriteRemoteReferences(html), html);
}

TEST(RewriteRemoteReferencesTest, AttributesInTags) {
    // An &amp; in an attribute is decoded before the URL is encoded, so the case with w=1&amp;h=2
    // and those with a bare & all expect this one value. In it the & has become %26, so it needs
    // no escaping in the attribute.
    const std::string a = proxied("https://a.example/x.png?w=1&h=2");
    struct Case {
        std::string html;
        std::string expected;
    };
    // Quote style, spacing and the attribute's letter case survive, while an unquoted value gains
    // double quotes. Which attribute counts depends on the tag: src on img and input, background
    // on td and body.
    const Case cases[] = {
        {R"x(<img src="https://a.example/x.png?w=1&amp;h=2">)x", R"x(<img src=")x" + a + R"x(">)x"},
        {R"x(<img  SRC = 'https://a.example/x.png?w=1&h=2' alt=x>)x", R"x(<img  SRC = ')x" + a + R"x(' alt=x>)x"},
        {R"x(<img src=https://a.example/x.png?w=1&h=2>)x", R"x(<img src=")x" + a + R"x(">)x"},
        {R"x(<IMG src="https://a.example/x.png?w=1&h=2">)x", R"x(<IMG src=")x" + a + R"x(">)x"},
        {R"x(<input type=image src="https://a.example/x.png?w=1&h=2">)x",
         R"x(<input type=image src=")x" + a + R"x(">)x"},
        {R"x(<td background="https://a.example/x.png?w=1&h=2">)x", R"x(<td background=")x" + a + R"x(">)x"},
        {R"x(<body background='https://a.example/x.png?w=1&h=2'>)x", R"x(<body background=')x" + a + R"x('>)x"},
        // Links, scripts and frames keep their sources.
        {R"x(<a href="https://a.example/" src="https://a.example/x.png">)x",
         R"x(<a href="https://a.example/" src="https://a.example/x.png">)x"},
        {R"x(<script src="https://a.example/x.js"></script>)x", R"x(<script src="https://a.example/x.js"></script>)x"},
        {R"x(<iframe src="https://a.example/"></iframe>)x", R"x(<iframe src="https://a.example/"></iframe>)x"},
        // Local, inline and protocol-relative sources stay.
        {R"x(<img src="data:image/png;base64,AA"><img src="cid:x@y"><img src="/a.png"><img src="//a.example/x.png"> http)x",
         R"x(<img src="data:image/png;base64,AA"><img src="cid:x@y"><img src="/a.png"><img src="//a.example/x.png"> http)x"},
        {R"x(<img src="https:///nohost.png">)x", R"x(<img src="https:///nohost.png">)x"},
        // Text a reader sees is never touched.
        {R"x(<p>see src="https://a.example/x.png" or url(https://a.example/x.png)</p>)x",
         R"x(<p>see src="https://a.example/x.png" or url(https://a.example/x.png)</p>)x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(rewriteRemoteReferences(c.html), c.expected);
    }
}

TEST(RewriteRemoteReferencesTest, Srcset) {
    const std::string one = proxied("https://a.example/1.png");
    const std::string two = proxied("https://a.example/2.png");
    // A comma with no space after it still separates two candidates. The descriptor keeps the two
    // spaces in front of it.
    EXPECT_EQ(rewriteRemoteReferences(R"x(<img srcset="https://a.example/1.png 1x,https://a.example/2.png  2x">)x"),
              R"x(<img srcset=")x" + one + " 1x, " + two + R"x(  2x">)x");
    // A candidate without a descriptor is rewritten too.
    EXPECT_EQ(rewriteRemoteReferences(R"x(<source srcset="https://a.example/1.png"> http)x"),
              R"x(<source srcset=")x" + one + R"x("> http)x");
    // Local candidates stay, but the list is joined anew.
    EXPECT_EQ(rewriteRemoteReferences(R"x(<img srcset="a.png 1x,b.png 2x"> http)x"),
              R"x(<img srcset="a.png 1x, b.png 2x"> http)x");
    EXPECT_EQ(rewriteRemoteReferences(R"x(<img srcset="a.png 1x"> http)x"), R"x(<img srcset="a.png 1x"> http)x");
    // A changed srcset joins every candidate with ", ".
    EXPECT_EQ(rewriteRemoteReferences(R"x(<img srcset="a.png 1x,https://a.example/1.png 2x">)x"),
              R"x(<img srcset="a.png 1x, )x" + one + R"x( 2x">)x");
}

TEST(RewriteRemoteReferencesTest, CSSURLs) {
    const std::string a = proxied("https://a.example/bg.png");
    struct Case {
        std::string html;
        std::string expected;
    };
    // The opening quote is kept in the form it had, even as &quot;. Other details are normalised:
    // URL( "..." ) becomes url("...") without the inner spaces, and a closing quote that does not
    // match is replaced by the opening one. An @import stays as it is, although the url() after it
    // in the same style element is rewritten.
    const Case cases[] = {
        {R"x(<div style="background:url(&quot;https://a.example/bg.png&quot;)">)x",
         R"x(<div style="background:url(&quot;)x" + a + R"x(&quot;)">)x"},
        {R"x(<style>@import url("https://a.example/bg.png"); p{background:url(https://a.example/bg.png)}</style>)x",
         R"x(<style>@import url("https://a.example/bg.png"); p{background:url()x" + a + R"x()}</style>)x"},
        {R"x(<div style='background: URL( "https://a.example/bg.png" )'>)x",
         R"x(<div style='background: url(")x" + a + R"x(")'>)x"},
        {R"x(<style>p{background:url('https://a.example/bg.png")}</style>)x",
         R"x(<style>p{background:url(')x" + a + R"x(')}</style>)x"},
        {R"x(<style>p{background:url(data:image/png;base64,AA)} http</style>)x",
         R"x(<style>p{background:url(data:image/png;base64,AA)} http</style>)x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(rewriteRemoteReferences(c.html), c.expected);
    }
}

TEST(UpgradeInsecureReferencesTest, Table) {
    struct Case {
        const char* html;
        bool allowsInsecure;
        const char* expected;
    };
    // Two rules act separately. An http reference becomes https only if allowsInsecure is false,
    // while one that starts with // gets https in either case, having no scheme of its own. The
    // attribute data-src is upgraded like src, but srcset keeps its http. Quotes, or their
    // absence, and a space before the URL are left as they were.
    const Case cases[] = {
        {R"x(<img src=http://a.example/x.png>)x", false, R"x(<img src=https://a.example/x.png>)x"},
        {R"x(<img src=http://a.example/x.png>)x", true, R"x(<img src=http://a.example/x.png>)x"},
        {R"x(<div style="background:url(//a.example/x.png)">)x", false,
         R"x(<div style="background:url(https://a.example/x.png)">)x"},
        {R"x(<div style="background:url(//a.example/x.png)">)x", true,
         R"x(<div style="background:url(https://a.example/x.png)">)x"},
        {R"x(<td BACKGROUND = " //a.example/x.png">)x", true, R"x(<td BACKGROUND = " https://a.example/x.png">)x"},
        {R"x(<img data-src="http://a.example/x.png">)x", false, R"x(<img data-src="https://a.example/x.png">)x"},
        {R"x(<img srcset="http://a.example/x.png 1x">)x", false, R"x(<img srcset="http://a.example/x.png 1x">)x"},
        {R"x(<img src="https://a.example/x.png">)x", false, R"x(<img src="https://a.example/x.png">)x"},
        {R"x(<style>p{background:url('http://a.example/x.png')}</style>)x", false,
         R"x(<style>p{background:url('https://a.example/x.png')}</style>)x"},
        // The text a reader sees keeps its words.
        {R"x(<p>write src=//x or url(//y)</p>)x", false, R"x(<p>write src=//x or url(//y)</p>)x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(upgradeInsecureReferences(c.html, c.allowsInsecure), c.expected);
    }
}

TEST(UpgradeInsecureReferencesTest, ProtocolRelativeReferenceIsRewrittenAfterTheUpgrade) {
    const std::string html = R"x(<img src="//a.example/x.png">)x";
    // The upgrade has to come first: rewriting leaves a // source alone, so in the other order the
    // image would end up as a plain https URL instead of a nalvo-image one.
    EXPECT_EQ(rewriteRemoteReferences(upgradeInsecureReferences(html, false)),
              R"x(<img src=")x" + proxied("https://a.example/x.png") + R"x(">)x");
}

TEST(ReadingDocumentTest, GoldenDocuments) {
    const std::string body = "  \n<p>Hello <b>there</b></p>\n\n";
    // When the last argument is true, both colour schemes give the same document, which is why two
    // of the comparisons share one file.
    EXPECT_EQ(wrapReadingHTML(body, ColorScheme::light, false), readData("reading-light.html"));
    EXPECT_EQ(wrapReadingHTML(body, ColorScheme::dark, false), readData("reading-dark.html"));
    EXPECT_EQ(wrapReadingHTML(body, ColorScheme::dark, true), readData("reading-white.html"));
    EXPECT_EQ(wrapReadingHTML(body, ColorScheme::light, true), readData("reading-white.html"));
}

TEST(ReadingDocumentTest, DocumentsGetTheStyleElementOnly) {
    const std::string style = readingStyleSheet(ColorScheme::light, false);
    const std::string element = "<style>" + style + "</style>";
    // The style element goes in front of the closing head tag if there is one, else in front of
    // the closing body tag, else at the very start with a newline after it. The tags are found in
    // any letter case, and white space before the document is dropped.
    EXPECT_EQ(wrapReadingHTML("  \n<HTML><Head><title>t</title></HEAD><body>x</body></HTML>", ColorScheme::light, false),
              "<HTML><Head><title>t</title>" + element + "</HEAD><body>x</body></HTML>");
    EXPECT_EQ(wrapReadingHTML("<!doctype html><p>x</p></BODY>", ColorScheme::light, false),
              "<!doctype html><p>x</p>" + element + "</BODY>");
    EXPECT_EQ(insertReadingStyle("s", "<html><p>x</p>"), "<style>s</style>\n<html><p>x</p>");
}

TEST(HTMLEntitiesTest, DecodesCharacterReferencesAndTheSixNames) {
    // Names are read in any letter case, as is the x of a hexadecimal reference.
    EXPECT_EQ(decodeHTMLEntities("&#65;&#x42;&#X43; &lt;&Gt; a&nbsp;b &AMP;"), "ABC <> a\u00A0b &");
    // The name eacute is not among the six, D800 is a surrogate, and 1114112 is 0x110000, one past
    // the last code point. Each of them stays as it was written.
    EXPECT_EQ(decodeHTMLEntities("&eacute; &#xD800; &#1114112;"), "&eacute; &#xD800; &#1114112;");
}

TEST(ComposeFontTest, Table) {
    // With neither a family nor a size chosen there is no wrapping div either.
    EXPECT_EQ(applyComposeFont("<p>x</p>", std::nullopt, std::nullopt), "<p>x</p>");
    // The chosen size sits on a wrapping div, and a font-size on an inner element would override
    // it, so that declaration is cut out. The others remain: "font-size: 9px; color: red" leaves "
    // color: red" with its leading space.
    EXPECT_EQ(applyComposeFont(R"x(<p style="font-size: 9px; color: red">x</p>)x", std::nullopt, 14.0),
              R"x(<div style="font-size: 14.0px"><p style=" color: red">x</p></div>)x");
    // The size attribute of a font element would override the div as well, so it goes, while color
    // stays.
    EXPECT_EQ(applyComposeFont(R"x(<font size="2" color=red>a</font><FONT size=3>b</FONT>)x", std::nullopt, 12.5),
              R"x(<div style="font-size: 12.5px"><font color=red>a</font><FONT>b</FONT></div>)x");
    // A style attribute that loses its last declaration stays behind empty, whereas face is
    // removed altogether.
    EXPECT_EQ(applyComposeFont(R"x(<span style="font-family: Arial;">a</span><font face="Times">b</font>)x",
                               std::string("Helvetica Neue"), 13.0),
              R"x(<div style="font-family: 'Helvetica Neue'; font-size: 13.0px"><span style="">a</span><font>b</font></div>)x");
    // A family name cannot leave its CSS string or the attribute.
    EXPECT_EQ(applyComposeFont("x", std::string(R"x(A'"><script>)x"), std::nullopt),
              R"x(<div style="font-family: 'A\27 \22 \3E \3C script\3E '">x</div>)x");
}

TEST(SignatureBlockTest, PlainAndHTMLForms) {
    // An empty signature still gives the two breaks, in both forms.
    EXPECT_EQ(signatureBlock(""), (SignatureBlock{"\n\n", "<br><br>"}));
    // The plain form is the text of the HTML; the HTML form loses only the white space around it.
    EXPECT_EQ(signatureBlock("  <div>Ann <b>Smith</b><br>Sales</div>\n"),
              (SignatureBlock{"\n\nAnn Smith\nSales", "<br><br><div>Ann <b>Smith</b><br>Sales</div>"}));
}

TEST(HTMLToPlainTextTest, StructureBecomesLines) {
    struct Case {
        const char* html;
        const char* text;
    };
    // Neighbouring blocks are parted by a single newline, and none follows the last one. Runs of
    // white space shrink to one space except inside pre. Cells are joined by tabs, and list items
    // get a bullet or their number. A byte that is not UTF-8 becomes U+FFFD, which is ef bf bd in
    // the expected text.
    const Case cases[] = {
        {"   \n\t ", ""},
        {"plain &amp; simple", "plain & simple"},
        {"<p>One</p><p>Two</p>", "One\nTwo"},
        {"a<br>b<BR/>c<br />d", "a\nb\nc\nd"},
        {"<div>  lots   of\n  space </div>", "lots of space"},
        {"<ul><li>first</li><li>second</li></ul>", "\u2022 first\n\u2022 second"},
        {"<ol><li>first</li><li>second</li></ol>", "1. first\n2. second"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>", "a\tb\nc\td"},
        {"<head><title>T</title><style>p{}</style></head><script>x()</script><p>Body</p>", "Body"},
        {"<pre>  keep\n    this</pre>after", "keep\n    this\nafter"},
        {"<p>caf\xc3\xa9 &#8364;</p>", "caf\xc3\xa9 \xe2\x82\xac"},
        {"<p>broken \xff byte</p>", "broken \xef\xbf\xbd byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(htmlToPlainText(c.html), c.text);
    }
}

TEST(HTMLToPlainTextTest, RealMessages) {
    // No-break spaces survive three in a row, although a run of ordinary spaces would shrink to
    // one.
    EXPECT_EQ(htmlToPlainText(readData("webmail-014.html")),
              "Dear all,\n\nI am writting my first C application to access the shapefile and retrieve some data. "
              "I'm trying to use the shapelib to achieve that unfortunately I'm keeping on having the following "
              "errors:\n\u00A0\u00A0\u00A0 /home/geotema/valatest/src/readshapetest.c:19: undefined reference to "
              "`SHPOpen'\n\u00A0\u00A0\u00A0 /home/geotema/valatest/src/readshapetest.c:21: undefined reference to "
              "`SHPGetInfo'\n\nI cannot figure out what is missing. could anyone help me to sort out this "
              "issue???\n\nCheers");
    EXPECT_EQ(htmlToPlainText(readData("thunderbird-019.html")), "Search for h\u00f6h\u00f6");
    EXPECT_EQ(htmlToPlainText(readData("mhtml.html")), "def");
}

TEST(HTMLToPlainTextTest, DeepNestingDoesNotExhaustTheStack) {
    std::string html;
    // None of these divs is closed. A walk that called itself once per element would need 20,000
    // nested calls here. The empty levels must not add blank lines either.
    for (int i = 0; i < 20000; ++i) html += "<div>";
    html += "deep";
    EXPECT_EQ(htmlToPlainText(html), "deep");
}

}  // namespace
