/*
 * Checks the update check from its parts to the whole: ordering two versions, reading the JSON
 * feed, and an UpdateChecker that fetches the feed and compares it with the current version. The
 * result is an offer when the feed's version is newer and nullopt when it isn't; a feed that can't
 * be used ends in UpdateFeedError. The fixture answers from a local test server, and runBlocking
 * drives each check to its end.
 */
#include "viewrules/app/UpdateCheck.h"

#include "base/ManualScheduler.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

namespace nalvo::app {
namespace {

TEST(UpdateCheck, ComparesVersionsPartByPart) {
    const struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"1.10", "1.9", 1}, {"1.9", "1.10", -1}, {"1.2", "1.2.0", 0}, {"1.2.1", "1.2", 1},
        {"0.1.0", "0.1.0", 0}, {"v2.0", "1.99", 1}, {"1.0-beta", "1.0", -1}, {"1.0", "1.0-rc1", 1},
        {"1.1-beta", "1.0", 1}, {"", "0", 0}, {"99999999999999999999", "1", 1},
    };
    // Parts compare as numbers, so 1.10 is above 1.9, and a missing part counts as 0. A suffix
    // such as -beta ranks below the same plain version but not below a lower one: 1.1-beta is
    // above 1.0. The twenty-digit version doesn't fit in 64 bits and still has to come out larger.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int result = compareVersions(c.a, c.b);
        // Just the sign is compared, since the size of the result means nothing to callers.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}

TEST(UpdateCheck, ReadsTheFeedAndRefusesPagesThatAreNotHttps) {
    EXPECT_EQ(parseUpdateFeed(R"({"version":"0.2.0","downloadPage":"https://example.com/nalvo"})"),
              (UpdateOffer{"0.2.0", "https://example.com/nalvo"}));
    for (const char* body : {"[]", "not json", R"({"version":"0.2.0"})", R"({"downloadPage":"https://x.org"})",
                             R"({"version":2,"downloadPage":"https://x.org"})",
                             R"({"version":"0.2","downloadPage":"http://example.com/"})",
                             R"({"version":"0.2","downloadPage":"javascript:void"})",
                             R"({"version":"0.2","downloadPage":"file:///etc/passwd"})"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW(parseUpdateFeed(body), UpdateFeedError);
    }
}

class UpdateCheckAgainstFeed : public ::testing::Test {
protected:
    // Each call builds a new checker, so the current version can differ while the feed stays the
    // same.
    std::optional<UpdateOffer> check(const std::string& current) {
        UpdateChecker checker(http, feed.baseURL() + "/feed.json", current);
        EXPECT_TRUE(checker.canCheck());
        return runBlocking(scheduler, checker.check());
    }

    ManualScheduler scheduler;
    std::shared_ptr<gmail::HTTPClient> http = std::make_shared<gmail::HTTPClient>();
    test::TestServer feed;
};

TEST_F(UpdateCheckAgainstFeed, OffersOnlyANewerVersion) {
    feed.setFallback("GET", "/feed.json",
                     test::TestAnswer{200, R"({"version":"0.2.0","downloadPage":"https://example.com/get"})"});
    EXPECT_EQ(check("0.1.0"), (UpdateOffer{"0.2.0", "https://example.com/get"}));
    EXPECT_EQ(check("0.2.0"), std::nullopt);
    // As text "0.10.0" sorts before "0.2.0"; as a version it is newer, so there is nothing to
    // offer.
    EXPECT_EQ(check("0.10.0"), std::nullopt);
    // One request for each check, also for those that end without an offer.
    EXPECT_EQ(feed.requestCount(), 3u);
}

TEST_F(UpdateCheckAgainstFeed, ReportsAFeedThatFails) {
    feed.enqueue("GET", "/feed.json", test::TestAnswer{404, "missing"});
    EXPECT_THROW(check("0.1.0"), UpdateFeedError);
    // A successful answer with a body that isn't JSON fails with the same error type as the 404,
    // so a caller has one case to handle.
    feed.enqueue("GET", "/feed.json", test::TestAnswer{200, "<rss/>"});
    EXPECT_THROW(check("0.1.0"), UpdateFeedError);
}

TEST(UpdateCheck, UnavailableWithoutAFeedOrWithAnUnsafeOne) {
    ManualScheduler scheduler;
    auto http = std::make_shared<gmail::HTTPClient>();
    for (const char* feed : {"", "http://example.com/feed.json", "ftp://example.com/feed", "not an address"}) {
        SCOPED_TRACE(feed);
        UpdateChecker checker(http, feed, "0.1.0");
        EXPECT_FALSE(checker.canCheck());
        // check() refuses by itself, so a caller that didn't ask canCheck() first gets an error.
        EXPECT_THROW(runBlocking(scheduler, checker.check()), UpdateFeedError);
    }
    EXPECT_TRUE(UpdateChecker(http, "https://example.com/feed.json", "0.1.0").canCheck());
}

}  // namespace
}  // namespace nalvo::app
