/*
 * Table tests for the rule that a service address must use HTTPS, or plain HTTP to a loopback
 * host. The rule is asked in two ways, as a yes or no answer and as a check that throws, and both
 * must agree on each address.
 */
#include "base/ServiceAddress.h"

#include <gtest/gtest.h>

namespace nalvo {
namespace {

TEST(ServiceAddress, HTTPSAnywhereHTTPOnlyOnLoopback) {
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"https://gmail.googleapis.com/gmail/v1/users/me", true},
        {"HTTPS://oauth2.googleapis.com", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.45.6.7/", true},
        {"http://127.255.255.255", true},
        {"http://[::1]:9000/", true},
        {"http://[0:0:0:0:0:0:0:1]/", true},
        {"http://localhost:1234", true},
        {"HTTP://LocalHost/", true},
        {"http://128.0.0.1/", false},
        {"http://10.0.0.1/", false},
        {"http://127.1/", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://127.0.0.1@example.com/", false},
        {"http://localhost.example.com/", false},
        {"http://[::2]/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"http://example.com/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"127.0.0.1:80", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isHTTPSOrLoopbackAddress(c.url), c.accepted);
        if (c.accepted)
            EXPECT_NO_THROW(requireHTTPSOrLoopbackAddress(c.url, "The address"));
        else
            EXPECT_THROW(requireHTTPSOrLoopbackAddress(c.url, "The address"), std::invalid_argument);
    }
}

TEST(ServiceAddress, LoopbackHosts) {
    for (const char* host : {"127.0.0.1", "127.9.9.9", "::1", "[::1]", "localhost", "LOCALHOST"})
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    // Near misses: an octet above 255, three or five parts, an unclosed bracket, a trailing dot
    // and octets with leading zeros.
    for (const char* host : {"", "0.0.0.0", "127.0.0.256", "127.0.0", "1.127.0.0.1", "::", "[::1", "localhost.",
                             "127.000.000.001"})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
}

}  // namespace
}  // namespace nalvo
