#include "viewrules/editor/LinkAddress.h"

#include "base/ASCIIText.h"
#include "render/URLParts.h"
#include "viewrules/editor/ComposeBodyText.h"

#include <cctype>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace nalvo::editor {

namespace {

// Needs `offset` below the text's size. Ill-formed UTF-8 decodes to a negative value and counts as
// no space, so trimming stops there.
bool isSpaceAt(std::string_view text, std::size_t offset, std::size_t& length) {
    UChar32 c = 0;
    std::size_t i = offset;
    U8_NEXT(text.data(), i, text.size(), c);
    length = i - offset;
    return c >= 0 && u_isUWhiteSpace(c);
}

std::string_view trimmed(std::string_view text) {
    std::size_t start = 0, length = 0;
    while (start < text.size() && isSpaceAt(text, start, length)) start += length;
    std::size_t end = text.size();
    while (end > start) {
        std::size_t from = end - 1;
        while (from > start && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
        // The decoded character must end exactly at `end`: for a space followed by a stray 0x80
        // byte, `length` is 1 but two bytes remain, so nothing more is cut.
        if (!isSpaceAt(text, from, length) || from + length != end) break;
        end = from;
    }
    return text.substr(start, end - start);
}

// The scheme the text starts with ("mailto" of "mailto:x"), lower-cased, or empty.
std::string leadingScheme(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view scheme = text.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
    // Dots are allowed, so "example.com:80" yields "example.com"; the caller's port check tells
    // such hosts from schemes.
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    }
    return asciiLower(scheme);
}

bool startsWithPort(std::string_view rest) {
    return !rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]));
}

bool isWebURL(const render::URLParts& parts) { return parts.isHTTPOrHTTPS() && !parts.host.empty(); }

}  // namespace

std::optional<std::string> normalizedLinkURL(std::string_view typed) {
    const std::string_view text = trimmed(typed);
    if (text.empty()) return std::nullopt;
    const std::string scheme = leadingScheme(text);
    std::string candidate;
    // Tested before the port check, since the digits in "tel:555" would otherwise pass for a port.
    if (scheme == "mailto" || scheme == "tel") {
        candidate = text;
    } else if (text.find("://") != std::string_view::npos) {
        candidate = text;
    } else if (!scheme.empty() && !startsWithPort(text.substr(scheme.size() + 1))) {
        // Another scheme written without "//" ("javascript:", "data:", "file:"): never
        // made into a web address. "host:8080" is a host with a port, not a scheme.
        return std::nullopt;
    } else {
        candidate = "https://" + std::string(text);
    }
    const auto parts = render::URLParts::split(candidate);
    if (!parts) return std::nullopt;
    const std::string parsedScheme = parts->lowercaseScheme();
    if (parsedScheme == "mailto" || parsedScheme == "tel") {
        if (parts->path.empty() || parts->authority) return std::nullopt;
        return candidate;
    }
    if (!isWebURL(*parts)) return std::nullopt;
    return candidate;
}

// Narrower than `normalizedLinkURL`: a "tel:" address can be stored as a link but is not opened
// here.
bool previewOpensLink(std::string_view url) {
    const auto parts = render::URLParts::split(url);
    if (!parts) return false;
    if (parts->lowercaseScheme() == "mailto") return !parts->path.empty();
    return isWebURL(*parts);
}

bool applyLinkToSelection(ComposeBodyText& body, const std::string& url) {
    const TextRange selection = body.selection();
    if (selection.length == 0) return false;
    // No replacement text means only attributes change; asking first also registers the undo step.
    if (!body.shouldChangeText(selection, std::nullopt)) return false;
    body.changeAttributes(selection, [&](TextAttributes& attributes) { attributes.link = url; });
    body.didChangeText();
    // Left selected, the first key typed would replace the linked text; typing goes on
    // after the link instead, outside it.
    body.setSelectedRange({selection.end(), 0});
    // Has to follow the caret move, which takes the typing attributes from the text there and
    // could bring the link back.
    TextAttributes typing = body.typingAttributes();
    typing.link.reset();
    body.setTypingAttributes(std::move(typing));
    return true;
}

}  // namespace nalvo::editor
