/*
 * Runs the site icon lookup against a local server that plays every web site. An email address is
 * reduced to a domain, the store tries that site's candidates in a fixed order, and the outcome is
 * kept in memory and as a file, either a tile or a miss marker. The tests read the server's
 * request log as much as the returned icon, since it shows which candidates were tried and when a
 * cache answered instead. Time and tasks run on a manual scheduler, so lookups advance only while
 * a test drives it.
 */
#include "people/DomainIconStore.h"

#include "PictureServer.h"
#include "base/Folders.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

namespace nalvo::people {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(SiteIconDomains, RegistrableDomainOfValidHostsOnly) {
    // The host is what follows the last "@"; it is lower-cased, freed of a trailing ">" and cut to
    // its registrable domain, which is three labels under suffixes such as co.uk. Ports, IP
    // literals, single labels and control characters give nothing, as does a label of 64
    // characters, one above the DNS limit of 63. The string with an explicit length of 16 keeps
    // the part after its NUL byte, which a plain literal would lose.
    const struct {
        std::string email;
        std::optional<std::string> domain;
    } cases[] = {
        {"ann@Mail.Example.COM>", "example.com"},
        {"ann@a.b.example.com", "example.com"},
        {"ann@shop.example.co.uk", "example.co.uk"},
        {"ann@x.example.com.au", "example.com.au"},
        {"ann@x.example.io", "example.io"},
        {"a\"@\"b@news.example.org", "example.org"},  // the last "@" counts
        {"ann@münchen.de", "xn--mnchen-3ya.de"},
        {"no-at-sign.example.com", std::nullopt},
        {"ann@localhost", std::nullopt},
        {"ann@localhost:631", std::nullopt},
        {"ann@printer.local:631", std::nullopt},
        {"ann@a./tmp/x.co.uk", std::nullopt},
        {"ann@evil.com/../../x", std::nullopt},
        {"ann@1.2.3.4", std::nullopt},
        {"ann@[192.168.0.1]", std::nullopt},
        {"ann@[::1]", std::nullopt},
        {"ann@-bad-.com", std::nullopt},
        {"ann@" + std::string(64, 'a') + ".com", std::nullopt},
        {std::string("ann@exa\0mple.com", 16), std::nullopt},
        {"ann@exa\nmple.com", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        EXPECT_EQ(iconDomain(c.email), c.domain);
    }
    EXPECT_TRUE(isFreeMailDomain("gmail.com"));
    EXPECT_TRUE(isFreeMailDomain("yahoo.co.uk"));
    EXPECT_FALSE(isFreeMailDomain("example.com"));
}

TEST(SiteIconDomains, PageLinks) {
    const std::string page = R"(<html><head>
        <link rel="icon" href="http://example.org/plain-http.png">
        <link rel="mask-icon" href="/mask.svg">
        <LINK REL="shortcut icon" HREF='/icons/fav.png'>
        <link rel="stylesheet" href="/css/icons.css">
        <link rel="icon" href="data:image/png;base64,AAAA">
        <link rel="icon" href="//cdn.example.org/proto.png">
        <link rel="apple-touch-icon" href="touch.png">
        </head></html>)";
    // The touch icon stands last in the page but comes first in the result. Its relative address
    // is resolved against the page's folder, /home/, and the one starting with "//" takes over the
    // page's https.
    EXPECT_EQ(parseIconLinks(page, "https://www.example.org/home/index.html"),
              (std::vector<std::string>{"https://www.example.org/home/touch.png", "https://www.example.org/css/icons.css",
                                        "https://cdn.example.org/proto.png"}));
}

// Gives each test its own cache folder, server and clock. Stores are created by the tests
// themselves, so a second store over the same folder can act as a restarted program with an empty
// memory.
class SiteIcons : public ::testing::Test {
protected:
    SiteIcons() { fs::create_directories(folders.caches); }
    // A destructor's body runs before the members are destroyed, so tasks still pending are ended
    // while the server, the client and the scheduler exist.
    ~SiteIcons() override { scheduler.cancelAndDrain(); }

    std::unique_ptr<DomainIconStore> makeStore(std::string base = {}) {
        if (base.empty()) base = server.baseURL();
        DomainIconStore::Dependencies dependencies;
        dependencies.cacheRoot = folders.caches;
        dependencies.http = http;
        dependencies.scheduler = &scheduler;
        // The test server listens on the loopback interface, which the default rules refuse.
        dependencies.rules.allowLoopback = true;
        dependencies.siteAddress = [base](std::string_view host, std::string_view path) {
            return base + "/" + std::string(host) + std::string(path);
        };
        return std::make_unique<DomainIconStore>(std::move(dependencies));
    }

    std::optional<std::string> icon(DomainIconStore& store, std::string email) {
        return await(scheduler, store.icon(std::move(email)));
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> found;
        for (const auto& request : server.requests()) found.push_back(request.path);
        return found;
    }

    // The folder name carries the number of the cache layout, so this must change together with
    // the store's. Files in it are named after the domain, ending in .png for a tile and .none for
    // a miss.
    fs::path cached(const std::string& name) const { return folders.caches / "DomainIcons-9" / name; }

    test::TempDir dir;
    Folders folders = Folders::under(dir.path());
    test::TestServer server;
    std::shared_ptr<gmail::HTTPClient> http = std::make_shared<gmail::HTTPClient>();
    ManualScheduler scheduler;
    // Declared after the scheduler it refers to, and therefore destroyed before it.
    ScopedScheduler scope{scheduler};
};

TEST_F(SiteIcons, TouchIconBecomesACachedTile) {
    fs::create_directories(folders.caches / "DomainIcons-4");
    auto store = makeStore();
    EXPECT_FALSE(fs::exists(folders.caches / "DomainIcons-4"));  // an old layout goes
    server.enqueue("GET", "/example.com/apple-touch-icon.png", image(pngOf(64, 64)));
    const auto tile = icon(*store, "ann@news.example.com");
    ASSERT_TRUE(tile);
    const auto decoded = decodeImage(*tile);
    ASSERT_TRUE(decoded);
    // The 64-pixel source comes back as a tile of 128, so what is returned and cached is the
    // finished tile, not the downloaded file.
    EXPECT_EQ(decoded->width, 128);
    struct stat info {};
    ASSERT_EQ(stat(cached("example.com.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // news.example.com and example.com share one registrable domain, hence one cache entry.
    EXPECT_EQ(icon(*store, "bob@example.com"), tile);  // memory
    // A new store has no memory of the earlier search, so this answer can only come from the file;
    // the request count below confirms it.
    EXPECT_EQ(icon(*makeStore(), "carl@example.com"), tile);  // disk
    EXPECT_EQ(server.requestCount(), 1u);
    // Free-mail and unusable domains cost nothing.
    EXPECT_EQ(icon(*store, "x@gmail.com"), std::nullopt);
    EXPECT_EQ(icon(*store, "x@localhost:631"), std::nullopt);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(SiteIcons, SearchOrderAndItsChecks) {
    // Size limits differ by source: a touch icon of 40 pixels is passed over here, while a page
    // icon of 32 is accepted further down and one of 20 is not.
    server.enqueue("GET", "/example.org/apple-touch-icon.png", image(pngOf(40, 40)));  // too small
    test::TestAnswer page;
    page.contentType = "text/html; charset=utf-8";
    page.body = R"(<link rel="mask-icon" href="mask.png"><link rel="icon" href="small.png">)"
                R"(<link rel="apple-touch-icon" href="touch.png"><link rel="icon" href="good.png">)";
    server.enqueue("GET", "/example.org/", page);
    server.enqueue("GET", "/example.org/touch.png", status(404));
    server.enqueue("GET", "/example.org/small.png", image(pngOf(20, 20)));
    server.enqueue("GET", "/example.org/good.png", image(pngOf(32, 32)));
    auto store = makeStore();
    ASSERT_TRUE(icon(*store, "ann@example.org"));
    EXPECT_EQ(paths(), (std::vector<std::string>{"/example.org/apple-touch-icon.png",
                                                 "/www.example.org/apple-touch-icon.png", "/example.org/",
                                                 "/example.org/touch.png", "/example.org/small.png",
                                                 "/example.org/good.png"}));

    // A page without usable links goes to the favicon, not to the "www." page; an
    // HTML favicon is no icon; redirects are followed within the rules.
    server.clearRequests();
    server.enqueue("GET", "/example.net/", status(200, "<p>no icons</p>"));
    server.enqueue("GET", "/example.net/favicon.ico", image("<html>", "text/html"));
    server.enqueue("GET", "/www.example.net/favicon.ico", redirect("/assets/fav.png"));
    server.enqueue("GET", "/assets/fav.png", image(pngOf(16, 16)));
    // The favicon is the last resort and has a lower size limit: 16 pixels are enough here.
    ASSERT_TRUE(icon(*store, "ann@example.net"));
    EXPECT_EQ(paths(), (std::vector<std::string>{"/example.net/apple-touch-icon.png",
                                                 "/www.example.net/apple-touch-icon.png", "/example.net/",
                                                 "/example.net/favicon.ico", "/www.example.net/favicon.ico",
                                                 "/assets/fav.png"}));
}

TEST_F(SiteIcons, RedirectsStayOnHTTPSAndPublicAddresses) {
    // Each redirect breaks the rules in another way: plain http, a private IPv4 address, a
    // link-local IPv6 address and a link-local IPv4 address.
    server.enqueue("GET", "/example.com/apple-touch-icon.png", redirect("http://example.net/icon.png"));
    server.enqueue("GET", "/www.example.com/apple-touch-icon.png", redirect("https://10.1.2.3/icon.png"));
    server.enqueue("GET", "/example.com/favicon.ico", redirect("https://[fe80::1]/icon.png"));
    server.enqueue("GET", "/www.example.com/favicon.ico", redirect("https://169.254.169.254/latest"));
    auto store = makeStore();
    EXPECT_EQ(icon(*store, "ann@example.com"), std::nullopt);
    EXPECT_EQ(server.requestCount(), 6u);  // two pages and the four redirects, nothing after them
    EXPECT_TRUE(fs::exists(cached("example.com.none")));  // refusals are definite

    // Default rules, without the loopback permission the fixture grants, so loopback addresses are
    // refused here as well.
    const PictureFetchRules program;
    for (const char* url : {"http://example.com/a.png", "https://127.0.0.1/a.png", "https://localhost/a.png",
                            "https://192.168.1.1/", "https://[::ffff:10.0.0.1]/", "https://user:pw@example.com/",
                            "ftp://example.com/a.png", "https:///a.png"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(isAllowedPictureURL(url, program));
    }
    EXPECT_TRUE(isAllowedPictureURL("https://example.com/a.png", program));
    EXPECT_TRUE(isAllowedPictureURL("https://93.184.216.34/a.png", program));
}

TEST_F(SiteIcons, MissMarkerOnlyForDefiniteMissesAndItExpires) {
    // Nothing listens on port 9: every request fails without an answer.
    auto offline = makeStore("http://127.0.0.1:9");
    EXPECT_EQ(icon(*offline, "ann@example.com"), std::nullopt);
    // With no answer, nothing is known about the site. A marker written now would hide its icon
    // for days after a mere network outage.
    EXPECT_FALSE(fs::exists(cached("example.com.none")));
    EXPECT_FALSE(fs::exists(cached("example.com.png")));

    // Every candidate answered 404: a definite miss.
    auto store = makeStore();
    EXPECT_EQ(icon(*store, "ann@example.com"), std::nullopt);
    EXPECT_TRUE(fs::exists(cached("example.com.none")));
    const std::size_t searched = server.requestCount();
    EXPECT_EQ(searched, 6u);

    // Six days later a new process does not ask; eight days later it does.
    scheduler.advance(std::chrono::hours(24 * 6));
    // A fresh store is used so that the marker file, not the first store's memory, has to answer.
    EXPECT_EQ(icon(*makeStore(), "ann@example.com"), std::nullopt);
    EXPECT_EQ(server.requestCount(), searched);
    scheduler.advance(std::chrono::hours(24 * 2));
    server.enqueue("GET", "/example.com/apple-touch-icon.png", image(pngOf(64, 64)));
    // The clock now stands at eight days, so the marker has expired and the site is asked again.
    // The hit must also remove the marker, or tile and miss would exist side by side.
    EXPECT_TRUE(icon(*makeStore(), "ann@example.com"));
    EXPECT_FALSE(fs::exists(cached("example.com.none")));
}

TEST_F(SiteIcons, OversizedPicturesAreNeverDecoded) {
    // The file is tiny but announces 60 million pixels, about 240 MB at four bytes each, so it has
    // to be rejected from its header. The next answer is one byte over 1 MiB and tests the limit
    // on the download itself.
    server.enqueue("GET", "/example.com/apple-touch-icon.png", image(hugePNGHeader(10'000, 6'000)));
    server.enqueue("GET", "/www.example.com/apple-touch-icon.png", image(std::string(1024 * 1024 + 1, 'x')));
    auto store = makeStore();
    EXPECT_EQ(icon(*store, "ann@example.com"), std::nullopt);
    // Six requests mean that each oversized picture only ended its own candidate and the search
    // went on to the rest.
    EXPECT_EQ(server.requestCount(), 6u);
    EXPECT_TRUE(fs::exists(cached("example.com.none")));  // the site answered: a definite miss
}

TEST_F(SiteIcons, OneSearchPerDomainAndNothingKeptAfterClearing) {
    auto slow = image(pngOf(64, 64));
    // The delay keeps the first search open while the other lookups arrive, so they have to join
    // it and cannot simply find a finished result.
    slow.delay = 150ms;
    server.enqueue("GET", "/example.com/apple-touch-icon.png", slow);
    auto store = makeStore();
    std::vector<std::optional<std::string>> results;
    for (const char* email : {"ann@example.com", "bob@www.example.com", "carl@mail.example.com"})
        spawn<std::optional<std::string>>(scheduler, store->icon(email),
                                          [&](TaskOutcome<std::optional<std::string>> r) { results.push_back(std::get<0>(r)); });
    ASSERT_TRUE(scheduler.runUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(server.requestCount(), 1u);
    for (const auto& result : results) EXPECT_TRUE(result);

    // A search that ends after the cache was cleared answers its caller but keeps nothing.
    server.enqueue("GET", "/example.org/apple-touch-icon.png", slow);
    // The outer optional tells whether the lookup has ended, the inner one whether it found an
    // icon.
    std::optional<std::optional<std::string>> late;
    spawn<std::optional<std::string>>(scheduler, store->icon("ann@example.org"),
                                      [&](TaskOutcome<std::optional<std::string>> r) { late = std::get<0>(r); });
    // The count includes the earlier search, so 2 means that this search has reached the server.
    // Clearing sooner might come before the search began and would not test the late result.
    ASSERT_TRUE(server.waitForRequests(2));
    store->clearCache();
    ASSERT_TRUE(scheduler.runUntil([&] { return late.has_value(); }));
    EXPECT_TRUE(*late);
    EXPECT_FALSE(fs::exists(cached("example.org.png")));
    EXPECT_FALSE(fs::exists(cached("example.com.png")));
    server.clearRequests();
    // A tile left in memory would be returned here; an empty result together with new requests
    // shows that memory was emptied along with the files.
    EXPECT_EQ(icon(*store, "ann@example.org"), std::nullopt);  // searched again: now nothing is there
    EXPECT_GT(server.requestCount(), 0u);
}

}  // namespace
}  // namespace nalvo::people
