#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Percent-encoding for the pieces of a URL we build. Every byte outside the
// unreserved set A-Z a-z 0-9 - . _ ~ is escaped as %XX (upper-case hex), so an
// identifier can never add a path level, a query item or a fragment.
namespace nalvo::gmail {

// As below, with the characters of `alsoAllowed` kept as they are too.
inline std::string percentEncode(std::string_view text, std::string_view alsoAllowed) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~' || alsoAllowed.find(c) != std::string_view::npos;
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

inline std::string percentEncode(std::string_view text) { return percentEncode(text, {}); }

// One path segment ("/" is escaped too). "." and ".." are written "%2E" and "%2E%2E":
// left as they are, the URL parser would remove them and the request would go to
// another path.
inline std::string encodePathSegment(std::string_view segment) {
    if (segment == ".")
        return "%2E";
    if (segment == "..")
        return "%2E%2E";
    return percentEncode(segment);
}

// One name or value of a query item ("+" becomes "%2B", a space "%20").
inline std::string encodeQueryComponent(std::string_view component) { return percentEncode(component); }

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// "name=value&name=value" in the given order; names may repeat.
inline std::string encodeQuery(const QueryItems& items) {
    std::string out;
    for (const auto& [name, value] : items) {
        if (!out.empty())
            out.push_back('&');
        out += encodeQueryComponent(name);
        out.push_back('=');
        out += encodeQueryComponent(value);
    }
    return out;
}

// application/x-www-form-urlencoded body. Spaces are written as %20, which every
// form decoder reads back as a space.
inline std::string encodeForm(const QueryItems& fields) { return encodeQuery(fields); }

}  // namespace nalvo::gmail
