/*
 * Tests the limits a picture download must keep: which network addresses may be contacted and how
 * many bytes may arrive. The address test calls the check directly, the other sends requests to a
 * local server. It also keeps a refusal apart from a failed connection, which callers need in
 * order to know whether an answer is final.
 */
#include "people/PictureFetcher.h"

#include "PictureServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

namespace nalvo::people {
namespace {

using namespace testing;

// Turns the text into a socket address, trying IPv4 and then IPv6. Both references view the same
// zeroed storage, and the family is set only once parsing succeeds, since the check needs it to
// tell which layout to read.
bool publicAddress(const char* text) {
    sockaddr_storage storage{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) v4.sin_family = AF_INET;
    else if (inet_pton(AF_INET6, text, &v6.sin6_addr) == 1) v6.sin6_family = AF_INET6;
    else ADD_FAILURE() << text;
    return isPublicAddress(reinterpret_cast<const sockaddr&>(storage));
}

TEST(PictureFetcher, OnlyPublicAddresses) {
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"93.184.216.34", true},  {"8.8.8.8", true},        {"172.32.0.1", true},      {"2001:4860::8888", true},
        {"127.0.0.1", false},     {"127.9.9.9", false},     {"10.1.2.3", false},       {"172.16.5.5", false},
        {"192.168.1.1", false},   {"169.254.169.254", false}, {"100.64.0.1", false},   {"0.0.0.0", false},
        {"224.0.0.251", false},   {"255.255.255.255", false}, {"::1", false},          {"::", false},
        {"fe80::1", false},       {"fd00::1", false},       {"ff02::1", false},        {"::ffff:10.0.0.1", false},
        {"::ffff:8.8.8.8", true}, {"::ffff:0:127.0.0.1", false}, {"2002:7f00:1::", false},
        {"2001:0:4136:e378:8000:63bf:3fff:fdd2", false}, {"192.0.2.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(publicAddress(c.address), c.allowed);
    }
}

TEST(PictureFetcher, SizeLimitAndAddressCheckAreEnforcedByTheClient) {
    test::TestServer server;
    gmail::HTTPClient http;
    server.setFallback("GET", "/big.png", image(std::string(5000, 'x')));
    PictureFetchRules rules;
    rules.allowLoopback = true;
    rules.maxBytes = 4096;
    EXPECT_EQ(fetchPicture(http, server.baseURL() + "/big.png", rules).outcome, PictureFetchResult::Outcome::refused);
    // The limit is inclusive: the same 5000 bytes are refused at 4096 and accepted at exactly
    // 5000.
    rules.maxBytes = 5000;
    EXPECT_TRUE(fetchPicture(http, server.baseURL() + "/big.png", rules).isOK());

    // The address is checked after name resolution: "localhost" is no way around it.
    gmail::HTTPRequest request;
    request.url = "http://localhost:" + std::to_string(server.port()) + "/big.png";
    // The request goes straight to the client, past the URL rules in fetchPicture, so only this
    // callback on the resolved address can stop it.
    request.allowAddress = [](const sockaddr& address) { return isPublicAddress(address); };
    try {
        http.perform(request);
        ADD_FAILURE() << "a loopback peer was reached";
    } catch (const gmail::NetworkError& error) {
        EXPECT_TRUE(error.isRefusedAddress());
        // A refused address must not look like a lost connection, or a final answer would be
        // treated as a passing outage.
        EXPECT_FALSE(error.isOffline());
    }
    // A closed port is a failure, not a refusal: nothing is known.
    EXPECT_EQ(fetchPicture(http, "http://127.0.0.1:9/x.png", rules).outcome, PictureFetchResult::Outcome::failed);
}

}  // namespace
}  // namespace nalvo::people
