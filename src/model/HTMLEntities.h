#pragma once

#include <string>
#include <string_view>

namespace nalvo::model {

// Replaces numeric character references (decimal and hexadecimal) and the named
// entities amp, lt, gt, quot, apos and nbsp (in any letter case). A reference that
// names no valid character (surrogates, above U+10FFFF, too many digits, unknown
// names) stays as written. Text without "&" comes back unchanged.
std::string decodeHTMLEntities(std::string_view text);

}  // namespace nalvo::model
