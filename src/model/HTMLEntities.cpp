/*
 * Decodes HTML character references in a single pass from left to right. decodeHTMLEntities copies
 * the plain text between ampersands and hands each "&" to decodeReferenceAt, which reports how
 * much input it matched and whether it wrote a replacement. Unmatched or unknown references are
 * copied as they stand. Decoded output is not scanned again, so "&amp;lt;" becomes "&lt;" and not
 * "<".
 */
#include "model/HTMLEntities.h"

#include "base/ASCIIText.h"

#include <array>
#include <cstdint>
#include <optional>

namespace nalvo::model {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return hexDigitValue(c) >= 0; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Parses digits as an unsigned 32-bit number; none when it does not fit.
std::optional<std::uint32_t> parseNumber(std::string_view digits, std::uint32_t base) {
    // The 64-bit total is checked after every digit, so it cannot wrap however long the input is:
    // "4294967296" gives none. Callers pass only digits already checked against the base.
    std::uint64_t value = 0;
    for (char c : digits) {
        value = value * base + static_cast<std::uint64_t>(hexDigitValue(c));
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// Expects a code point up to 0x10FFFF that is no surrogate, which decodeReferenceAt checks first.
// For example, 0x20AC takes the three-byte branch and gives E2 82 AC.
void appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

struct NamedEntity {
    std::string_view name;
    std::string_view text;
};

constexpr std::array<NamedEntity, 6> namedEntities = {{
    {"amp", "&"},
    {"lt", "<"},
    {"gt", ">"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", "\u00A0"},
}};

std::optional<std::string_view> lookUpName(std::string_view name) {
    // The longest names in the table have four letters. Adding a longer one means raising this
    // limit too, or it would never be found.
    if (name.size() > 4) {
        return std::nullopt;
    }
    for (const auto& entity : namedEntities) {
        if (equalsIgnoringASCIICase(entity.name, name)) {
            return entity.text;
        }
    }
    return std::nullopt;
}

// Matches "&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);" at `pos` (which holds "&").
// Gives the length of the match and appends its replacement when it names a
// character; gives 0 when nothing matches there.
std::size_t decodeReferenceAt(std::string_view text, std::size_t pos, std::string& out, bool& replaced) {
    replaced = false;
    std::size_t i = pos + 1;
    std::string_view body;
    enum class Kind { decimal, hexadecimal, name } kind;
    if (i < text.size() && text[i] == '#') {
        // At least one hex digit must follow the "x", so "&#x;" fails here and in the decimal
        // test, and gives 0.
        if (i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
            isHexDigit(text[i + 2])) {
            kind = Kind::hexadecimal;
            std::size_t start = i + 2;
            std::size_t end = start;
            while (end < text.size() && isHexDigit(text[end])) ++end;
            body = text.substr(start, end - start);
            i = end;
        } else if (i + 1 < text.size() && isDigit(text[i + 1])) {
            kind = Kind::decimal;
            std::size_t start = i + 1;
            std::size_t end = start;
            while (end < text.size() && isDigit(text[end])) ++end;
            body = text.substr(start, end - start);
            i = end;
        } else {
            return 0;
        }
    } else if (i < text.size() && isLetter(text[i])) {
        kind = Kind::name;
        std::size_t end = i;
        while (end < text.size() && isLetter(text[end])) ++end;
        body = text.substr(i, end - i);
        i = end;
    } else {
        return 0;
    }
    // The semicolon is required: "&amp" followed by a space or the end of the text is no
    // reference.
    if (i >= text.size() || text[i] != ';') {
        return 0;
    }
    // Counts both the "&" and the ";". For "&#65;" at position 0, `i` is 4 and the length is 5.
    const std::size_t length = i + 1 - pos;
    if (kind == Kind::name) {
        if (auto replacement = lookUpName(body)) {
            out += *replacement;
            replaced = true;
        }
        // An unknown name still reports its length, with `replaced` false, so the caller copies
        // the whole reference.
        return length;
    }
    auto value = parseNumber(body, kind == Kind::hexadecimal ? 16 : 10);
    // Surrogates and values above 0x10FFFF are not characters and have no valid UTF-8 form.
    if (value && !(*value >= 0xD800 && *value <= 0xDFFF) && *value <= 0x10FFFF) {
        // No NUL reaches the text: C strings and widgets would cut it there.
        appendUTF8(out, *value == 0 ? 0xFFFD : *value);
        replaced = true;
    }
    return length;
}

}  // namespace

std::string decodeHTMLEntities(std::string_view text) {
    std::size_t next = text.find('&');
    if (next == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    // Enough for the whole result, since no replacement is longer than its reference: even "&#0;"
    // turns four bytes into three.
    out.reserve(text.size());
    // Index of the first input byte not yet handled; everything before it is already in `out`.
    std::size_t copied = 0;
    while (next != std::string_view::npos) {
        out.append(text.substr(copied, next - copied));
        bool replaced = false;
        std::size_t length = decodeReferenceAt(text, next, out, replaced);
        if (length == 0) {
            // Only the "&" is consumed, so a reference starting right after it is still found:
            // "&&lt;" gives "&<".
            out.push_back('&');
            copied = next + 1;
        } else {
            if (!replaced) {
                out.append(text.substr(next, length));
            }
            copied = next + length;
        }
        next = text.find('&', copied);
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace nalvo::model
