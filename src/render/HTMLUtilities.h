#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/HTMLEntities.h"

namespace nalvo::render {

// "&", "<", ">" (and with `quotes` the double quote) as entities: text safe for an
// HTML text node or a double-quoted attribute value.
std::string escapeHTML(std::string_view text, bool quotes = true);

using model::decodeHTMLEntities;

enum class ColorScheme { light, dark };

// Points the remote src/srcset of img, source and input tags, every background
// attribute and every CSS url() inside tags and style elements at the remote-image
// scheme. HTML without "http" comes back byte for byte.
std::string rewriteRemoteReferences(std::string_view html);

// The remote-image scheme URL for one attribute or CSS value, or none when the
// value is not an absolute http(s) URL with a host.
std::optional<std::string> proxyRemoteURL(std::string_view value);

// Makes protocol-relative src/background and CSS url() references https, and
// unless insecure content is allowed also their "http://" references.
std::string upgradeInsecureReferences(std::string_view html, bool allowsInsecureContent);

// The reading document: the body wrapped with our style sheet, or a full document
// with the style element inserted.
std::string wrapReadingHTML(std::string_view html, ColorScheme scheme, bool useWhiteBackground);
std::string readingStyleSheet(ColorScheme scheme, bool useWhiteBackground);
std::string insertReadingStyle(std::string_view style, std::string_view html);

// Wraps HTML in a division that sets the compose font, after removing the font
// family and size the HTML sets itself. Without family and size: the HTML unchanged.
std::string applyComposeFont(std::string_view html, const std::optional<std::string>& family,
                             std::optional<double> size);

struct SignatureBlock {
    std::string plainText;
    std::string html;
    friend bool operator==(const SignatureBlock&, const SignatureBlock&) = default;
};
SignatureBlock signatureBlock(std::string_view signatureHTML);

}  // namespace nalvo::render
