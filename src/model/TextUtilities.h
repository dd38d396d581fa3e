#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nalvo::model {

// Removes Unicode white space and line breaks from both ends of UTF-8 text.
std::string_view trimWhitespace(std::string_view text);
// Removes blanks from both ends: tabs and the Unicode space separators, never
// line breaks or a carriage return.
std::string_view trimBlanks(std::string_view text);
// Full Unicode lower-casing, independent of the user's locale.
std::string lowercased(std::string_view text);
// Case-insensitive equality by Unicode case folding, not locale-aware.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// User-perceived characters (grapheme clusters).
std::size_t characterCount(std::string_view text);
bool isValidUTF8(std::string_view text);

}  // namespace nalvo::model
