#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nalvo::render {

// The generic-syntax pieces of a URL, as views into the text it was split from
// (nothing is decoded or normalised, so a URL can be rebuilt byte for byte).
struct URLParts {
    std::string_view scheme;                   // empty for a relative reference
    std::optional<std::string_view> authority;  // present when "//" follows the scheme
    std::string_view host;                     // without brackets, user info or port
    std::string_view path;
    std::optional<std::string_view> query;     // after "?", without it
    std::optional<std::string_view> fragment;  // after "#", without it

    // None for text that cannot be a URL: control characters, white space or
    // characters that are never allowed in a host, a bad port, a bad scheme.
    static std::optional<URLParts> split(std::string_view text);

    // The scheme lower-cased (ASCII).
    std::string lowercaseScheme() const;
    bool isHTTPOrHTTPS() const;
};

// ASCII lower-casing; other bytes stay.
// Whether `text` contains `needle`, ignoring ASCII letter case.
bool containsIgnoringASCIICase(std::string_view text, std::string_view needle);
std::size_t findIgnoringASCIICase(std::string_view text, std::string_view needle, std::size_t from = 0);
bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix);

// Whether a \b after a word character fails before the character at `offset`: it is in
// the regular expressions' \w class, or a combining mark or format character, which the
// engine never splits from the word. Lets a hand-written scan test \b as the pattern would.
bool isWordCharacterAt(std::string_view text, std::size_t offset);

}  // namespace nalvo::render
