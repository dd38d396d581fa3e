#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small UTF-8 helpers for answer bodies and log lines.
namespace nalvo::gmail {

// Well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF);
// NUL bytes are allowed.
bool isValidUTF8(std::string_view bytes);

// The bytes as text, every ill-formed sequence replaced by U+FFFD.
std::string lossyUTF8(std::string_view bytes);

// The first `count` user-perceived characters (grapheme clusters) of valid UTF-8 text.
std::string prefixGraphemes(std::string_view text, std::size_t count);

}  // namespace nalvo::gmail
