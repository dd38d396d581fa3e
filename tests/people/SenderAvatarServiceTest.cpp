/*
 * Checks how sender pictures are looked up, shared, cached and replaced by initials. The fixture
 * gives the service a contact lookup held in memory, which can be made to fail, and a Gravatar
 * fetch that really goes over HTTP to a local test server. Tests change the fixture's fields
 * between requests, and the sources read them at each call. Requests run on a manual scheduler, so
 * a test has to drive it, through await or runUntil, before it looks at a result.
 */
#include "people/SenderAvatarService.h"

#include "PictureServer.h"
#include "base/Background.h"
#include "people/AvatarText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace nalvo::people {
namespace {

using namespace testing;

class SenderPictures : public ::testing::Test {
protected:
    SenderPictures() {
        SenderAvatarService::Sources sources;
        sources.contactThumbnail = [this](std::string email) -> Task<std::optional<std::string>> {
            // Recorded before the throw below, so a lookup that fails is still counted.
            contactLookups.push_back(email);
            if (contactsFail) throw std::runtime_error("contacts unreadable");
            co_return contactPhoto;
        };
        sources.gravatarPictures = [this] { return gravatarOn; };
        sources.domainIconPictures = [] { return false; };
        sources.gravatarImage = [this](std::string email, int size) -> Task<std::optional<std::string>> {
            // Locals by reference: the task outlives the background call.
            auto bytes = co_await background([this, &email, size](std::stop_token stop) {
                return fetchGravatarImage(*http, server.baseURL(), email, size, rules, stop);
            });
            co_return bytes;
        };
        service = std::make_unique<SenderAvatarService>(scheduler, std::move(sources));
        service->signalAvatarsDidChange.connect([this] { ++changes; });
        // Set after the sources are built, which works because the Gravatar source reads the rules
        // through this at each fetch.
        rules.allowLoopback = true;
    }
    // Drains while the members still exist: pending tasks use http, server and contactLookups
    // through this, and members are destroyed only after this body has run.
    ~SenderPictures() override { scheduler.cancelAndDrain(); }

    static std::string avatarPath(std::string_view email) { return "/avatar/" + gravatarHash(email); }

    SenderAvatarResult avatar(std::string email, std::optional<std::string> name = std::nullopt) {
        return await(scheduler, service->avatar(std::move(email), std::move(name), 88));
    }

    test::TestServer server;
    std::shared_ptr<gmail::HTTPClient> http = std::make_shared<gmail::HTTPClient>();
    PictureFetchRules rules;
    // Declared before scope and service, which are both built from it, so that it is destroyed
    // after them.
    ManualScheduler scheduler;
    ScopedScheduler scope{scheduler};
    std::unique_ptr<SenderAvatarService> service;
    std::vector<std::string> contactLookups;
    std::optional<std::string> contactPhoto;
    bool contactsFail = false;
    bool gravatarOn = true;
    int changes = 0;
};

TEST_F(SenderPictures, ParallelRequestsForOneAddressShareOneLookup) {
    auto slow = image(pngOf(8, 8));
    // The delay keeps the first fetch pending while the other four requests arrive, so they have
    // to join it rather than find a cached result.
    slow.delay = std::chrono::milliseconds(150);
    server.enqueue("GET", avatarPath("ann@example.com"), slow);
    const std::vector<std::string> spellings = {" Ann@Example.com", "ann@example.com", "ANN@EXAMPLE.COM\n",
                                                "ann@example.com ", "\tann@example.com"};
    std::vector<std::optional<SenderAvatarResult>> results(spellings.size());
    // The callback below takes i by value, because it may run after the loop variable is gone.
    for (std::size_t i = 0; i < spellings.size(); ++i)
        spawn<SenderAvatarResult>(scheduler, service->avatar(spellings[i], std::nullopt, 88),
                                  [&, i](TaskOutcome<SenderAvatarResult> outcome) { results[i] = std::get<0>(outcome); });
    ASSERT_TRUE(scheduler.runUntil([&] { return std::ranges::all_of(results, [](auto& r) { return r.has_value(); }); }));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(contactLookups, std::vector<std::string>{" Ann@Example.com"});  // as the first caller wrote it
    for (const auto& result : results) EXPECT_EQ(*result, SenderAvatarResult::image(pngOf(8, 8)));
    ASSERT_EQ(server.requests().size(), 1u);
    // The requested size 88 goes out as s, and d=404 asks Gravatar for a 404 instead of a default
    // picture.
    EXPECT_EQ(server.requests()[0].rawQuery, "s=88&d=404");
    // Cached afterwards.
    EXPECT_EQ(avatar("ann@example.com"), SenderAvatarResult::image(pngOf(8, 8)));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(SenderPictures, AFailingSourceCountsAsNoPictureAndTheNextOneIsAsked) {
    contactsFail = true;
    server.enqueue("GET", avatarPath("ann@example.com"), image(pngOf(8, 8)));
    EXPECT_EQ(avatar("ann@example.com"), SenderAvatarResult::image(pngOf(8, 8)));
    EXPECT_EQ(contactLookups.size(), 1u);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(SenderPictures, PictureServerAnswers) {
    // The two oversized pictures carry little more than a header, so the verdict rests on the
    // claimed size: 10,000 by 6,000 is 60 million pixels and falls back to initials, while 7,000
    // by 7,000 is 49 million and is passed on with its bytes unchanged.
    const struct {
        const char* email;
        test::TestAnswer answer;
        bool picture;
    } cases[] = {
        {"found@example.com", image(pngOf(4, 4)), true},
        {"missing@example.com", status(404), false},
        {"empty@example.com", image(""), false},
        {"huge@example.com", image(hugePNGHeader(10'000, 6'000)), false},  // 60 megapixels
        {"big-but-fine@example.com", image(hugePNGHeader(7'000, 7'000)), true},
        {"error@example.com", status(500), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        server.enqueue("GET", avatarPath(c.email), c.answer);
        const auto result = avatar(c.email, "Some One");
        if (c.picture) {
            ASSERT_TRUE(result.asImage());
            EXPECT_EQ(result.asImage()->bytes, c.answer.body);
        } else {
            // The letters come from the name, "Some One" giving SO, and the colour from the
            // address.
            EXPECT_EQ(result, SenderAvatarResult::initials("SO", avatarColorName(c.email)));
        }
    }
    // Nothing decodes a 60-megapixel picture.
    EXPECT_EQ(imageDimensions(hugePNGHeader(10'000, 6'000)), (std::pair{10'000, 6'000}));
    EXPECT_FALSE(decodeImage(hugePNGHeader(10'000, 6'000)));
    // Without the preference no request is made.
    gravatarOn = false;
    // Resets the count, so the zero below speaks for this address alone, which was not asked for
    // in the cases above.
    server.clearRequests();
    EXPECT_TRUE(avatar("off@example.com").asInitials());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SenderPictures, AccountPictureWinsAndChangesAreAnnounced) {
    contactPhoto = "contact-photo";
    EXPECT_EQ(avatar("me@example.com"), SenderAvatarResult::image("contact-photo"));
    // The address is matched without regard to case or surrounding white space, and the new
    // picture replaces the contact photo already served for it. The signal arrives before the call
    // returns: changes is read without running the scheduler.
    service->setAccountPictures({{" ME@Example.com\n", "account-png"}});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(avatar("me@example.com"), SenderAvatarResult::image("account-png"));
    // The same pictures under other spellings: nothing changed, nothing announced.
    service->setAccountPictures({{"me@example.com", "account-png"}});
    EXPECT_EQ(changes, 1);
    // Removing it drops the cached result: the contact is asked again.
    contactLookups.clear();
    service->setAccountPictures({});
    EXPECT_EQ(changes, 2);
    contactPhoto = "new-contact-photo";
    EXPECT_EQ(avatar("me@example.com"), SenderAvatarResult::image("new-contact-photo"));
    EXPECT_EQ(contactLookups.size(), 1u);
}

TEST_F(SenderPictures, AResultArrivingAfterClearingIsNotKept) {
    auto slow = image(pngOf(8, 8));
    slow.delay = std::chrono::milliseconds(150);
    server.enqueue("GET", avatarPath("late@example.com"), slow);
    std::optional<SenderAvatarResult> first;
    spawn<SenderAvatarResult>(scheduler, service->avatar("late@example.com", std::nullopt, 88),
                              [&](TaskOutcome<SenderAvatarResult> outcome) { first = std::get<0>(outcome); });
    // The request must be on its way before the preference is switched off and the cache is
    // cleared; otherwise the lookup could see the new preference and the server might not be asked
    // at all.
    ASSERT_TRUE(server.waitForRequests(1));
    gravatarOn = false;
    service->clearCache();
    ASSERT_TRUE(scheduler.runUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(first->asImage());  // its caller still gets it
    // The next request resolves afresh, with the preference as it is now.
    EXPECT_EQ(avatar("late@example.com"), SenderAvatarResult::initials("L", avatarColorName("late@example.com")));
    // The count stays at 1 because the second lookup found the preference off. Had the late result
    // been kept, that lookup would have returned the image instead of the initial L, which is
    // taken from the address for want of a name.
    EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace nalvo::people
