/*
 * Cleans and converts text for the compose code: header values, HTML lines and Unicode comparison.
 * The functions keep no state and build on each other: canonicallyEqual on nfc, escapeAsHTMLLines
 * on escapeHTMLText. Where bytes may be ill-formed, nfc and headerSafe repair them first and then
 * work on the valid copy.
 */
#include "compose/ComposeText.h"

#include "render/HTMLUtilities.h"

#include "gmail/UTF8Text.h"
#include "model/TextUtilities.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace nalvo::compose {

std::string trimmed(std::string_view text) { return std::string(model::trimWhitespace(text)); }

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    const std::string valid = gmail::lossyUTF8(text);
    if (U_FAILURE(status) || normalizer == nullptr) return valid;
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    if (normalizer->isNormalized(unicode, status) && U_SUCCESS(status)) return valid;
    // ICU calls return at once when the status already holds a failure, so a failed check above
    // must not leak into normalize.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normal = normalizer->normalize(unicode, status);
    if (U_FAILURE(status)) return valid;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

// Equal bytes skip the conversion. Otherwise C3 A9 and 65 CC 81, both "é", compare equal after
// nfc.
bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || nfc(a) == nfc(b); }

std::string headerSafe(std::string_view text) {
    const std::string valid = gmail::lossyUTF8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        // Dropped, not replaced: "a", CR LF, "Bcc: b" becomes "aBcc: b", which stays on one header
        // line.
        if (c < 0x20 || c == 0x7F) continue;
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < valid.size()) {
            const auto next = static_cast<unsigned char>(valid[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out.push_back(valid[i]);
    }
    return out;
}

std::string escapeHTMLText(std::string_view text) { return render::escapeHTML(text, false); }

std::string escapeAsHTMLLines(std::string_view text) {
    // Escaping comes first, or the "<br>" tags added below would be escaped too. "a<b" CR LF "c"
    // gives "a&lt;b<br>c"; a lone CR is kept.
    const std::string escaped = escapeHTMLText(text);
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\r' && i + 1 < escaped.size() && escaped[i + 1] == '\n') {
            out += "<br>";
            ++i;
        } else if (escaped[i] == '\n') {
            out += "<br>";
        } else {
            out.push_back(escaped[i]);
        }
    }
    return out;
}

// The offset must lie inside the text. CR LF counts as two breaks of one byte each, and `length`
// is left untouched when the result is false.
bool isLineBreakAt(std::string_view text, std::size_t offset, std::size_t& length) {
    const auto c = static_cast<unsigned char>(text[offset]);
    if (c == '\n' || c == 0x0B || c == 0x0C || c == '\r') {
        length = 1;
        return true;
    }
    if (c == 0xC2 && offset + 1 < text.size() && static_cast<unsigned char>(text[offset + 1]) == 0x85) {
        length = 2;
        return true;
    }
    if (c == 0xE2 && offset + 2 < text.size() && static_cast<unsigned char>(text[offset + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[offset + 2]) == 0xA8 || static_cast<unsigned char>(text[offset + 2]) == 0xA9)) {
        length = 3;
        return true;
    }
    return false;
}

}  // namespace nalvo::compose
