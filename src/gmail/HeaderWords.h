#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Instant.h"

// Reading and writing mail header text: RFC 2047 encoded words, the repair of UTF-8
// that a relay read as ISO-8859-1, RFC 2822 dates. All functions are pure, callable
// from any thread, and never fail: each falls back to its input or to none.
// Texts are UTF-8 throughout.
namespace nalvo::gmail {

// Replaces every encoded word ("=?charset?B|Q?text?=") by its decoded text. A word
// that does not decode is replaced by its bare encoded text; white space between
// two adjacent words stays. When the whole result is empty the input is returned.
std::string decodeEncodedWords(std::string_view text);

// The text re-read as UTF-8 when it is UTF-8 that was decoded as ISO-8859-1
// ("SchÃ¶n" becomes "Schön"); anything else comes back unchanged.
std::string repairMisdecodedUTF8(std::string_view text);

// decodeEncodedWords, then repairMisdecodedUTF8: what every header read from Gmail
// goes through.
std::string decodeHeaderText(std::string_view text);

// A Date header in one of "EEE, dd MMM yyyy HH:mm:ss Z", "EEE, dd MMM yyyy HH:mm Z"
// or "dd MMM yyyy HH:mm:ss Z" (English names, numeric zone), matched on the whole
// text. A trailing zone comment such as " (CET)" does not parse.
std::optional<Instant> parseRFC2822Date(std::string_view text);

// ASCII text unchanged, else one "=?UTF-8?B?...?=" word for the whole text.
std::string encodeHeaderWord(std::string_view text);

// One recipient ("Name <address>" or a bare address) made ready for an address
// header: a non-ASCII display name becomes an encoded word (never quoted), other
// names are quoted as formatAddress does. Blank input gives "".
std::string encodeAddressHeader(std::string_view recipient);
std::vector<std::string> encodeAddressListHeader(const std::vector<std::string>& recipients);

// Decodes bytes in the named charset: the name is looked up in ICU's converter
// registry (any letter case, any alias it knows); an unknown name selects UTF-8 when
// it reads "utf-8" after "_" became "-" and lower-casing, else ISO-8859-1. None when
// the bytes are not valid in the selected encoding.
std::optional<std::string> decodeCharsetBytes(std::string_view bytes, std::string_view charset);

// ICU's canonical name of a charset it knows by that name or alias ("utf8" gives
// "UTF-8", "ascii" gives "US-ASCII"); none for an unknown or empty name.
std::optional<std::string> registeredCharsetName(std::string_view charset);

// Decodes bytes in a charset ICU knows; none when the name is unknown or the bytes
// are not valid in it (no fallback).
std::optional<std::string> decodeRegisteredCharset(std::string_view bytes, std::string_view charset);

// ISO-8859-1 bytes as UTF-8 text; never fails.
std::string decodeLatin1(std::string_view bytes);

// True when the text holds a character above U+007F.
bool containsNonASCII(std::string_view text);

}  // namespace nalvo::gmail
