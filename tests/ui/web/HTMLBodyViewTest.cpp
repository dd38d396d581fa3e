#include "RenderFixture.h"

#include "support/TestServer.h"

#include <cmath>

using namespace nalvo;
using namespace nalvo::render;
using namespace nalvo::render::testing;

namespace {

std::string paragraphs(int count, const std::string& style = "") {
    std::string html;
    for (int i = 0; i < count; ++i) html += "<p style=\"" + style + "\">Paragraph " + std::to_string(i) + "</p>";
    return html;
}

double contentHeight(HTMLBodyView& view) {
    auto text = evaluate(view.webView(), "document.body.scrollHeight");
    return text ? std::stod(*text) : -1;
}

TEST(HTMLBodyViewTest, TakesTheHeightOfItsDocument) {
    BodyViewHarness harness(false);
    auto& view = harness.view();
    std::vector<double> reported;
    view.signalHeightChanged().connect([&](double h) { reported.push_back(h); });

    ASSERT_TRUE(harness.load("<p>Short note</p>", {}));
    EXPECT_GE(view.height(), smallestBodyHeight);
    EXPECT_LT(view.height(), 200);
    EXPECT_FALSE(view.scrollsItself());
    ASSERT_TRUE(harness.waitForPaint());
    test::ui::saveScreenshot(harness.window(), "body-view-short-message");

    ASSERT_TRUE(harness.load(paragraphs(150), {}));
    ASSERT_TRUE(test::ui::waitUntil([&] { return view.height() > 2000; }));
    const double content = contentHeight(view);
    // The body's height, or its end marker with the body's bottom padding and margin.
    EXPECT_GE(view.height(), content + bodyHeightAllowance);
    EXPECT_LE(view.height(), content + bodyHeightAllowance + 40);
    EXPECT_FALSE(view.scrollsItself());
    // The column scrolls, the message does not: the web view gets its whole height.
    EXPECT_TRUE(test::ui::waitUntil(
        [&] { return gtk_widget_get_height(view.messageWebView().widget()) >= static_cast<int>(content); }));

    // A zoom change alone asks for a new height at the new scale, without a reload.
    const auto loads = view.loadCount();
    view.update(paragraphs(150), {.zoom = 1.5});
    ASSERT_TRUE(test::ui::waitUntil([&] { return view.height() > 1.4 * content; }));
    EXPECT_EQ(view.loadCount(), loads);
    EXPECT_FALSE(reported.empty());
}

// A fragment (wrapped as a standards document) and a whole document without a
// doctype (quirks mode, where the body's scroll height is never below the view's).
const std::pair<const char*, std::string> kDocumentShapes[] = {
    {"fragment", ""},
    {"quirks document", "<html><head><title>Digest</title></head><body>"},
};

std::string shaped(const std::string& opening, const std::string& content) {
    return opening.empty() ? content : opening + content + "</body></html>";
}

TEST(HTMLBodyViewTest, TheHeightFollowsTheWidthBothWays) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "A sentence that wraps when the pane is narrow. ";
    for (const auto& [shape, opening] : kDocumentShapes) {
        SCOPED_TRACE(shape);
        BodyViewHarness harness(false, 640, 480);
        auto& view = harness.view();
        ASSERT_TRUE(harness.load(shaped(opening, "<p>" + text + "</p>"), {}));
        // On a loaded machine the page can lay out once before the view has its width,
        // which reports the tallest height there is: the text at the view's width follows.
        ASSERT_TRUE(test::ui::waitUntil([&] { return view.height() < largestBodyHeight; },
                                        std::chrono::seconds(30)));
        const double wide = view.height();

        // The web process lays the text out again at each width: slow on a loaded machine.
        harness.window().set_default_size(320, 480);
        ASSERT_TRUE(test::ui::waitUntil([&] { return view.height() > 1.5 * wide; }, std::chrono::seconds(30)))
            << "wide " << wide << ", now " << view.height();
        const double narrow = view.height();

        // Wide again: no blank gap under the text.
        harness.window().set_default_size(640, 480);
        EXPECT_TRUE(test::ui::waitUntil([&] { return view.height() < 0.75 * narrow; }, std::chrono::seconds(30)))
            << "wide " << wide << ", narrow " << narrow << ", now " << view.height();
        EXPECT_NEAR(view.height(), wide, 24);
    }
}

TEST(HTMLBodyViewTest, ZoomingInAndBackKeepsTheMessageShown) {
    for (const auto& [shape, opening] : kDocumentShapes) {
        SCOPED_TRACE(shape);
        BodyViewHarness harness(false);
        auto& view = harness.view();
        const std::string html = shaped(opening, paragraphs(20));
        ASSERT_TRUE(harness.load(html, {}));
        const double plain = view.height();
        for (const double zoom : {1.1, 1.25, 1.5}) {
            view.update(html, {.zoom = zoom});
            // The web process lays the text out again at each zoom: slow on a loaded machine.
            ASSERT_TRUE(test::ui::waitUntil([&] { return view.height() > plain * (zoom - 0.05); },
                                            std::chrono::seconds(30)))
                << zoom;
        }
        view.update(html, {.zoom = 1.0});
        EXPECT_TRUE(test::ui::waitUntil([&] { return std::abs(view.height() - plain) < 24; }, std::chrono::seconds(30)))
            << "plain " << plain << ", after the reset " << view.height();
        ASSERT_TRUE(harness.waitForPaint());
        test::ui::saveScreenshot(harness.window(), std::string("body-view-after-zoom-reset-") + (opening.empty() ? "fragment" : "quirks"));
        // The text is still there to see.
        EXPECT_EQ(evaluate(view.webView(), "document.body.innerText.indexOf('Paragraph 19') >= 0"), "true");
    }
}

TEST(HTMLBodyViewTest, TextWithoutAUsableFontIsInTheDesktopsSansSerif) {
    // Text that sets no font, a table in a quirks document (which inherits no size)
    // and a face the desktop lacks all end in sans-serif, never in a serif face.
    // The sizes are fixed, so only the face decides the widths.
    const std::string sample = "Quarterly figures, illustrated";
    const auto span = [&](const char* id, const char* family) {
        return std::string("<span id=\"") + id + "\" style=\"font-size: 13px" +
               (*family ? std::string("; font-family: ") + family : std::string()) + "\">" + sample + "</span>";
    };
    for (const auto& [shape, opening] : kDocumentShapes) {
        SCOPED_TRACE(shape);
        const std::string content = "<p>" + span("plain", "") + "</p><table><tr><td>" + span("cell", "") +
                                    "</td></tr></table><p>" + span("missing", "Calibri") + "</p><p>" +
                                    span("sans", "sans-serif") + "</p><p>" + span("serif", "serif") + "</p>";
        BodyViewHarness harness(false);
        auto& view = harness.view();
        ASSERT_TRUE(harness.load(shaped(opening, content), {}));
        const auto width = [&](const char* id) {
            return evaluate(view.webView(), std::string("document.getElementById('") + id + "').getBoundingClientRect().width");
        };
        ASSERT_TRUE(width("sans") && width("serif"));
        ASSERT_NE(width("sans"), width("serif")) << "the two generic faces must differ for this test to tell";
        EXPECT_EQ(width("plain"), width("sans"));
        EXPECT_EQ(width("cell"), width("sans"));
        EXPECT_EQ(width("missing"), width("sans"));
        ASSERT_TRUE(harness.waitForPaint());
        test::ui::saveScreenshot(harness.window(), std::string("body-view-default-font-") + (opening.empty() ? "fragment" : "quirks"));
    }
}

TEST(HTMLBodyViewTest, CappedDocumentScrollsItself) {
    BodyViewHarness harness(false);
    auto& view = harness.view();
    ASSERT_TRUE(harness.load("<div style=\"height:45000px\">tall</div><p id=\"end\">The end</p>", {}));
    ASSERT_TRUE(test::ui::waitUntil([&] { return view.height() == largestBodyHeight; }));
    EXPECT_TRUE(view.scrollsItself());
    // What lies below the cap stays reachable inside the message.
    evaluate(view.webView(), "window.scrollTo(0, 1e6)");
    auto scrolled = evaluate(view.webView(), "window.scrollY");
    ASSERT_TRUE(scrolled);
    EXPECT_GT(std::stod(*scrolled), 10000);
}

TEST(HTMLBodyViewTest, FoldsTheLastQuoteBehindAToggle) {
    const std::string quote =
        "<div class=\"gmail_quote\"><div>On Monday, Ann wrote:</div><blockquote>" + paragraphs(30) + "</blockquote></div>";
    BodyViewHarness harness(true);
    auto& view = harness.view();
    std::vector<bool> toggles;
    view.signalQuoteToggled().connect([&](bool shown) { toggles.push_back(shown); });

    ASSERT_TRUE(harness.load("<p>Thanks, see below.</p>" + quote, {}));
    const double folded = view.height();
    EXPECT_LT(folded, 200);
    EXPECT_EQ(evaluate(view.webView(), "document.querySelector('.nalvo-quote-toggle').title"), "Show trimmed content");
    EXPECT_EQ(evaluate(view.webView(), "document.querySelector('.nalvo-quote-toggle').textContent"), "\u2022\u2022\u2022");
    ASSERT_TRUE(harness.waitForPaint());
    test::ui::saveScreenshot(harness.window(), "body-view-quote-folded");

    evaluate(view.webView(), "document.querySelector('.nalvo-quote-toggle').click()");
    ASSERT_TRUE(test::ui::waitUntil([&] { return view.height() > folded + 300; }));
    EXPECT_EQ(toggles, std::vector<bool>{true});
    EXPECT_EQ(evaluate(view.webView(), "document.querySelector('.nalvo-quote-toggle').title"), "Hide trimmed content");
    ASSERT_TRUE(harness.waitForPaint());
    test::ui::saveScreenshot(harness.window(), "body-view-quote-shown");

    evaluate(view.webView(), "document.querySelector('.nalvo-quote-toggle').click()");
    ASSERT_TRUE(test::ui::waitUntil([&] { return view.height() < folded + 50; }));
    EXPECT_EQ(toggles, (std::vector<bool>{true, false}));

    // A quote followed by a signature is not the end of the message: nothing folds.
    BodyViewHarness signed_(true);
    ASSERT_TRUE(signed_.load("<p>Thanks.</p>" + quote + "<p>-- Bob</p>", {}));
    EXPECT_EQ(evaluate(signed_.view().webView(), "document.querySelectorAll('.nalvo-quote-toggle').length"), "0");
    EXPECT_GT(signed_.view().height(), 300);
}

TEST(HTMLBodyViewTest, LinkClicksReachTheLauncherOnlyForWebAndMailLinks) {
    test::TestServer server;
    const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
    BodyViewHarness harness(false);
    auto& view = harness.view();
    std::vector<std::pair<LinkAction, std::string>> launched;
    view.signalLinkActivated().connect([&](const LinkDecision& d) { launched.emplace_back(d.action, d.url); });

    const std::string html = "<p id=\"top\">Links</p>"
                             "<a id=\"web\" href=\"" + host + "/page?utm_source=mail&id=7\">web</a>"
                             "<a id=\"secure\" href=\"https://example.com/x\" target=\"_blank\">secure</a>"
                             "<a id=\"mail\" href=\"mailto:ann@example.com\">mail</a>"
                             "<a id=\"file\" href=\"file:///etc/passwd\">file</a>"
                             "<a id=\"script\" href=\"javascript:document.title='ran'\">script</a>"
                             "<a id=\"anchor\" href=\"#top\">anchor</a>"
                             "<a id=\"ftp\" href=\"ftp://example.com/f\">ftp</a>"
                             "<a id=\"last\" href=\"https://example.com/last\">last</a>";
    ASSERT_TRUE(harness.load(html, {.blocksTrackers = true}));
    for (const char* id : {"web", "secure", "mail", "file", "script", "anchor", "ftp", "last"}) {
        evaluate(view.webView(), std::string("document.getElementById('") + id + "').click()");
    }
    // Clicks are decided in order: once the last link is through, any other would be too.
    EXPECT_TRUE(test::ui::waitUntil(
        [&] { return !launched.empty() && launched.back().second == "https://example.com/last"; }));

    const std::vector<std::pair<LinkAction, std::string>> expected = {
        {LinkAction::openInBrowser, host + "/page?id=7"},
        {LinkAction::openInBrowser, "https://example.com/x"},
        {LinkAction::compose, "mailto:ann@example.com"},
        {LinkAction::openInBrowser, "https://example.com/last"},
    };
    EXPECT_EQ(launched, expected);
    EXPECT_EQ(evaluate(view.webView(), "location.href"), "about:blank");
    EXPECT_NE(evaluate(view.webView(), "document.title"), "ran");
    EXPECT_EQ(server.requestCount(), 0u);  // no navigation and no preconnection
}

TEST(HTMLBodyViewTest, ReportsBlockedTrackersAfterEveryLoad) {
    BodyViewHarness harness(false);
    auto& view = harness.view();
    const std::string html = "<p>News</p>"
                             "<img src=\"https://us5.list-manage.com/track/open.php?u=1\" width=\"1\" height=\"1\">"
                             "<img src=\"https://u1.ct.sendgrid.net/wf/open?upn=x\">"
                             "<img src=\"https://us5.list-manage.com/track/open.php?u=2\">";
    ASSERT_TRUE(harness.load(html, {}));
    ASSERT_TRUE(test::ui::waitUntil([&] { return harness.blockedCalls == 1; }));
    EXPECT_EQ(*harness.lastBlocked, (std::vector<std::string>{"Mailchimp", "SendGrid", "Mailchimp"}));

    // The same inputs: no reload, no report. A report is posted on idle and a reload
    // ends in the web process: wait until either would have been seen.
    const auto finished = harness.loadsFinished;
    view.update(html, {});
    ASSERT_TRUE(runDueWork());
    ASSERT_TRUE(waitUntilPageAtRest(view.webView()));
    EXPECT_EQ(harness.blockedCalls, 1u);
    EXPECT_EQ(view.loadCount(), 1u);
    EXPECT_EQ(harness.loadsFinished, finished);

    // Another colour scheme is another document: reloaded, reported again.
    ASSERT_TRUE(harness.load(html, {.colorScheme = ColorScheme::dark}, false));
    ASSERT_TRUE(test::ui::waitUntil([&] { return harness.blockedCalls == 2; }));
    EXPECT_EQ(harness.lastBlocked->size(), 3u);

    // Without blocking nothing is neutralised and the list is empty.
    ASSERT_TRUE(harness.load(html, {.blocksTrackers = false}, false));
    ASSERT_TRUE(test::ui::waitUntil([&] { return harness.blockedCalls == 3; }));
    EXPECT_TRUE(harness.lastBlocked->empty());
}

TEST(HTMLBodyViewTest, AViewClosedBeforeItsFirstLoadLeavesNothingBehind) {
    // Run alone (as ctest does), the filter is still compiling when the view goes.
    {
        BodyViewHarness harness(true);
        harness.view().update("<p>Never shown</p>", {});
    }
    ASSERT_TRUE(test::ui::waitUntil([] { return testFactory().filterCompiled(); }));
    ASSERT_TRUE(runDueWork());
    // The next view loads as usual.
    BodyViewHarness next(true);
    ASSERT_TRUE(next.load("<p>Shown</p>", {}));
    EXPECT_EQ(evaluate(next.view().webView(), "document.body.innerText.trim()"), "Shown");
}

TEST(HTMLBodyViewTest, AReplacedDocumentDropsItsPendingImages) {
    test::TestServer server;
    test::TestAnswer slow{200, "GIF89a", "image/gif"};
    slow.delay = std::chrono::milliseconds(1500);
    slow.tricklesBody = true;
    server.setFallback("GET", "/slow.gif", slow);
    allowLoopback() = true;
    BodyViewHarness harness(false);
    auto& view = harness.view();
    const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
    // The page's load ends only when its images have: wait for the request instead.
    view.update("<p>Before</p><img src=\"" + host + "/slow.gif\" width=\"20\" height=\"20\">",
                {.allowsInsecureContent = true});
    ASSERT_TRUE(test::ui::waitUntil([&] { return server.requestCount() == 1; }));
    EXPECT_EQ(view.messageWebView().imageHandler().activeCount(), 1u);

    ASSERT_TRUE(harness.load("<p>After</p>", {.allowsInsecureContent = true}, false));
    EXPECT_EQ(view.messageWebView().imageHandler().activeCount(), 0u);
    // The old document's load, cut short, may report its end first.
    ASSERT_TRUE(test::ui::waitUntil(
        [&] { return evaluate(view.webView(), "document.body.innerText.trim()") == std::optional<std::string>("After"); }));
    // The cancelled fetch ends early: the server sees its client go. Nothing is
    // delivered into the new document.
    EXPECT_TRUE(test::ui::waitUntil([&] { return server.droppedCount() == 1; }));
    allowLoopback() = false;
    ASSERT_TRUE(harness.waitUntilAtRest());
    EXPECT_EQ(evaluate(view.webView(), "document.images.length"), "0");
    EXPECT_EQ(view.messageWebView().imageHandler().activeCount(), 0u);
}

}  // namespace
