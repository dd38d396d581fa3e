#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nalvo::render {

// The private scheme that carries remote image URLs in message HTML.
inline constexpr std::string_view remoteImageScheme = "nalvo-image";

// "nalvo-image://image?u=" and the remote URL percent-encoded, so that only
// A-Z, a-z, 0-9, "-", ".", "_" and "~" stay as they are. None for text that is
// not valid UTF-8 (it cannot be encoded as a URL).
std::optional<std::string> proxiedURL(std::string_view remoteURL);

// The http or https URL (with a host) that a proxied URL carries, or none.
std::optional<std::string> remoteURL(std::string_view proxied);

}  // namespace nalvo::render
