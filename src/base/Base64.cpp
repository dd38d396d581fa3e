#include "base/Base64.h"

#include <glib.h>

#include <algorithm>

namespace nalvo {

namespace {

bool isStandardDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// GLib's decoder skips characters outside the alphabet and stops at the first "=",
// so the text is checked here first: whole groups, at most two "=" at the end.
std::optional<std::string> decodeChecked(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t fill = 0;
    while (fill < text.size() && text[text.size() - 1 - fill] == '=') ++fill;
    if (fill > 2) return std::nullopt;
    if (!std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(fill), isStandardDigit))
        return std::nullopt;
    if (text.empty()) return std::string();
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    std::string out(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return out;
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
    if (bytes.empty()) return {};
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(text);
    g_free(text);
    return out;
}

std::string encodeBase64URL(std::string_view bytes) {
    std::string text = encodeBase64(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

std::optional<std::string> decodeBase64(std::string_view text) { return decodeChecked(std::string(text)); }

std::optional<std::string> decodeBase64URL(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    // The sender leaves the fill out; a remainder of 1 can never be base64.
    if (standard.size() % 4 == 1) return std::nullopt;
    if (standard.size() % 4 != 0) standard.append(4 - standard.size() % 4, '=');
    return decodeChecked(standard);
}

}  // namespace nalvo
