#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64url as Gmail uses it for message and attachment bytes.
namespace nalvo::gmail {

// Standard base64 of the bytes with "+" -> "-", "/" -> "_" and no "=" fill.
std::string encodeBase64URL(std::string_view bytes);

// Accepts Gmail's base64url text with or without "=" fill: "-" and "_" are turned
// back, the text is filled with "=" to a multiple of 4 and decoded strictly. Any
// character outside the alphabet (line breaks included), fill anywhere but at the
// end, or a length that leaves a remainder of 1 gives nullopt.
std::optional<std::string> decodeBase64URL(std::string_view text);
// Standard base64 (MIME bodies, encoded words): "+" and "/", complete groups of
// four, "=" only as the fill at the end; anything else, white space included,
// gives nullopt.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace nalvo::gmail
