#include "base/FileNames.h"

#include <glib.h>

namespace nalvo {

namespace {

constexpr std::size_t kMaxKeptExtensionBytes = 16;

// Control characters, and the invisible ones that reorder or split what a name
// shows: format characters (bidirectional overrides and marks, zero-width
// spaces) and line and paragraph separators.
bool isControl(gunichar c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    const GUnicodeType type = g_unichar_type(c);
    return type == G_UNICODE_FORMAT || type == G_UNICODE_LINE_SEPARATOR || type == G_UNICODE_PARAGRAPH_SEPARATOR;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Length of the longest prefix of `text` of at most `limit` bytes that ends on a
// character boundary (text is valid UTF-8).
std::size_t boundaryAtOrBefore(std::string_view text, std::size_t limit) {
    if (limit >= text.size())
        return text.size();
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80)
        --limit;
    return limit;
}

// ".pdf" style: a final dot followed by 1..16 ASCII letters and digits.
std::size_t extensionLength(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 == 0 ||
        name.size() - dot > kMaxKeptExtensionBytes + 1)
        return 0;
    for (std::size_t i = dot + 1; i < name.size(); ++i)
        if (!g_ascii_isalnum(name[i]))
            return 0;
    return name.size() - dot;
}

}  // namespace

std::string safeFileNameComponent(std::string_view name, std::string_view fallback) {
    // NUL first: the UTF-8 repair would turn it into U+FFFD rather than drop it.
    std::string withoutNul;
    withoutNul.reserve(name.size());
    for (const char c : name)
        if (c != '\0')
            withoutNul.push_back(c);
    gchar* valid = g_utf8_make_valid(withoutNul.data(), static_cast<gssize>(withoutNul.size()));
    std::string cleaned;
    cleaned.reserve(name.size());
    for (const gchar* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (c == '/' || c == '\\') {
            cleaned.push_back('_');
        } else if (!isControl(c)) {
            cleaned.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
        }
    }
    g_free(valid);

    std::string_view text = cleaned;
    while (true) {
        const std::size_t before = text.size();
        text = trimBlanks(text);
        while (!text.empty() && text.front() == '.')
            text.remove_prefix(1);
        if (text.size() == before)
            break;
    }

    std::string result;
    if (text.size() <= kMaxFileNameComponentBytes) {
        result = std::string(text);
    } else {
        const std::size_t extension = extensionLength(text);
        const std::string_view stem = text.substr(0, text.size() - extension);
        const std::size_t kept = boundaryAtOrBefore(stem, kMaxFileNameComponentBytes - extension);
        result = std::string(trimBlanks(stem.substr(0, kept))) + std::string(text.substr(text.size() - extension));
    }
    if (result.empty() || result.front() == '.')
        return std::string(fallback);
    return result;
}

}  // namespace nalvo
