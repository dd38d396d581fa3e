/*
 * Judges numeric IP addresses against lists of refused ranges and wraps that judgement in the
 * callbacks that accept or refuse an address. Text is parsed to binary first, IPv4 before IPv6,
 * and text that parses as neither is refused. IPv6 forms that carry an IPv4 address at a known
 * place hand those four bytes to the IPv4 check, so both spellings get the same answer. Whatever
 * matches no refused range counts as public.
 */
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
    // Octets are widened before the shift, so that a high octet cannot overflow a signed int.
    // v4(10, 0, 0, 0) is 0x0A000000.
    return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

}  // namespace

bool isPublicIPv4(std::uint32_t a) {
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

namespace {

bool parseV4(std::string_view text, std::uint32_t& out) {
    std::string copy(text);
    in_addr addr{};
    // inet_pton needs a terminated string, hence the copy, and takes only the full dotted quad:
    // "127.1" fails here.
    if (inet_pton(AF_INET, copy.c_str(), &addr) != 1) return false;
    // The parsed address is in network byte order, while the range checks compare numbers in host
    // order.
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

// Reads four bytes in network order as a host-order number; b must reach at least to index at + 3.
std::uint32_t v4At(const std::uint8_t* b, int at) { return v4(b[at], b[at + 1], b[at + 2], b[at + 3]); }

bool zeros(const std::uint8_t* b, int from, int to) {
    for (int i = from; i < to; ++i)
        if (b[i] != 0) return false;
    return true;
}

}  // namespace

// Ranges that carry or tunnel an IPv4 address are judged by that address, or
// refused where it cannot be read reliably.
bool isPublicIPv6(const std::uint8_t* b) {
    if (zeros(b, 0, 10) && b[10] == 0xff && b[11] == 0xff) return isPublicIPv4(v4At(b, 12));  // ::ffff:a.b.c.d
    if (zeros(b, 0, 8) && b[8] == 0xff && b[9] == 0xff && zeros(b, 10, 12))
        return isPublicIPv4(v4At(b, 12));                                      // ::ffff:0:a.b.c.d translated
    if (zeros(b, 0, 12)) return false;                                         // ::, ::1, IPv4-compatible
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b) {
        if (zeros(b, 4, 12)) return isPublicIPv4(v4At(b, 12));  // 64:ff9b::/96 NAT64
        // 64:ff9b:1::/48 is NAT64 of a local network, which places the IPv4 address
        // where it likes: it cannot be read reliably.
        if (b[4] == 0x00 && b[5] == 0x01) return false;
        return isPublicIPv4(v4At(b, 12));
    }
    // The IPv4 address follows the 16-bit prefix: 2002:a00:1:: holds 10, 0, 0, 1 from index 2 on
    // and is refused as private.
    if (b[0] == 0x20 && b[1] == 0x02) return isPublicIPv4(v4At(b, 2));       // 2002::/16 6to4
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x00 && b[3] == 0x00) return false;  // 2001::/32 Teredo
    if ((b[0] & 0xfe) == 0xfc) return false;                    // fc00::/7 unique local
    // The mask keeps the top two bits of the second byte, so this covers fe80 to febf.
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;    // fe80::/10 link-local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;    // fec0::/10 old site-local
    if (b[0] == 0xff) return false;                             // multicast
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;  // documentation
    return true;
}

bool isPublicAddress(std::string_view text) {
    std::uint32_t a = 0;
    if (parseV4(text, a)) return isPublicIPv4(a);
    std::array<std::uint8_t, 16> b{};
    if (parseV6(text, b)) return isPublicIPv6(b.data());
    return false;
}

bool isLoopbackAddress(std::string_view text) {
    std::uint32_t a = 0;
    if (parseV4(text, a)) return inRange(a, v4(127, 0, 0, 0), 8);
    std::array<std::uint8_t, 16> b{};
    if (!parseV6(text, b)) return false;
    if (zeros(b.data(), 0, 10) && b[10] == 0xff && b[11] == 0xff) return inRange(v4At(b.data(), 12), v4(127, 0, 0, 0), 8);
    return zeros(b.data(), 0, 15) && b[15] == 1;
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
    // The name is compared exactly, case included, and a match accepts whatever address came with
    // it. The lambda owns its string, so the policy can outlive the caller's.
    return [host = std::move(host)](std::string_view urlHost, std::string_view address) {
        return urlHost == host || isPublicAddress(address);
    };
}

}  // namespace nalvo::render
