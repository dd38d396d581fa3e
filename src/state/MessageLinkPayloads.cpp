/*
 * Builds the three clipboard forms of a link from an address and a title. Each form has its own
 * escaping: HTML through escapeHTML, RTF through escapedRTF, plain text none. Only the RTF form
 * can be absent.
 */
#include "state/MessageLinkPayloads.h"

#include <unicode/utf8.h>

#include <cstdint>

#include "model/TextUtilities.h"
#include "render/HTMLUtilities.h"

namespace nalvo::state {

namespace {


// RTF is 7-bit: braces and backslashes are escaped, everything past ASCII and
// the control characters become \uN? escapes (UTF-16 units as signed numbers).
std::optional<std::string> escapedRTF(std::string_view text, bool insideQuotes) {
    // Checked up front because U8_NEXT yields a negative value for malformed bytes, which the
    // branches below do not expect.
    if (!model::isValidUTF8(text)) return std::nullopt;
    std::string out;
    int32_t index = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (index < length) {
        UChar32 c;
        U8_NEXT(text.data(), index, length, c);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (insideQuotes && c == '"') {
            // A plain quote would end the quoted HYPERLINK address early.
            out += "\\u34?";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            auto unit = [&out](int32_t value) {
                out += "\\u" + std::to_string(static_cast<int16_t>(static_cast<uint16_t>(value))) + "?";
            };
            if (c > 0xFFFF) {
                unit(U16_LEAD(c));
                unit(U16_TRAIL(c));
            } else {
                unit(c);
            }
        }
    }
    return out;
}

}  // namespace

MessageLinkPayloads messageLinkPayloads(std::string_view address, std::string_view title) {
    const std::string_view text = title.empty() ? address : title;
    MessageLinkPayloads payloads;
    // The address is escaped too: it lands inside a quoted attribute.
    payloads.html = "<a href=\"" + render::escapeHTML(address, true) + "\">" + render::escapeHTML(text, true) + "</a>";
    auto rtfAddress = escapedRTF(address, true);
    auto rtfText = escapedRTF(text, false);
    // If either string is not valid UTF-8, rtf stays empty and the other two forms are still
    // filled.
    if (rtfAddress && rtfText) {
        payloads.rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Helvetica;}}\\f0 "
                       "{\\field{\\*\\fldinst{HYPERLINK \"" +
                       *rtfAddress + "\"}}{\\fldrslt " + *rtfText + "}}}";
    }
    payloads.plainText = std::string(address);
    return payloads;
}

}  // namespace nalvo::state
