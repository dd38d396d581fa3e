#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace nalvo::render {

// Decides which resolved peer addresses the image fetcher may connect to. It sees
// the numeric address (IPv4 dotted quad or IPv6 text, no brackets) of every
// connection, after name resolution and again after each redirect, so a name that
// resolves to an inside address is refused as well.
// `host` is the host name of the URL being fetched at that hop.
using ImageAddressPolicy = std::function<bool(std::string_view host, std::string_view numericAddress)>;

// True for addresses on the public internet: false for loopback, private (RFC 1918,
// unique local, carrier-grade NAT), link-local, multicast, unspecified, broadcast and
// reserved ranges, also when written as IPv4-mapped IPv6. Text that is not a numeric
// address is refused.
bool isPublicAddress(std::string_view numericAddress);
bool isLoopbackAddress(std::string_view numericAddress);
// The same judgement of a binary address: IPv4 in host byte order, IPv6 as 16 bytes.
bool isPublicIPv4(std::uint32_t address);
bool isPublicIPv6(const std::uint8_t* bytes);

// The policy of the program: public addresses only.
ImageAddressPolicy publicAddressesOnly();
// For tests with a loopback server: public addresses and loopback.
ImageAddressPolicy publicAddressesAndLoopback();
// For tests: public addresses, and any address of URLs whose host is exactly `host`
// (a loopback server reached under a name, while its numeric address stays refused).
ImageAddressPolicy publicAddressesAndHost(std::string host);

}  // namespace nalvo::render
