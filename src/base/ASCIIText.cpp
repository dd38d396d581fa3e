/*
 * Percent-decoding and ASCII case helpers that work byte by byte and ignore the locale. The three
 * public decoders share one loop, which either rejects a malformed "%" or keeps it as written; the
 * text variant then also checks the decoded bytes.
 */
#include "base/ASCIIText.h"

#include <glib.h>

#include <algorithm>

namespace nalvo {

namespace {

std::optional<std::string> decode(std::string_view text, PlusSign plus, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2, so 2 < 2 fails and high stays
            // -1. For "%41" the byte is 4 * 16 + 1 = 65, "A".
            const int high = i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
            const int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // Skips the digits so that output is not decoded a second time: "%2541" becomes
                // "%41", not "A".
                i += 2;
                continue;
            }
            if (strict)
                return std::nullopt;
            out.push_back(c);
        } else if (c == '+' && plus == PlusSign::space) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

int hexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char asciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return asciiLower(c); });
    return out;
}

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) noexcept {
    // With both end iterators given, std::equal also compares lengths, so a prefix does not match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::optional<std::string> percentDecode(std::string_view text, PlusSign plus) { return decode(text, plus, true); }

// The dereference relies on decode returning none only when strict is true.
std::string percentDecodeLenient(std::string_view text, PlusSign plus) { return *decode(text, plus, false); }

std::optional<std::string> percentDecodeText(std::string_view text) {
    auto decoded = decode(text, PlusSign::literal, true);
    // Checked after decoding, because "%00" and "%FF" are plain ASCII until then.
    if (!decoded || decoded->find('\0') != std::string::npos ||
        !g_utf8_validate(decoded->data(), static_cast<gssize>(decoded->size()), nullptr))
        return std::nullopt;
    return decoded;
}

}  // namespace nalvo
