#pragma once

#include <string>
#include <string_view>

// Text helpers shared by the draft, quoting and message code.
namespace nalvo::compose {

// Without Unicode white space and line breaks at both ends (tab, LF, VT, FF, CR,
// NEL, spaces and separators).
std::string trimmed(std::string_view text);
// Canonical composition (NFC); ill-formed bytes become U+FFFD.
std::string nfc(std::string_view text);
// Canonically equivalent Unicode text.
bool canonicallyEqual(std::string_view a, std::string_view b);
// Without C0 and C1 control characters and DEL (CR and LF included), ill-formed
// bytes replaced by U+FFFD: what may be written into a header line.
std::string headerSafe(std::string_view text);
// "&", "<" and ">" as entities, in that order.
std::string escapeHTMLText(std::string_view text);
// escapeHTMLText, then CR LF -> LF and LF -> "<br>".
std::string escapeAsHTMLLines(std::string_view text);
// True at LF, VT, FF, CR, NEL, U+2028 and U+2029; `length` receives the byte length.
bool isLineBreakAt(std::string_view text, std::size_t offset, std::size_t& length);

}  // namespace nalvo::compose
