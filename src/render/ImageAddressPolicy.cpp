#include "render/ImageAddressPolicy.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace nalvo::render {

namespace {

bool inRange(std::uint32_t address, std::uint32_t network, int prefix) {
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    return (address & mask) == (network & mask);
}

constexpr std::uint32_t v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

bool isPublicV4(std::uint32_t a) {
    struct Range {
        std::uint32_t network;
        int prefix;
    };
    static constexpr Range refused[] = {
        {v4(0, 0, 0, 0), 8},        // "this network", unspecified
        {v4(10, 0, 0, 0), 8},       // private
        {v4(100, 64, 0, 0), 10},    // carrier-grade NAT
        {v4(127, 0, 0, 0), 8},      // loopback
        {v4(169, 254, 0, 0), 16},   // link-local
        {v4(172, 16, 0, 0), 12},    // private
        {v4(192, 0, 0, 0), 24},     // protocol assignments
        {v4(192, 0, 2, 0), 24},     // documentation
        {v4(198, 51, 100, 0), 24},  // documentation
        {v4(203, 0, 113, 0), 24},   // documentation
        {v4(192, 168, 0, 0), 16},   // private
        {v4(198, 18, 0, 0), 15},    // benchmarking
        {v4(224, 0, 0, 0), 4},      // multicast
        {v4(240, 0, 0, 0), 4},      // reserved, broadcast
    };
    for (const auto& range : refused) {
        if (inRange(a, range.network, range.prefix)) return false;
    }
    return true;
}

bool parseV4(std::string_view text, std::uint32_t& out) {
    std::string copy(text);
    in_addr addr{};
    if (inet_pton(AF_INET, copy.c_str(), &addr) != 1) return false;
    out = ntohl(addr.s_addr);
    return true;
}

bool parseV6(std::string_view text, std::array<std::uint8_t, 16>& out) {
    std::string copy(text);
    // A zone index ("fe80::1%eth0") names an interface; the address decides.
    if (auto percent = copy.find('%'); percent != std::string::npos) copy.resize(percent);
    in6_addr addr{};
    if (inet_pton(AF_INET6, copy.c_str(), &addr) != 1) return false;
    std::memcpy(out.data(), addr.s6_addr, 16);
    return true;
}

std::uint32_t embeddedV4(const std::array<std::uint8_t, 16>& b) {
    return v4(b[12], b[13], b[14], b[15]);
}

bool isPublicV6(const std::array<std::uint8_t, 16>& b) {
    bool firstTenZero = true;
    for (int i = 0; i < 10; ++i) firstTenZero = firstTenZero && b[i] == 0;
    if (firstTenZero && b[10] == 0xff && b[11] == 0xff) return isPublicV4(embeddedV4(b));  // ::ffff:a.b.c.d
    if (firstTenZero && b[10] == 0 && b[11] == 0) return false;  // ::, ::1, IPv4-compatible
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b) return isPublicV4(embeddedV4(b));  // NAT64
    if ((b[0] & 0xfe) == 0xfc) return false;                    // fc00::/7 unique local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;    // fe80::/10 link-local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;    // fec0::/10 old site-local
    if (b[0] == 0xff) return false;                             // multicast
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;  // documentation
    return true;
}

}  // namespace

bool isPublicAddress(std::string_view text) {
    std::uint32_t a = 0;
    if (parseV4(text, a)) return isPublicV4(a);
    std::array<std::uint8_t, 16> b{};
    if (parseV6(text, b)) return isPublicV6(b);
    return false;
}

bool isLoopbackAddress(std::string_view text) {
    std::uint32_t a = 0;
    if (parseV4(text, a)) return inRange(a, v4(127, 0, 0, 0), 8);
    std::array<std::uint8_t, 16> b{};
    if (!parseV6(text, b)) return false;
    bool zeros = true;
    for (int i = 0; i < 10; ++i) zeros = zeros && b[i] == 0;
    if (zeros && b[10] == 0xff && b[11] == 0xff) return inRange(embeddedV4(b), v4(127, 0, 0, 0), 8);
    for (int i = 10; i < 15; ++i) zeros = zeros && b[i] == 0;
    return zeros && b[15] == 1;
}

ImageAddressPolicy publicAddressesOnly() {
    return [](std::string_view, std::string_view address) { return isPublicAddress(address); };
}

ImageAddressPolicy publicAddressesAndLoopback() {
    return [](std::string_view, std::string_view address) {
        return isPublicAddress(address) || isLoopbackAddress(address);
    };
}

ImageAddressPolicy publicAddressesAndHost(std::string host) {
    return [host = std::move(host)](std::string_view urlHost, std::string_view address) {
        return urlHost == host || isPublicAddress(address);
    };
}

}  // namespace nalvo::render
