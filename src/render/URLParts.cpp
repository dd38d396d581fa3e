/*
 * Splits a URL into views by peeling pieces off in a fixed order: scheme, fragment, query,
 * authority, and what is left becomes the path. Cutting the fragment before the query keeps a "?"
 * behind "#" inside the fragment, and cutting both before the authority keeps their slashes and
 * "@" out of the host. The views point into the caller's text, so that text must outlive the
 * URLParts. The search helpers compare byte by byte and fold ASCII letters only, while the
 * word-character test decodes one UTF-8 code point.
 */
#include "render/URLParts.h"

#include "base/ASCIIText.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace nalvo::render {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes from 0x80 up pass this test, so non-ASCII text is accepted unescaped, in hosts too.
bool isForbiddenAnywhere(unsigned char c) { return c < 0x20 || c == 0x7F || c == ' '; }

bool isForbiddenInHost(unsigned char c) {
    switch (c) {
        case '<': case '>': case '"': case '{': case '}': case '|': case '\\': case '^': case '`': case '%':
        case '/': case '?': case '#': case '@':
            return true;
        default:
            return isForbiddenAnywhere(c);
    }
}

}  // namespace

std::optional<URLParts> URLParts::split(std::string_view text) {
    for (char c : text) {
        if (isForbiddenAnywhere(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    URLParts parts;
    std::string_view rest = text;

    // A scheme is letters, digits, "+", "-" and "." before the first ":", starting with a letter.
    const std::size_t colon = rest.find(':');
    const std::size_t firstDelimiter = rest.find_first_of("/?#");
    // A colon behind the first "/", "?" or "#" is plain data: "/a:b" stays a relative reference
    // with an empty scheme. Without any of these before it the colon ends a scheme, so
    // "localhost:80/x" gives the scheme "localhost" and the path "80/x".
    if (colon != std::string_view::npos && (firstDelimiter == std::string_view::npos || colon < firstDelimiter)) {
        std::string_view scheme = rest.substr(0, colon);
        if (scheme.empty() || !isAlpha(scheme[0])) {
            return std::nullopt;
        }
        for (char c : scheme) {
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
                return std::nullopt;
            }
        }
        parts.scheme = scheme;
        rest.remove_prefix(colon + 1);
    }

    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        parts.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // Query and fragment are already gone, so only "/" can end the authority. When there is
        // none, substr takes everything up to the end and the path stays empty.
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        parts.authority = authority;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

        std::string_view hostPort = authority;
        // The last "@" ends the user info, so "a@b@host" leaves "host". The user info itself
        // remains readable in the authority.
        if (const std::size_t at = hostPort.rfind('@'); at != std::string_view::npos) {
            hostPort.remove_prefix(at + 1);
        }
        std::string_view port;
        // Brackets are handled apart because the address inside has colons of its own: "[::1]:80"
        // gives the host "::1" and the port "80". Behind the bracket only a colon may follow.
        if (hostPort.starts_with('[')) {
            const std::size_t close = hostPort.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            parts.host = hostPort.substr(1, close - 1);
            std::string_view after = hostPort.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                port = after.substr(1);
            }
            for (char c : parts.host) {
                if (!isDigit(c) && hexDigitValue(c) < 0 && c != ':' && c != '.') return std::nullopt;
            }
        } else {
            // Splitting at the last colon leaves an earlier one in the host, where the loop below
            // rejects it: "a:b:80" yields the host "a:b" and fails.
            const std::size_t portColon = hostPort.rfind(':');
            parts.host = hostPort.substr(0, portColon);
            if (portColon != std::string_view::npos) {
                port = hostPort.substr(portColon + 1);
            }
            for (char c : parts.host) {
                if (isForbiddenInHost(static_cast<unsigned char>(c)) || c == ':' || c == '[' || c == ']') {
                    return std::nullopt;
                }
            }
        }
        // Only the form is checked, none to five digits, so "host:" passes with an empty port. The
        // port has no field of its own and is found in the authority.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit)) {
            return std::nullopt;
        }
    }
    parts.path = rest;
    return parts;
}

std::string URLParts::lowercaseScheme() const { return asciiLower(scheme); }

bool URLParts::isHTTPOrHTTPS() const {
    const std::string lower = lowercaseScheme();
    return lower == "http" || lower == "https";
}

std::size_t findIgnoringASCIICase(std::string_view text, std::string_view needle, std::size_t from) {
    // An empty needle matches at once at `from`, even at the very end of the text; the code below
    // reads needle[0] and relies on this return.
    if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
    if (text.size() < needle.size()) return std::string_view::npos;
    const char first = asciiLower(needle[0]);
    const char firstUpper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        const char c = text[i];
        // Testing the first byte in both cases skips most positions without entering the
        // comparison loop.
        if (c != first && c != firstUpper) continue;
        std::size_t k = 1;
        while (k < needle.size() && asciiLower(text[i + k]) == asciiLower(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

bool containsIgnoringASCIICase(std::string_view text, std::string_view needle) {
    return findIgnoringASCIICase(text, needle) != std::string_view::npos;
}

bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text[i]) != asciiLower(prefix[i])) return false;
    }
    return true;
}

bool isWordCharacterAt(std::string_view text, std::size_t offset) {
    // The end of the text counts as no word character, so a boundary exists there.
    if (offset >= text.size()) return false;
    const char first = text[offset];
    if (static_cast<unsigned char>(first) < 0x80) return isAlpha(first) || isDigit(first) || first == '_';
    UChar32 c;
    auto i = static_cast<int32_t>(offset);
    // The macro sets c negative for ill-formed bytes, also when `offset` points into the middle of
    // a sequence, and these count as no word character.
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    if (c < 0) return false;
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) ||
           u_charType(c) == U_FORMAT_CHAR ||
           (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C || c == 0x200D;
}

}  // namespace nalvo::render
