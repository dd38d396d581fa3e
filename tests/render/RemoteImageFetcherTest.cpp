#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include "base/CancelledError.h"
#include "render/ImageAddressPolicy.h"
#include "render/RemoteImageFetcher.h"
#include "render/RemoteImageScheme.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

using namespace nalvo;
using namespace nalvo::render;
using nalvo::test::TestAnswer;
using nalvo::test::TestServer;

namespace {

TEST(ImageAddressPolicyTest, OnlyPublicAddressesPass) {
    struct Case {
        const char* address;
        bool isPublic;
    };
    const Case cases[] = {
        {"93.184.216.34", true},   {"8.8.8.8", true},          {"2606:4700::1111", true},
        {"127.0.0.1", false},      {"127.9.9.9", false},       {"10.0.0.1", false},
        {"172.16.0.1", false},     {"172.31.255.255", false},  {"172.32.0.1", true},
        {"192.168.1.1", false},    {"169.254.169.254", false}, {"100.64.0.1", false},
        {"0.0.0.0", false},        {"192.0.2.1", false},       {"203.0.113.9", false},
        {"0.0.0.0", false},        {"224.0.0.251", false},     {"255.255.255.255", false},
        {"::1", false},            {"::", false},              {"fe80::1", false},
        {"fe80::1%eth0", false},   {"fd00::1", false},         {"ff02::1", false},
        {"::ffff:127.0.0.1", false}, {"::ffff:10.1.2.3", false}, {"::ffff:8.8.8.8", true},
        // Ranges that carry or tunnel an IPv4 address.
        {"::ffff:0:127.0.0.1", false}, {"::ffff:0:10.0.0.1", false}, {"::ffff:0:8.8.8.8", true},
        {"2002:7f00:1::", false},  {"2002:c0a8:101::1", false}, {"2002:808:808::1", true},
        {"2001:0:4136:e378:8000:63bf:3fff:fdd2", false},       {"2001::1", false},
        {"64:ff9b::7f00:1", false}, {"::127.0.0.1", false},
        {"localhost", false},      {"", false},                {"not an address", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isPublicAddress(c.address), c.isPublic);
    }
    EXPECT_TRUE(isLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(isLoopbackAddress("::1"));
    EXPECT_FALSE(isLoopbackAddress("10.0.0.1"));
}

// NAT64: the well-known /96 prefix carries the IPv4 address in its last 32 bits; the
// local-use /48 may put it anywhere, so it is refused whatever those bits say.
TEST(ImageAddressPolicyTest, LocalUseNAT64IsRefused) {
    const auto policy = publicAddressesOnly();
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"64:ff9b::808:808", true},         {"64:ff9b::8.8.8.8", true},
        {"64:ff9b::a00:1", false},          {"64:ff9b::7f00:1", false},
        {"64:ff9b:1::808:808", false},      {"64:ff9b:1::8.8.8.8", false},
        {"64:ff9b:1:ffff::808:808", false}, {"64:ff9b:1:a00:100::", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(policy("images.example", c.address), c.allowed);
    }
}

// The loopback test server is reached as "localhost", the one host these tests allow;
// its numeric address stays refused, as in the program.
class RemoteImageFetcherTest : public ::testing::Test {
protected:
    RemoteImageFetcherOptions options(std::size_t maxBody = 41'943'040) {
        RemoteImageFetcherOptions o;
        o.addressPolicy = publicAddressesAndHost("localhost");
        o.maxBodyBytes = maxBody;
        o.diskCacheFolder = temp.path() / "RemoteImages";
        o.requestTimeout = std::chrono::seconds(10);
        o.idleTimeout = std::chrono::seconds(10);
        return o;
    }
    std::string url(const std::string& path) const { return "http://localhost:" + std::to_string(server.port()) + path; }

    nalvo::test::TempDir temp;
    TestServer server;
};

ImageFetchError::Kind failureOf(RemoteImageFetcher& fetcher, const std::string& url, bool allowsHTTP) {
    try {
        fetcher.fetch(url, allowsHTTP);
    } catch (const ImageFetchError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "expected a failure for " << url;
    return ImageFetchError::Kind::network;
}

TEST_F(RemoteImageFetcherTest, ShippedPolicyReachesNoLoopbackOrPrivateServer) {
    server.setFallback("GET", "/img.png", TestAnswer{200, "png", "image/png"});
    RemoteImageFetcherOptions shipped;  // the program's defaults
    shipped.diskCacheFolder = temp.path() / "shipped";
    RemoteImageFetcher fetcher(shipped);
    const std::string port = std::to_string(server.port());
    for (const std::string& target : {"http://127.0.0.1:" + port + "/img.png", "http://localhost:" + port + "/img.png",
                                      "http://[::1]:" + port + "/img.png"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(failureOf(fetcher, target, true), ImageFetchError::Kind::refusedAddress);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(RemoteImageFetcherTest, SendsOnlyItsTwoHeadersAndNeverCookies) {
    TestAnswer withCookie{200, "GIF89a", "image/gif"};
    withCookie.headers = {{"Set-Cookie", "track=1; Path=/"}};
    server.setFallback("GET", "/a.gif", withCookie);
    server.setFallback("GET", "/b.gif", TestAnswer{200, "GIF89a", "image/gif"});
    RemoteImageFetcher fetcher(options());
    fetcher.fetch(url("/a.gif"), true);
    fetcher.fetch(url("/b.gif"), true);
    fetcher.fetch(url("/a.gif"), true);  // not cacheable: asked again
    fetcher.fetch("http://ann:secret@localhost:" + std::to_string(server.port()) + "/b.gif", true);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests) {
        SCOPED_TRACE(request.path);
        EXPECT_EQ(request.header("Accept"), std::string(RemoteImageFetcher::acceptHeader));
        EXPECT_EQ(request.header("User-Agent"), std::string(RemoteImageFetcher::userAgent));
        EXPECT_FALSE(request.header("Cookie"));
        EXPECT_FALSE(request.header("Referer"));
        EXPECT_FALSE(request.header("Authorization"));
    }
}

TEST_F(RemoteImageFetcherTest, ErrorStatusIsPassedOnWithPermissiveOrigin) {
    server.setFallback("GET", "/missing.png", TestAnswer{404, "not here", "text/plain"});
    RemoteImageFetcher fetcher(options());
    const auto fetched = fetcher.fetch(url("/missing.png"), true);
    EXPECT_EQ(fetched.status, 404);

    const auto answer = responseForFetchedImage(fetched);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "not here");
    ASSERT_TRUE(answer.header("Access-Control-Allow-Origin"));
    EXPECT_EQ(*answer.header("Access-Control-Allow-Origin"), "*");
    ASSERT_TRUE(answer.header("Content-Type"));
    EXPECT_EQ(answer.header("Content-Type")->rfind("text/plain", 0), 0u);
    EXPECT_EQ(*answer.header("Content-Length"), "8");
}

TEST_F(RemoteImageFetcherTest, BodyUpToTheLimitPassesOneByteMoreFails) {
    const std::size_t limit = 4096;
    server.setFallback("GET", "/exact", TestAnswer{200, std::string(limit, 'x'), "image/png"});
    server.setFallback("GET", "/over", TestAnswer{200, std::string(limit + 1, 'x'), "image/png"});
    RemoteImageFetcher fetcher(options(limit));
    EXPECT_EQ(fetcher.fetch(url("/exact"), true).body.size(), limit);
    EXPECT_EQ(failureOf(fetcher, url("/over"), true), ImageFetchError::Kind::dataLengthExceedsMaximum);
}

TEST_F(RemoteImageFetcherTest, PlainHTTPNeedsPermission) {
    server.setFallback("GET", "/img.png", TestAnswer{200, "png", "image/png"});
    RemoteImageFetcher fetcher(options());
    EXPECT_EQ(failureOf(fetcher, url("/img.png"), false), ImageFetchError::Kind::unsupportedURL);
    EXPECT_EQ(failureOf(fetcher, "ftp://localhost/img.png", true), ImageFetchError::Kind::unsupportedURL);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(fetcher.fetch(url("/img.png"), true).status, 200);
}

TEST_F(RemoteImageFetcherTest, RedirectsAreCheckedAtEveryHop) {
    const std::string port = std::to_string(server.port());
    const auto redirect = [](std::string location) {
        TestAnswer answer{302, "", "text/plain"};
        answer.headers = {{"Location", std::move(location)}};
        return answer;
    };
    server.setFallback("GET", "/to-loopback", redirect("http://127.0.0.1:" + port + "/img.png"));
    server.setFallback("GET", "/to-private", redirect("http://10.0.0.1:" + port + "/img.png"));
    server.setFallback("GET", "/to-link-local", redirect("http://169.254.169.254/latest/meta-data/"));
    server.setFallback("GET", "/relative", redirect("/img.png"));
    for (int i = 0; i < 6; ++i) server.setFallback("GET", "/hop" + std::to_string(i), redirect("/hop" + std::to_string(i + 1)));
    server.setFallback("GET", "/hop6", TestAnswer{200, "end", "image/png"});
    server.setFallback("GET", "/img.png", TestAnswer{200, "png", "image/png"});
    RemoteImageFetcher fetcher(options());

    EXPECT_EQ(failureOf(fetcher, url("/to-loopback"), true), ImageFetchError::Kind::refusedAddress);
    EXPECT_EQ(failureOf(fetcher, url("/to-private"), true), ImageFetchError::Kind::refusedAddress);
    EXPECT_EQ(failureOf(fetcher, url("/to-link-local"), true), ImageFetchError::Kind::refusedAddress);
    for (const auto& request : server.requests()) EXPECT_NE(request.path, "/img.png");

    EXPECT_EQ(fetcher.fetch(url("/relative"), true).body, "png");
    EXPECT_EQ(fetcher.fetch(url("/hop1"), true).body, "end");  // five redirects
    EXPECT_EQ(failureOf(fetcher, url("/hop0"), true), ImageFetchError::Kind::tooManyRedirects);
}

TEST_F(RemoteImageFetcherTest, CancellingEndsTheTransferAtOnce) {
    TestAnswer slow{200, "late", "image/png"};
    slow.delay = std::chrono::seconds(8);
    server.setFallback("GET", "/slow.png", slow);
    RemoteImageFetcher fetcher(options());
    std::stop_source stop;
    auto outcome = std::async(std::launch::async, [&] {
        try {
            fetcher.fetch(url("/slow.png"), true, stop.get_token());
            return std::string("result");
        } catch (const CancelledError&) {
            return std::string("cancelled");
        }
    });
    ASSERT_TRUE(server.waitForRequests(1));
    const auto started = std::chrono::steady_clock::now();
    stop.request_stop();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(outcome.get(), "cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST_F(RemoteImageFetcherTest, FreshAnswersComeFromTheCacheAlsoAfterARestart) {
    TestAnswer cacheable{200, "cached-bytes", "image/png"};
    cacheable.headers = {{"Cache-Control", "public, max-age=3600"}};
    TestAnswer notStored{200, "fresh-bytes", "image/png"};
    notStored.headers = {{"Cache-Control", "no-store"}};
    server.setFallback("GET", "/cached.png", cacheable);
    server.setFallback("GET", "/no-store.png", notStored);
    {
        RemoteImageFetcher fetcher(options());
        EXPECT_FALSE(fetcher.fetch(url("/cached.png"), true).fromCache);
        const auto hit = fetcher.fetch(url("/cached.png"), true);
        EXPECT_TRUE(hit.fromCache);
        EXPECT_EQ(hit.body, "cached-bytes");
        EXPECT_EQ(hit.contentType, "image/png");
        fetcher.fetch(url("/no-store.png"), true);
        EXPECT_FALSE(fetcher.fetch(url("/no-store.png"), true).fromCache);
    }
    EXPECT_EQ(server.requestCount(), 3u);

    RemoteImageFetcher restarted(options());  // same folder: the disk cache answers
    EXPECT_EQ(restarted.fetch(url("/cached.png"), true).body, "cached-bytes");
    EXPECT_EQ(server.requestCount(), 3u);
    // A cached answer from an http source is not used where http is not allowed.
    EXPECT_EQ(failureOf(restarted, url("/cached.png"), false), ImageFetchError::Kind::unsupportedURL);

    auto later = options();
    later.now = [] { return std::chrono::system_clock::now() + std::chrono::hours(2); };
    RemoteImageFetcher expired(later);
    EXPECT_FALSE(expired.fetch(url("/cached.png"), true).fromCache);
    EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(RemoteImageFetcherTest, TheDiskCacheStaysWithinItsSize) {
    for (int i = 0; i < 6; ++i) {
        TestAnswer answer{200, std::string(1000, static_cast<char>('a' + i)), "image/png"};
        answer.headers = {{"Cache-Control", "max-age=3600"}};
        server.setFallback("GET", "/" + std::to_string(i) + ".png", answer);
    }
    auto o = options();
    o.diskCacheBytes = 3500;
    o.memoryCacheBytes = 0;  // every hit below comes from disk
    RemoteImageFetcher fetcher(o);
    for (int i = 0; i < 6; ++i) fetcher.fetch(url("/" + std::to_string(i) + ".png"), true);

    std::uintmax_t total = 0;
    int files = 0;
    for (const auto& file : std::filesystem::directory_iterator(o.diskCacheFolder)) {
        total += file.file_size();
        ++files;
        EXPECT_EQ(file.status().permissions() & std::filesystem::perms::others_read, std::filesystem::perms::none);
    }
    EXPECT_LE(total, 3500u);
    EXPECT_GE(files, 2);
    // The newest answer is still there; the oldest went first.
    EXPECT_TRUE(fetcher.fetch(url("/5.png"), true).fromCache);
    EXPECT_FALSE(fetcher.fetch(url("/0.png"), true).fromCache);
}

TEST(FreshnessLifetimeTest, FollowsTheCachingHeaders) {
    const auto now = std::chrono::system_clock::from_time_t(1'700'000'000);  // 2023-11-14 22:13:20 UTC
    struct Case {
        const char* name;
        std::map<std::string, std::string> headers;
        long long seconds;
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        {"max-age", {{"cache-control", "public, max-age=600"}}, 600},
        {"max-age over expires", {{"cache-control", "max-age=60"}, {"expires", "Wed, 15 Nov 2023 22:13:20 GMT"}}, 60},
        {"no-store", {{"cache-control", "no-store, max-age=600"}}, 0},
        {"no-cache", {{"cache-control", "no-cache"}}, 0},
        {"expires from date", {{"date", "Tue, 14 Nov 2023 22:13:20 GMT"}, {"expires", "Tue, 14 Nov 2023 23:13:20 GMT"}}, 3600},
        {"expired", {{"expires", "Mon, 13 Nov 2023 22:13:20 GMT"}}, 0},
        {"bad expires", {{"expires", "0"}}, 0},
        {"last-modified heuristic", {{"date", "Tue, 14 Nov 2023 22:13:20 GMT"}, {"last-modified", "Sat, 04 Nov 2023 22:13:20 GMT"}}, 86400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(freshnessLifetime(c.headers, now).count(), c.seconds);
    }
}

TEST(ImageSchemeDecisionTest, RefusesAnswersOrFetches) {
    const auto proxied = [](const std::string& remote) {
        std::string out = "nalvo-image://image?u=";
        for (unsigned char c : remote) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else {
                char buffer[4];
                std::snprintf(buffer, sizeof buffer, "%%%02X", c);
                out += buffer;
            }
        }
        return out;
    };
    const std::string tracker = "https://us5.list-manage.com/track/open.php?u=1";
    struct Case {
        std::string url;
        bool insecure;
        bool trackers;
        int kind;  // 0 refuse, 1 answer now, 2 fetch
    };
    const Case cases[] = {
        {proxied("https://img.example/a.png"), false, true, 2},
        {proxied("http://img.example/a.png"), false, true, 0},
        {proxied("http://img.example/a.png"), true, true, 2},
        {proxied("ftp://img.example/a.png"), true, true, 0},
        {proxied("https:///a.png"), true, true, 0},
        {"https://img.example/a.png", true, true, 0},
        {"nalvo-image://image?U=" + proxied("https://img.example/a.png").substr(23), true, true, 0},
        {proxied(tracker), false, true, 1},
        {proxied(tracker), false, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto decision = decideImageSchemeRequest(c.url, c.insecure, c.trackers);
        EXPECT_EQ(static_cast<int>(decision.index()), c.kind);
        if (const auto* now = std::get_if<ImageSchemeAnswerNow>(&decision)) {
            EXPECT_EQ(now->response.status, 200);
            EXPECT_EQ(now->response.body.size(), 42u);
            EXPECT_EQ(*now->response.header("Content-Type"), "image/gif");
            EXPECT_EQ(*now->response.header("Content-Length"), "42");
            EXPECT_EQ(now->trackerService, "Mailchimp");
        }
    }
}

}  // namespace
