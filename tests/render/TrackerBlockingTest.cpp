/*
 * Checks how tracking images in mail HTML are found and replaced, and how tracking parameters are
 * taken out of links. The two small decisions come first, each against a table: whether an address
 * belongs to a listed service, and whether an img tag would show nothing. The later tests give
 * whole bodies to blockTrackingImages, where either answer is enough to block a web image, and
 * compare both the rewritten HTML and the list of names it reports. Link cleaning is separate and
 * works on a single address.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "render/TrackerBlocking.h"

using namespace nalvo::render;

namespace {

// A std::string, so that expected HTML can be joined with + from literals on both sides of it.
const std::string pixel = std::string(blankPixelDataURI);

TEST(KnownTrackerServiceTest, HostsAndPathPrefixes) {
    struct Case {
        const char* url;
        // No value means that no listed service claims the address. That alone doesn't spare the
        // image, since blockTrackingImages can still block it for its markup.
        std::optional<std::string> service;
    };
    // A listed domain covers its subdomains at a dot boundary, in any case, and then the path must
    // begin with a listed prefix. So "us5.list-manage.com/track/open.php" counts, while the same
    // host with "/track/click" doesn't, because that is a link and not an open. Some hosts, such
    // as trk.klaviyomail.com, count with whatever path follows. The mailto row has a listed domain
    // but no web host, so it gives no service.
    const Case cases[] = {
        {"https://us5.list-manage.com/track/open.php?u=1&id=2", "Mailchimp"},
        {"https://list-manage.com/track/open.php", "Mailchimp"},
        {"https://US5.List-Manage.COM/track/open.php", "Mailchimp"},
        {"https://us5.list-manage.com/track/click?u=1", std::nullopt},
        {"https://us5.list-manage.com/Track/open.php", std::nullopt},  // prefixes compare with case
        {"https://notlist-manage.com/track/open.php", std::nullopt},   // same letters, other domain
        {"https://u123.ct.sendgrid.net/wf/open?upn=x", "SendGrid"},
        {"https://x.r.us-east-1.awstrack.me/I0/0100/abc", "Amazon SES"},
        {"https://t.hubspotemail.net/e2t/to/abc", "HubSpot"},
        {"https://t.hubspotemail.net/e1t/o/abc", "HubSpot"},
        {"https://t.hubspotemail.net/e3t/x", std::nullopt},
        {"https://track.hubspot.com/anything", "HubSpot"},
        {"https://trk.klaviyomail.com/anything/at/all", "Klaviyo"},
        {"https://www.google-analytics.com/collect?v=1", "Google Analytics"},
        {"https://mailfoogae.appspot.com/t?sender=a", "Streak"},
        {"https://other.appspot.com/t", std::nullopt},
        {"https://www.facebook.com/tr?id=1", "Meta"},
        {"https://x.com/scribe/ibis", "X"},
        {"https://medium.com/_/stat?event=email.opened", "Medium"},
        {"https://track.customer.io/e/o/abc", "Customer.io"},
        {"https://example.com/track/open", std::nullopt},
        {"not a url", std::nullopt},
        {"mailto:someone@list-manage.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The rows share one EXPECT line, so the trace is what tells which address failed.
        SCOPED_TRACE(c.url);
        EXPECT_EQ(knownTrackerService(c.url), c.service);
    }
}

TEST(IsInvisibleImageTest, SizesAndStyles) {
    struct Case {
        const char* tag;
        bool invisible;
    };
    // Width and height must both be given and be 0 or 1, as attributes or as style properties: 1
    // by 1 is invisible, but width 1 alone or 600 by 1 isn't. Text that isn't a plain number, such
    // as "1.2.3" or ".", counts as no match and must not raise an error. Property names match
    // whole, so max-width is not width. Opacity hides the image when written as 0, whereas 0.5 and
    // 0.0 leave it alone.
    const Case cases[] = {
        {R"x(<img src="x" width="1" height="1">)x", true},
        {R"x(<img src="x" width="0" height="0">)x", true},
        {R"x(<img src="x" WIDTH=1 HEIGHT='1'>)x", true},
        {R"x(<img src="x" width="1">)x", false},
        {R"x(<img src="x" width="1.5" height="1">)x", false},
        {R"x(<img src="x" width="1.2.3" height="1">)x", false},
        {R"x(<img src="x" width="." height="1">)x", false},
        {R"x(<img src="x" width="600" height="1">)x", false},
        {R"x(<img src="x" data-width="1" data-height="1">)x", false},  // whole attribute names only
        {R"x(<img src="x" style="display: none">)x", true},
        {R"x(<img src="x" style="DISPLAY:NONE">)x", true},
        {R"x(<img src="x" style="visibility: hidden;">)x", true},
        {R"x(<img src="x" style="opacity: 0.5">)x", false},
        {R"x(<img src="x" style="opacity:0.0">)x", false},
        {R"x(<img src="x" style="opacity: 0">)x", true},
        {R"x(<img src="x" style='opacity:0'>)x", true},
        {R"x(<img src="x" style="opacity:0; border:0">)x", true},
        {R"x(<img src="x" style="max-width:1px; max-height:1px">)x", false},
        {R"x(<img src="x" style="width:1px;height:1px">)x", true},
        {R"x(<img src="x" style="width: 1px; height: 1px">)x", true},
        {R"x(<img src="x" style="width:1px">)x", false},
        {R"x(<img src="x" style="width:2px;height:1px">)x", false},
        {R"x(<img src="x" data-style="display:none">)x", false},
        {R"x(<img src="x">)x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(isInvisibleImage(c.tag), c.invisible);
    }
}

TEST(BlockTrackingImagesTest, BodiesWithoutTrackersComeBackIdentical) {
    // All images here except photo.jpg are 1 by 1, so size alone would block them. They stay
    // because their source is missing, relative, malformed, or uses cid: or data:, and so names no
    // web host.
    const std::string bodies[] = {
        "<p>No images at all &amp; nothing else</p>",
        R"x(<img src="cid:part1@example.com" width="1" height="1"><img src="data:image/png;base64,AAAA" width=1 height=1>)x",
        R"x(<IMG SRC="https://example.com/photo.jpg" width="600" height="400">)x",
        R"x(<img alt="no source" width="1" height="1">)x",
        R"x(<img src="/relative/pixel.gif" width="1" height="1">)x",
        R"x(<img src="https://exa mple.com/p.gif" width="1" height="1">)x",
        "",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        const auto result = blockTrackingImages(body);
        // The comparison is exact, so upper-case tags, unquoted values and entities must come back
        // as they were written; parsing the body and writing it out anew would fail here.
        EXPECT_EQ(result.html, body);
        EXPECT_TRUE(result.blocked.empty());
    }
}

TEST(BlockTrackingImagesTest, KnownServiceIsReplacedKeepingEveryOtherAttribute) {
    // There is no width, height or style, so the block rests on the service alone. The source uses
    // single quotes and spaces around "=", to show how little of the tag is touched.
    const std::string html =
        R"x(<p>Hi</p><img class="p" SRC = 'https://us5.list-manage.com/track/open.php?u=1&amp;id=2' alt="" border=0>)x";
    const auto result = blockTrackingImages(html);
    // Just the value changes: it gets double quotes and the marker attribute right behind it. "SRC
    // = " keeps its case and spaces, and the unquoted border=0 survives.
    EXPECT_EQ(result.html, R"x(<p>Hi</p><img class="p" SRC = ")x" + pixel +
                               R"x(" data-nalvo-blocked="tracker" alt="" border=0>)x");
    EXPECT_EQ(result.blocked, std::vector<std::string>{"Mailchimp"});
}

TEST(BlockTrackingImagesTest, InvisibleImagesOnOtherHostsAreNamedByHost) {
    struct Case {
        const char* html;
        std::vector<std::string> blocked;
    };
    const Case cases[] = {
        {R"x(<img src="https://www.Shop.example/o.gif" width="1" height="1">)x", {"shop.example"}},
        {R"x(<img src=http://news.example/o.gif style="display: none">)x", {"news.example"}},
        // A listed host outside its path prefix: only its markup can block it.
        {R"x(<img src="https://us5.list-manage.com/logo.png" width="1" height="1">)x", {"us5.list-manage.com"}},
        {R"x(<img src="https://us5.list-manage.com/logo.png">)x", {}},
        {R"x(<img src="https://www.?x.example/o.gif" width="1" height="1">)x", {"www."}},  // never an empty name
        {R"x(<img src="https://example.com/o.gif" width="1">)x", {}},
        {R"x(<img src="https://example.com/o.gif" width="1.5" height="1">)x", {}},
        // The source is matched after "&amp;" is decoded and white space trimmed.
        {R"x(<img src="  https://t.hubspotemail.net/e1t/o/x?a=1&amp;b=2  ">)x", {"HubSpot"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const auto result = blockTrackingImages(c.html);
        EXPECT_EQ(result.blocked, c.blocked);
        // The marker must be present exactly when something was reported, so both sides are
        // reduced to booleans and compared.
        EXPECT_EQ(result.html.find("data-nalvo-blocked") != std::string::npos, !c.blocked.empty());
    }
}

TEST(BlockTrackingImagesTest, RepeatedPixelsAreListedInDocumentOrder) {
    const std::string html =
        R"x(<img src="https://a.sendgrid.net/wf/open?1"><p>x</p><img src="https://b.example/p.gif" height=0 width=0>)x"
        R"x(<img src="https://c.sendgrid.net/wf/open?2"><img src="https://ok.example/hero.png">)x";
    const auto result = blockTrackingImages(html);
    // Each replaced image adds its own entry and duplicates are kept: two SendGrid pixels around
    // b.example give three names, not two.
    EXPECT_EQ(result.blocked, (std::vector<std::string>{"SendGrid", "b.example", "SendGrid"}));
    const std::string expected = R"x(<img src=")x" + pixel + R"x(" data-nalvo-blocked="tracker"><p>x</p><img src=")x" +
                                 pixel + R"x(" data-nalvo-blocked="tracker" height=0 width=0><img src=")x" + pixel +
                                 R"x(" data-nalvo-blocked="tracker"><img src="https://ok.example/hero.png">)x";
    // The replacements differ in length from the sources they replace, so this also shows that
    // positions of later tags don't drift and that the text between them, and the last image, are
    // copied whole.
    EXPECT_EQ(result.html, expected);
}

TEST(BlockTrackingImagesTest, OnlyWholeImageTagNamesCount) {
    // "<img" must end its word; a soft hyphen or a letter after it makes another name.
    for (const std::string tagName : {"imgx", "img_", "img\u00AD", "img\u00E9", "img\u0301"}) {
        const std::string html = "<" + tagName + " src=\"https://a.sendgrid.net/wf/open\">";
        SCOPED_TRACE(html);
        EXPECT_TRUE(blockTrackingImages(html).blocked.empty());
    }
    // The no-break space ends the name although it lies outside ASCII, as the soft hyphen above
    // does, so the boundary depends on the kind of character and not on its byte value.
    for (const std::string tagName : {"IMG", "img/", "img\n", "img\u00A0"}) {
        const std::string html = "<" + tagName + " src=\"https://a.sendgrid.net/wf/open\">";
        SCOPED_TRACE(html);
        EXPECT_EQ(blockTrackingImages(html).blocked, std::vector<std::string>{"SendGrid"});
    }
}

TEST(BlankPixelTest, IsATransparentGIF) {
    const std::string& bytes = blankPixelBytes();
    // ASSERT ends the test on a wrong size, because back() on an empty string is undefined.
    ASSERT_EQ(bytes.size(), 42u);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    // A GIF ends with the trailer byte 0x3B, so the picture isn't cut short.
    EXPECT_EQ(static_cast<unsigned char>(bytes.back()), 0x3B);
}

TEST(RemoveTrackingParametersTest, EveryListedNameInAnyCaseIsRemoved) {
    // "utm_anything" stands for a prefix rule: whatever follows "utm_" is removed. A name such as
    // trk has to match whole, which is why trk_id survives in the last check.
    const char* names[] = {"mc_cid",    "mc_eid",      "fbclid",        "gclid",         "dclid",
                           "gbraid",    "wbraid",      "msclkid",       "yclid",         "igshid",
                           "_hsenc",    "_hsmi",       "__hssc",        "__hstc",        "__hsfp",
                           "hsctatracking", "mkt_tok", "oly_anon_id",   "oly_enc_id",    "vero_id",
                           "vero_conv", "ml_subscriber", "ml_subscriber_hash", "ck_subscriber_id",
                           "rb_clickid", "s_cid",      "ss_email_id",   "sc_cid",        "trk",
                           "trkcampaign", "utm_anything", "UTM_Source"};
    for (const std::string name : names) {
        SCOPED_TRACE(name);
        // The removed parameter comes last, so the "&" before it must go too.
        EXPECT_EQ(removeTrackingParameters("https://a.example/?keep=1&" + name + "=x"), "https://a.example/?keep=1");
        std::string upper = name;
        // The cast matters because toupper is undefined for negative char values.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // With no parameter left, the "?" goes as well.
        EXPECT_EQ(removeTrackingParameters("https://a.example/?" + upper + "=x"), "https://a.example/");
    }
    // Names that only resemble tracking parameters stay.
    EXPECT_EQ(removeTrackingParameters("https://a.example/?utm=1&trk_id=2&xfbclid=3"),
              "https://a.example/?utm=1&trk_id=2&xfbclid=3");
}

TEST(RemoveTrackingParametersTest, Table) {
    struct Case {
        const char* url;
        const char* expected;
    };
    // Names are compared after percent-decoding, so "utm_%73ource" reads as "utm_source", but what
    // remains keeps its original spelling, even a malformed "%zz". The fragment is carried over
    // and not searched. A bare "?" in the input stays, since nothing was removed.
    const Case cases[] = {
        {"https://shop.example/p?utm_source=news&FBCLID=abc&id=7#reviews", "https://shop.example/p?id=7#reviews"},
        {"https://shop.example/p?utm_source=a&utm_medium=b", "https://shop.example/p"},
        {"https://shop.example/p?utm_source=a#top", "https://shop.example/p#top"},
        {"https://shop.example/p?id=7&Name=A%20B", "https://shop.example/p?id=7&Name=A%20B"},
        {"https://shop.example/p?a=%zz&b=1", "https://shop.example/p?a=%zz&b=1"},
        {"https://shop.example/p?ID=1&gclid=x&Keep=Yes%2Fno&mkt_tok=y",
         "https://shop.example/p?ID=1&Keep=Yes%2Fno"},
        {"https://shop.example/p?trk&x=1", "https://shop.example/p?x=1"},  // a name without "="
        {"https://shop.example/p?utm_%73ource=1&x=1", "https://shop.example/p?x=1"},
        {"https://shop.example/p?", "https://shop.example/p?"},
        {"https://shop.example/p", "https://shop.example/p"},
        {"https://shop.example/p#utm_source=1", "https://shop.example/p#utm_source=1"},
        {"mailto:a@example.com?subject=Hi&utm_campaign=x", "mailto:a@example.com?subject=Hi"},
        {"not a url?utm_source=1", "not a url?utm_source=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(removeTrackingParameters(c.url), c.expected);
    }
}

}  // namespace
