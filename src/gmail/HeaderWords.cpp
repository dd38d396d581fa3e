/*
 * Turns raw mail header values into readable UTF-8, and readable text back into header form. On
 * reading, encoded words are located, unpacked to bytes, converted from their charset through ICU,
 * and the joined text is then checked for UTF-8 that was once misread as ISO-8859-1. A word that
 * cannot be decoded does not stop the header: its payload is shown as it stands. On writing,
 * non-ASCII text becomes one base64 word and plain ASCII is left alone. Dates take a separate path
 * through strict ICU formatters kept per thread.
 */
#include "gmail/HeaderWords.h"

#include "base/Base64.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "base/ASCIIText.h"
#include "model/MailAddress.h"
#include "model/TextUtilities.h"

namespace nalvo::gmail {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Two characters read as an unsigned 8-bit hex number; like the integer parser the
// format was defined with, a leading "+" is accepted ("+F" is 15).
std::optional<unsigned char> parseHexByte(char first, char second) {
    // Both digits must be valid: "3D" gives 3 * 16 + 13 = 61, the "=" sign.
    const int low = hexDigitValue(second);
    if (low < 0) {
        return std::nullopt;
    }
    if (first == '+') {
        return static_cast<unsigned char>(low);
    }
    const int high = hexDigitValue(first);
    if (high < 0) {
        return std::nullopt;
    }
    return static_cast<unsigned char>(high * 16 + low);
}

// Yields bytes in the word's own charset, not yet UTF-8: "a_=C3=A9" becomes 61 20 C3 A9. An
// underscore is a space whatever the charset.
std::string decodeQBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '_') {
            out.push_back(' ');
            ++i;
        } else if (c == '=' && i + 2 < text.size()) {
            // The bound in the condition above guarantees that two characters follow; a cut-off
            // "=4" at the end is copied literally.
            if (auto byte = parseHexByte(text[i + 1], text[i + 2])) {
                out.push_back(static_cast<char>(*byte));
                i += 3;
            } else {
                // Only the "=" is consumed, so the next characters are read again by the normal
                // rules: "=_A" becomes "= A".
                out.push_back('=');
                ++i;
            }
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

// The views point into the searched text, which must outlive this value.
struct EncodedWord {
    std::size_t start;
    std::size_t end;  // one past the closing "?="
    std::string_view charset;
    char letter;  // upper case
    std::string_view encoded;
};

// The leftmost match of =\?([^?]+)\?([BbQq])\?([^?]*)\?= at or after `from`. Every
// piece of the pattern is fixed by the next "?", so one forward scan per candidate
// start finds what the regular expression would, in linear time and without the
// recursion a backtracking engine needs on long headers.
std::optional<EncodedWord> findEncodedWord(std::string_view text, std::size_t from) {
    std::size_t start = from;
    while ((start = text.find("=?", start)) != std::string_view::npos) {
        const std::size_t charsetStart = start + 2;
        const std::size_t charsetEnd = text.find('?', charsetStart);
        // With no further "?" in the text, no later start can match either.
        if (charsetEnd == std::string_view::npos) {
            return std::nullopt;
        }
        // Rejects an empty charset and ensures that the letter and the "?" behind it are inside
        // the text. In "=?utf-8?Q?Hi?=" the charset ends at 7, the letter is at 8, the payload
        // runs from 10 to 12 and the word ends at 14.
        if (charsetEnd > charsetStart && charsetEnd + 2 < text.size() && text[charsetEnd + 2] == '?') {
            const char letter = text[charsetEnd + 1];
            if (letter == 'B' || letter == 'b' || letter == 'Q' || letter == 'q') {
                const std::size_t encodedStart = charsetEnd + 3;
                const std::size_t encodedEnd = text.find('?', encodedStart);
                if (encodedEnd != std::string_view::npos && encodedEnd + 1 < text.size() &&
                    text[encodedEnd + 1] == '=') {
                    return EncodedWord{
                        start,
                        encodedEnd + 2,
                        text.substr(charsetStart, charsetEnd - charsetStart),
                        static_cast<char>(letter == 'b' ? 'B' : letter == 'q' ? 'Q' : letter),
                        text.substr(encodedStart, encodedEnd - encodedStart),
                    };
                }
            }
        }
        // Moves one character rather than past the failed candidate, because a real word may begin
        // inside it, as in "=?x=?utf-8?Q?a?=".
        ++start;
    }
    return std::nullopt;
}

// Empty when the payload is malformed or its bytes do not fit the charset; decodeEncodedWords then
// falls back to the raw payload.
std::optional<std::string> decodeWord(const EncodedWord& word) {
    std::optional<std::string> bytes;
    if (word.letter == 'B') {
        bytes = decodeBase64(word.encoded);
    } else {
        bytes = decodeQBytes(word.encoded);
    }
    if (!bytes) {
        return std::nullopt;
    }
    return decodeCharsetBytes(*bytes, word.charset);
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

bool containsNonASCII(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative, and without the cast the
        // comparison would never hold.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

// Cannot fail, as each byte equals its code point and needs at most two UTF-8 bytes. For 0xE9, the
// top two bits give C3 and the lower six give A9.
std::string decodeLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

namespace {

// ICU reads a name up to its first NUL, and "" opens the default converter: neither
// is a registered charset.
ConverterPtr openRegistered(std::string_view charset) {
    if (charset.empty() || charset.find('\0') != std::string_view::npos) {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    // ucnv_open needs a terminated string, which a view does not promise, hence the copy.
    ConverterPtr converter(ucnv_open(std::string(charset).c_str(), &status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return converter;
}

// Strict: the stop callback turns an invalid sequence into an error, where ICU would by default
// insert a replacement character. The size check comes before the cast because ICU lengths are
// 32-bit.
std::optional<std::string> decodeWith(UConverter* converter, std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status) || bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        return std::nullopt;
    }
    icu::UnicodeString text(bytes.data(), static_cast<std::int32_t>(bytes.size()), converter, status);
    if (U_FAILURE(status) || text.isBogus()) {
        return std::nullopt;
    }
    return toUTF8(text);
}

}  // namespace

// Gives ICU's own name for the converter, so aliases of one charset compare equal. The name is
// copied because it belongs to the converter, which closes on return.
std::optional<std::string> registeredCharsetName(std::string_view charset) {
    const ConverterPtr converter = openRegistered(charset);
    if (!converter) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const char* name = ucnv_getName(converter.get(), &status);
    if (U_FAILURE(status) || name == nullptr) {
        return std::nullopt;
    }
    return std::string(name);
}

// Has no fallback, unlike decodeCharsetBytes: an unknown charset and invalid bytes both give an
// empty result.
std::optional<std::string> decodeRegisteredCharset(std::string_view bytes, std::string_view charset) {
    const ConverterPtr converter = openRegistered(charset);
    if (!converter) {
        return std::nullopt;
    }
    return decodeWith(converter.get(), bytes);
}

// The two failures differ. Bytes that do not fit a registered charset give an empty result, while
// a charset ICU cannot open is read as ISO-8859-1, which always yields text.
std::optional<std::string> decodeCharsetBytes(std::string_view bytes, std::string_view charset) {
    if (const ConverterPtr converter = openRegistered(charset)) {
        return decodeWith(converter.get(), bytes);
    }
    std::string name = asciiLower(charset);
    for (char& c : name) {
        if (c == '_') c = '-';
    }
    // Reached only when ICU could not open the name. UTF-8 is still checked strictly, since the
    // ISO-8859-1 fallback would turn one accented letter into two characters.
    if (name == "utf-8") {
        return model::isValidUTF8(bytes) ? std::optional<std::string>(bytes) : std::nullopt;
    }
    return decodeLatin1(bytes);
}

std::string decodeEncodedWords(std::string_view text) {
    if (text.find("=?") == std::string_view::npos) {
        return std::string(text);
    }
    std::string result;
    std::size_t position = 0;
    bool previousDecoded = false;
    while (auto word = findEncodedWord(text, position)) {
        const std::string_view between = text.substr(position, word->start - position);
        auto decoded = decodeWord(*word);
        // White space between two encoded words is not part of the text (RFC 2047
        // section 6.2): a long subject split into words reads as one.
        const bool onlySpace = between.find_first_not_of(" \t\r\n") == std::string_view::npos;
        // The gap is dropped only when both neighbours decoded: "=?utf-8?Q?a?= =?utf-8?Q?b?="
        // reads "ab". Spaces before the first word or beside an undecodable one are kept.
        if (!(previousDecoded && decoded && onlySpace)) {
            result.append(between);
        }
        if (decoded) {
            result.append(*decoded);
        } else {
            // Drops the wrapper and keeps the payload: "=?utf-8?Q?=FF?=" shows "=FF", since byte
            // FF is not valid UTF-8.
            result.append(word->encoded);
        }
        previousDecoded = decoded.has_value();
        // The search goes on in the input, so decoded text that itself contains "=?" is not
        // decoded a second time.
        position = word->end;
    }
    result.append(text.substr(position));
    if (result.empty()) {
        return std::string(text);
    }
    return result;
}

// Undoes one round of UTF-8 bytes read as ISO-8859-1. A damaged "é" is the two characters C3 and
// A9, whose single bytes form valid UTF-8 and give "é" back. An intact "é" gives the lone byte E9,
// which is not valid UTF-8, so the text stays as it was.
std::string repairMisdecodedUTF8(std::string_view text) {
    if (!containsNonASCII(text) || !model::isValidUTF8(text)) {
        return std::string(text);
    }
    // Every character must have an ISO-8859-1 form: take those single bytes.
    std::string bytes;
    bytes.reserve(text.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 codePoint;
        U8_NEXT(data, i, length, codePoint);
        // A character above 0xFF, such as the euro sign, cannot come from such a misreading, so
        // the whole text is left alone.
        if (codePoint < 0 || codePoint > 0xFF) {
            return std::string(text);
        }
        bytes.push_back(static_cast<char>(codePoint));
    }
    if (!model::isValidUTF8(bytes) || bytes == text || !containsNonASCII(bytes)) {
        return std::string(text);
    }
    return bytes;
}

std::string decodeHeaderText(std::string_view text) {
    // Repair comes second because the damage can be hidden inside an encoded word.
    return repairMisdecodedUTF8(decodeEncodedWords(text));
}

// Tries the patterns in order and takes the first that consumes the whole text. The result is
// empty if none does.
std::optional<Instant> parseRFC2822Date(std::string_view text) {
    static constexpr std::array<const char*, 3> patterns = {
        "EEE, dd MMM yyyy HH:mm:ss Z",
        "EEE, dd MMM yyyy HH:mm Z",
        "dd MMM yyyy HH:mm:ss Z",
    };
    // Formatters are costly to build and not safe to share between threads.
    thread_local std::array<std::unique_ptr<icu::SimpleDateFormat>, 3> formatters = [] {
        std::array<std::unique_ptr<icu::SimpleDateFormat>, 3> made;
        for (std::size_t k = 0; k < patterns.size(); ++k) {
            UErrorCode status = U_ZERO_ERROR;
            auto formatter = std::make_unique<icu::SimpleDateFormat>(
                icu::UnicodeString::fromUTF8(patterns[k]), icu::Locale("en_US_POSIX"), status);
            // A formatter that could not be built leaves an empty slot, which the loop below
            // skips.
            if (U_SUCCESS(status)) {
                // Out-of-range fields, such as day 32, are rejected instead of rolling over into
                // the next month.
                formatter->setLenient(false);
                made[k] = std::move(formatter);
            }
        }
        return made;
    }();

    // Conversion to UTF-16 would otherwise replace invalid bytes silently.
    if (!model::isValidUTF8(text)) {
        return std::nullopt;
    }
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The patterns apply to the whole text, but ICU's parser skips leading white space.
    if (!input.isEmpty() && (u_isUWhiteSpace(input.char32At(0)) || u_isspace(input.char32At(0)))) {
        return std::nullopt;
    }
    for (const auto& formatter : formatters) {
        if (!formatter) {
            continue;
        }
        icu::ParsePosition position(0);
        const UDate date = formatter->parse(input, position);
        // The index must reach the end, so trailing text such as "(UTC)" makes a pattern fail
        // instead of being ignored.
        if (position.getErrorIndex() >= 0 || position.getIndex() != input.length() || !std::isfinite(date)) {
            continue;
        }
        // ICU counts milliseconds since 1970: 1500.0 becomes 1500000 microseconds.
        return Instant::fromUnixMicroseconds(static_cast<std::int64_t>(std::llround(date * 1000.0)));
    }
    return std::nullopt;
}

// Expects UTF-8, as the label is fixed: "é" is the bytes C3 A9 and becomes "=?UTF-8?B?w6k=?=".
std::string encodeHeaderWord(std::string_view text) {
    if (!containsNonASCII(text)) {
        return std::string(text);
    }
    return "=?UTF-8?B?" + encodeBase64(text) + "?=";
}

// Encodes only the display name, since an encoded word is not allowed inside the address itself.
std::string encodeAddressHeader(std::string_view recipient) {
    const std::string_view trimmed = model::trimWhitespace(recipient);
    if (trimmed.empty()) {
        return "";
    }
    const model::MailAddress address = model::parseAddress(trimmed);
    // Text in which no address is found is passed on trimmed but otherwise unchanged.
    if (address.email.empty()) {
        return std::string(trimmed);
    }
    if (address.name && containsNonASCII(*address.name)) {
        // The encoded name is not put in quotes, because mail readers do not decode words inside a
        // quoted string.
        return encodeHeaderWord(*address.name) + " <" + address.email + ">";
    }
    return model::formatAddress(address.name, address.email);
}

// Keeps order and count: a blank recipient yields an empty string at its position rather than
// being dropped.
std::vector<std::string> encodeAddressListHeader(const std::vector<std::string>& recipients) {
    std::vector<std::string> out;
    out.reserve(recipients.size());
    for (const auto& recipient : recipients) {
        out.push_back(encodeAddressHeader(recipient));
    }
    return out;
}

}  // namespace nalvo::gmail
