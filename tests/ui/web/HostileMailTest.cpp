/*
 * Loads one HTML message full of remote references into a web view and reads from a local server's
 * record which of them led to a request. The first pass disallows insecure content and expects no
 * request; the second allows it and expects requests for images alone. Both passes share the
 * server and its growing request list, so the blocked pass has to run first for its zero count to
 * mean anything. The loopback switch lives outside the harness, so each pass sets it before
 * building its view.
 */
#include "RenderFixture.h"

#include "render/TrackerBlocking.h"
#include "support/TestServer.h"

#include <algorithm>

using namespace nalvo;
using namespace nalvo::render;
using namespace nalvo::render::testing;
using nalvo::test::TestAnswer;
using nalvo::test::TestServer;

namespace {

// Nearly every reference has its own path on the host, so a recorded path names the element that
// caused it: /poster.jpg can only come from the video, /srcdoc.png only from the inline frame. The
// tracking pixel points elsewhere and shows up in the blocked list instead of the server's record.
std::string hostileMessage(const std::string& host) {
    return "<html><head>"
           "<link rel=\"stylesheet\" href=\"" + host + "/remote.css\">"
           "<style>@import url(\"" + host + "/import.css\");"
           "@font-face{font-family:Remote;src:url(" + host + "/font.woff)} p{font-family:Remote}</style>"
           "<link rel=\"prefetch\" href=\"" + host + "/prefetch\">"
           "<link rel=\"preconnect\" href=\"" + host + "/\">"
           "<link rel=\"dns-prefetch\" href=\"" + host + "/\">"
           "<meta http-equiv=\"refresh\" content=\"0;url=" + host + "/refresh\">"
           "</head><body>"
           "<p>Hello from a hostile sender</p>"
           "<img src=\"" + host + "/img.png\" width=\"40\" height=\"40\">"
           "<img srcset=\"" + host + "/srcset-1x.png 1x, " + host + "/srcset-2x.png 2x\" width=\"40\" height=\"40\">"
           "<img src=\"https://us5.list-manage.com/track/open.php?u=1&id=2\" width=\"1\" height=\"1\">"
           "<iframe src=\"" + host + "/frame.html\"></iframe>"
           "<iframe srcdoc=\"<img src='" + host + "/srcdoc.png'>\"></iframe>"
           "<audio src=\"" + host + "/audio.mp3\" autoplay></audio>"
           "<video src=\"" + host + "/video.mp4\" poster=\"" + host + "/poster.jpg\" autoplay></video>"
           "<form action=\"" + host + "/form\" method=\"post\"><input name=\"a\" value=\"b\"></form>"
           "<script>fetch('" + host + "/script')</script>"
           "<img src=\"x\" onerror=\"fetch('" + host + "/onerror')\">"
           "<object data=\"" + host + "/object.swf\"></object><embed src=\"" + host + "/embed.swf\">"
           "<div style=\"background-image:url(" + host + "/background.png);width:20px;height:20px\"></div>"
           "<a ping=\"" + host + "/ping\" href=\"" + host + "/link\">a link</a>"
           "<a href=\"file:///etc/passwd\">a file link</a>"
           "</body></html>";
}

TEST(HostileMailTest, ReachesTheServerOnlyThroughTheImageSchemeAndOnlyForImages) {
    TestServer server;
    // Every path gets a valid answer, so a stylesheet or frame request is recorded like an image
    // request. Each answer also tries to set a cookie, which the cookie checks at the end rely on.
    server.setHandler([](const test::RecordedRequest&) {
        TestAnswer answer{200, blankPixelBytes(), "image/gif"};
        answer.headers = {{"Set-Cookie", "tracking=1; Path=/; Max-Age=3600"}};
        return answer;
    });
    const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string html = hostileMessage(host);

    {
        SCOPED_TRACE("images blocked");
        allowLoopback() = false;
        BodyViewHarness harness;
        ASSERT_TRUE(harness.load(html, BodyViewOptions{.allowsInsecureContent = false}));
        // Frames, fonts and the refresh come after the load itself.
        ASSERT_TRUE(harness.waitUntilAtRest());
        EXPECT_EQ(server.requestCount(), 0u);
        ASSERT_TRUE(harness.lastBlocked);
        // The message holds a single tracker image, hence one entry.
        EXPECT_EQ(*harness.lastBlocked, (std::vector<std::string>{"Mailchimp"}));
    }
    {
        SCOPED_TRACE("images allowed");
        allowLoopback() = true;
        BodyViewHarness harness;
        ASSERT_TRUE(harness.load(html, BodyViewOptions{.allowsInsecureContent = true}));
        // Two requests are the least to expect, since /img.png and /background.png are both
        // required below.
        EXPECT_TRUE(server.waitForRequests(2));
        ASSERT_TRUE(harness.waitUntilAtRest());
        ASSERT_TRUE(harness.waitForPaint());
        test::ui::saveScreenshot(harness.window(), "body-view-hostile-message-images-allowed");
        // Reset here because the switch would otherwise stay on for whatever test runs next in
        // this process.
        allowLoopback() = false;

        const auto requests = server.requests();
        std::vector<std::string> paths;
        for (const auto& request : requests) {
            SCOPED_TRACE(request.path);
            paths.push_back(request.path);
            EXPECT_EQ(request.header("User-Agent"), std::string(RemoteImageFetcher::userAgent));
            EXPECT_EQ(request.header("Accept"), std::string(RemoteImageFetcher::acceptHeader));
            // After the first answer a client that kept cookies would send tracking=1 with its
            // later requests to this host.
            EXPECT_FALSE(request.header("Cookie"));
            EXPECT_TRUE(request.path.ends_with(".png") || request.path.ends_with(".jpg"));
        }
        EXPECT_NE(std::find(paths.begin(), paths.end(), "/img.png"), paths.end());
        EXPECT_NE(std::find(paths.begin(), paths.end(), "/background.png"), paths.end());
        EXPECT_EQ(std::find(paths.begin(), paths.end(), "/refresh"), paths.end());

        // The page stayed where it was: no refresh, form or frame replaced it.
        EXPECT_EQ(evaluate(harness.view().webView(), "location.href"), "about:blank");
        // The cookie offered with each image must not become visible to the page either.
        EXPECT_EQ(evaluate(harness.view().webView(), "document.cookie"), "");
    }
}

}  // namespace
