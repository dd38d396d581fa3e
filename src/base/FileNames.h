#pragma once

#include <string>
#include <string_view>

namespace nalvo {

// The longest name safeFileNameComponent gives, in bytes.
inline constexpr std::size_t kMaxFileNameComponentBytes = 200;

// Turns a name from mail or from outside (an attachment name, a subject, a
// Content-ID, a domain) into one safe path component:
// - "/" and "\" become "_"; NUL and other control characters (C0, DEL, C1) are
//   removed; bytes that are not UTF-8 become U+FFFD;
// - blanks at both ends and leading dots are removed, so it is never "." or ".."
//   and never hidden;
// - at most 200 bytes, cut on a character boundary; a short extension (".pdf")
//   is kept when the stem is cut;
// - a name left empty becomes `fallback` (which the caller keeps safe).
std::string safeFileNameComponent(std::string_view name, std::string_view fallback = "attachment");

}  // namespace nalvo
