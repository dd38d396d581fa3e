#pragma once

#include <string>
#include <string_view>

// The rule for addresses Nalvo sends credentials or mail to: https, or plain http
// only to this computer (the tests' stand-in servers).
namespace nalvo {

// Loopback means: an IPv4 address in 127.0.0.0/8 written as a dotted quad, the IPv6
// address ::1 in any spelling (with or without brackets), or the name "localhost" in
// any letter case. Nothing else, not even names that resolve to loopback.
bool isLoopbackHost(std::string_view host);

// True for an absolute https address with a host, or an http address whose host is
// loopback. Scheme and host are compared ignoring case.
bool isHTTPSOrLoopbackAddress(std::string_view url);

// Throws std::invalid_argument naming `what` unless isHTTPSOrLoopbackAddress(url).
void requireHTTPSOrLoopbackAddress(const std::string& url, std::string_view what);

}  // namespace nalvo
