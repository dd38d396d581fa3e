/*
 * Measures, validates, repairs and shortens UTF-8 text. One helper gives the length of the
 * sequence at an offset: validation walks the text by those lengths and stops at the first
 * failure, while the lossy conversion replaces a bad byte and goes on. Shortening uses ICU's
 * character break iterator instead and relies on its input being valid already.
 */
#include "gmail/UTF8Text.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

namespace nalvo::gmail {

namespace {

// Length of the well-formed sequence at `i`, or 0 when it is ill-formed.
std::size_t sequenceLength(std::string_view bytes, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second byte rules out overlong forms after E0 (E0 80 80 would spell U+0000
        // in three bytes) and surrogates after ED (ED A0 80 would be U+D800).
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Below F0 90 the value would fit in three bytes; above F4 8F it would pass U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Tested before any continuation byte is read, so a sequence cut off by the end of the view is
    // ill-formed and nothing past the end is touched.
    if (i + length > bytes.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string lossyUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceLength(bytes, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Stepping one byte keeps a valid sequence that follows a stray lead byte. A cut-off
            // E2 82 at the end therefore gives two replacement characters.
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string prefixGraphemes(std::string_view text, std::size_t count) {
    if (text.size() <= count)
        return std::string(text);  // never more characters than bytes
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    const std::unique_ptr<UText, decltype(&utext_close)> textGuard(utext, &utext_close);
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    const std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breakGuard(breaks, &ubrk_close);
    // ICU calls return at once when the status already holds a failure, so one test covers both
    // opens.
    if (U_FAILURE(status))
        return std::string(text.substr(0, count));
    ubrk_setUText(breaks, utext, &status);
    if (U_FAILURE(status))
        return std::string(text.substr(0, count));
    // With a count of 0 the loop does not run and `end` stays at the first boundary, which gives
    // an empty string.
    int32_t end = ubrk_first(breaks);
    for (std::size_t n = 0; n < count; ++n) {
        const int32_t next = ubrk_next(breaks);
        if (next == UBRK_DONE)
            return std::string(text);
        end = next;
    }
    // With a UTF-8 UText the break positions are byte offsets.
    return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

}  // namespace nalvo::gmail
