/*
 * Trims, lowercases, compares, counts and checks UTF-8 text, leaving the Unicode rules to ICU. The
 * two trimming functions return views into the caller's text, which must outlive them, and work
 * from both ends one code point at a time. Offsets pass through 32-bit integers, as ICU takes
 * them.
 */
#include "model/TextUtilities.h"

#include "base/ASCIIText.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace nalvo::model {

namespace {

// Unicode White_Space plus the line separators; invalid bytes count as content.
bool isSpaceAt(std::string_view text, std::size_t offset, std::size_t& length) {
    UChar32 c;
    auto i = static_cast<int32_t>(offset);
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    // U8_NEXT moves on even over an invalid byte, so the length is at least 1.
    length = static_cast<std::size_t>(i) - offset;
    return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::string_view trimWhitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t length = 0;
    while (begin < text.size() && isSpaceAt(text, begin, length)) {
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the previous code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        // A code point that ends before the end means stray continuation bytes follow it. For a
        // space and a lone 0x80, the step back reaches the space, but 1 byte is not 2, so both
        // stay.
        if (!isSpaceAt(text, start, length) || start + length != end) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string lowercased(std::string_view text) {
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    std::string result;
    if (ascii) {
        return asciiLower(text);
    }
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result the same whatever the user's language; Turkish rules would
    // turn "I" into a dotless letter.
    unicode.toLower(icu::Locale::getRoot());
    unicode.toUTF8String(result);
    return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    auto ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
    auto ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
    // Full case folding does more than lowercasing: "STRASSE" equals "straße".
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

std::size_t characterCount(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator code points are counted, so a letter with a combining accent then counts
    // as two instead of one.
    if (U_FAILURE(status) || !iterator) {
        return static_cast<std::size_t>(unicode.countChar32());
    }
    iterator->setText(unicode);
    std::size_t count = 0;
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

bool isValidUTF8(std::string_view text) {
    auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

namespace {

// Narrower than isSpaceAt: line breaks are not blanks, while a no-break space is. The length is
// set on every true result but not on every false one, so callers read it only after true.
bool isBlankAt(std::string_view text, std::size_t offset, std::size_t& length) {
    const char first = text[offset];
    if (first == ' ' || first == '\t') {
        length = 1;
        return true;
    }
    if (static_cast<unsigned char>(first) < 0x80) return false;
    UChar32 c;
    auto i = static_cast<int32_t>(offset);
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    length = static_cast<std::size_t>(i) - offset;
    return c >= 0 && u_charType(c) == U_SPACE_SEPARATOR;
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty() && isBlankAt(text, 0, length)) text.remove_prefix(length);
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // The same guard against stray continuation bytes as in trimWhitespace.
        if (!isBlankAt(text, start, length) || start + length != text.size()) break;
        text.remove_suffix(length);
    }
    return text;
}

}  // namespace nalvo::model
