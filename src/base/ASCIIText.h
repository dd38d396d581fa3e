#pragma once

#include <optional>
#include <string>
#include <string_view>

// Byte-level helpers for protocol text (URLs, header names, charset names, hex).
// Unicode-aware text handling lives in model/TextUtilities.h.
namespace nalvo {

// 0-15 for a hexadecimal digit of either case, -1 for anything else.
int hexDigitValue(char c) noexcept;

char asciiLower(char c) noexcept;
// Only A-Z change; every other byte, UTF-8 included, stays as it is.
std::string asciiLower(std::string_view text);
// Only a-z change.
std::string asciiUpper(std::string_view text);
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) noexcept;

enum class PlusSign { literal, space };

// Strict: none when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> percentDecode(std::string_view text, PlusSign plus = PlusSign::literal);
// Lenient: a "%" without two hexadecimal digits stays as written.
std::string percentDecodeLenient(std::string_view text, PlusSign plus = PlusSign::literal);
// Strict, and none too when the bytes are no UTF-8 text or hold a NUL: an id or a
// name taken from an address, compared and shown as text.
std::optional<std::string> percentDecodeText(std::string_view text);

}  // namespace nalvo
