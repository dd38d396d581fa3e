#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 (GLib's coder) in the two alphabets mail uses: standard for MIME bodies,
// encoded words and data addresses, base64url for Gmail's message and attachment bytes.
namespace nalvo {

// Standard alphabet ("+" and "/") with "=" fill, on one line.
std::string encodeBase64(std::string_view bytes);
// "-" and "_" in place of "+" and "/", no "=" fill.
std::string encodeBase64URL(std::string_view bytes);

// Standard base64: complete groups of four, "=" only as the fill at the end;
// anything else, white space included, gives none.
std::optional<std::string> decodeBase64(std::string_view text);
// Gmail's base64url with or without "=" fill; "+" and "/" are read too. Any other
// character (line breaks included), fill anywhere but at the end, or a length that
// leaves a remainder of 1 gives none.
std::optional<std::string> decodeBase64URL(std::string_view text);

}  // namespace nalvo
