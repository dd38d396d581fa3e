/*
 * Turns a raw mail message into UTF-8 text, a header list, and a readable form with its transfer
 * encodings undone. fromRawData fills the raw bytes, the text and the headers, which the header
 * lookups and authResults then read. decodedText starts a recursion over the text: decodePart
 * handles one entity and passes a multipart body to decodeMultipart, which splits it at the
 * boundary lines and calls decodePart for the pieces, one level deeper. Both work on text with
 * plain LF line ends, so normalizing has to come first. Input that cannot be decoded falls back to
 * a plainer reading instead of failing. The only shared mutable state is a cache of compiled
 * parameter patterns behind a mutex.
 */
#include "render/MessageSource.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include "base/ASCIIText.h"
#include "base/Base64.h"
#include "model/FileSize.h"
#include "model/TextUtilities.h"
#include "render/Regex.h"

namespace nalvo::render {

namespace {

// Changes only A to Z, whatever the locale; bytes of 0x80 and above pass through, so UTF-8 stays
// intact.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Cannot fail, since every byte is a Latin-1 character. 0xE9 becomes 0xC3 0xA9: the top two bits
// go into the first byte, the low six into the second. Two output bytes per input byte is the most
// it can need.
std::string latin1ToUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// All Unicode white space, line breaks included, removed.
std::string removeWhitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (!(byte == ' ' || (byte >= 0x09 && byte <= 0x0D))) out.push_back(text[i]);
            ++i;
            continue;
        }
        UChar32 c;
        auto next = static_cast<int32_t>(i);
        U8_NEXT(text.data(), next, static_cast<int32_t>(text.size()), c);
        // An ill-formed sequence gives a negative c and is copied unchanged, so the decoder that
        // gets the result still sees the bad bytes.
        if (c < 0 || !u_isUWhiteSpace(c)) out.append(text.substr(i, static_cast<std::size_t>(next) - i));
        i = static_cast<std::size_t>(next);
    }
    return out;
}

struct ConverterClose {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Decodes with a named charset; none for an unknown name or bytes it cannot read.
std::optional<std::string> decodeWithCharset(std::string_view bytes, const std::string& charset) {
    // A NUL inside the name would cut it short at c_str() and could select a different charset.
    if (charset.empty() || charset.find('\0') != std::string::npos) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(charset.c_str(), &status));
    if (U_FAILURE(status) || !converter) return std::nullopt;
    // By default ICU puts a substitute character in place of bad bytes. Stopping turns them into
    // an error, which lets decodeText try another reading.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Every supported charset gives at most two UTF-16 units per byte.
    std::u16string wide(bytes.size() * 2 + 2, u'\0');
    const char* source = bytes.data();
    UChar* target = reinterpret_cast<UChar*>(wide.data());
    // The flush argument is true because this is the whole input: a multibyte character cut off at
    // the end is then reported as an error instead of being held back for more bytes.
    ucnv_toUnicode(converter.get(), &target, target + wide.size(), &source, bytes.data() + bytes.size(), nullptr,
                   true, &status);
    if (U_FAILURE(status)) return std::nullopt;
    const auto units = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(wide.data()));
    std::string text;
    // One UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair needs four for its two
    // units.
    text.reserve(units * 3);
    for (std::size_t i = 0; i < units;) {
        UChar32 c;
        U16_NEXT(wide.data(), i, units, c);
        // U16_NEXT has already joined valid pairs, so a surrogate here stands alone. UTF-8 has no
        // form for it, and U8_APPEND would report an error that loses the whole text.
        if (U_IS_SURROGATE(c)) c = 0xFFFD;
        char buffer[4];
        int32_t length = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, c, error);
        if (error) return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(length));
    }
    return text;
}

std::string joinLines(const std::vector<std::string_view>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out.append(lines[i]);
    }
    return out;
}

}  // namespace

std::string normalizeLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped; a lone CR stays in the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

MessageSource MessageSource::fromRawData(std::string rawData) {
    MessageSource source;
    // rawText is built before rawData is moved from on the next line, so the order matters. Bytes
    // that are not valid UTF-8 as a whole are read as Latin-1, which keeps the text valid UTF-8.
    source.rawText = model::isValidUTF8(rawData) ? rawData : latin1ToUTF8(rawData);
    source.rawData = std::move(rawData);
    const std::string normalized = normalizeLineEnds(source.rawText);
    const std::size_t blank = normalized.find("\n\n");
    // Without a blank line, blank is npos and the whole text is parsed as headers. The parsed
    // headers own their strings, so they outlive the local normalized text.
    source.headers = parseHeaders(std::string_view(normalized).substr(0, blank));
    return source;
}

std::vector<MessageSource::Header> MessageSource::parseHeaders(std::string_view headerBlock) {
    std::vector<Header> headers;
    std::size_t start = 0;
    // Allows start to equal the size, so that the empty line after a final line end is visited
    // too; substr accepts that position.
    while (start <= headerBlock.size()) {
        const std::size_t end = headerBlock.find('\n', start);
        const std::string_view line =
            headerBlock.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A line that starts with a blank continues the header before it and is joined with one
        // space: "Subject: one" followed by "  two" gives "one two". With no header yet, it is
        // treated like any other line, and a line without a colon is skipped.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !headers.empty()) {
            headers.back().value.push_back(' ');
            headers.back().value.append(model::trimBlanks(line));
        } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            headers.push_back({std::string(model::trimBlanks(line.substr(0, colon))),
                               std::string(model::trimBlanks(line.substr(colon + 1)))});
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return headers;
}

// The first header of that name wins. A missing header and an empty one both give an empty string;
// header() tells them apart.
std::string MessageSource::headerValue(std::string_view name, const std::vector<Header>& headers) {
    for (const auto& header : headers) {
        if (model::equalsIgnoringCase(header.name, name)) return header.value;
    }
    return {};
}

std::optional<std::string> MessageSource::header(std::string_view name) const {
    for (const auto& header : headers) {
        if (model::equalsIgnoringCase(header.name, name)) return header.value;
    }
    return std::nullopt;
}

std::vector<MessageSource::AuthResult> MessageSource::authResults() const {
    std::optional<std::size_t> resultsIndex;
    std::optional<std::size_t> firstReceived;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (!resultsIndex && model::equalsIgnoringCase(headers[i].name, "Authentication-Results")) resultsIndex = i;
        if (!firstReceived && model::equalsIgnoringCase(headers[i].name, "Received")) firstReceived = i;
    }
    // The receiving server adds its verdict on top; one below a Received header came
    // with the message and can say anything.
    if (!resultsIndex || (firstReceived && *firstReceived < *resultsIndex)) return {};
    const std::string& value = headers[*resultsIndex].value;
    std::vector<AuthResult> results;
    // Compiled once, on the first call. The order must match that of the method names below,
    // because both arrays are read with the same index.
    static const std::optional<Regex> patterns[] = {Regex::compile(R"re(\bspf=([A-Za-z]+))re", true),
                                                    Regex::compile(R"re(\bdkim=([A-Za-z]+))re", true),
                                                    Regex::compile(R"re(\bdmarc=([A-Za-z]+))re", true)};
    const char* const methods[] = {"spf", "dkim", "dmarc"};
    for (std::size_t m = 0; m < 3; ++m) {
        const char* method = methods[m];
        const auto& pattern = patterns[m];
        if (!pattern) continue;
        // Only the first result per method is reported, so of two dkim= entries the second is
        // ignored. "spf=Pass" gives "SPF" and "pass".
        auto match = pattern->firstMatch(value);
        if (!match) continue;
        std::string upper(method);
        for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
        results.push_back({upper, asciiLower(match->group(1).value_or(std::string_view()))});
    }
    return results;
}

namespace {

// Parameter patterns are compiled once per name: case-insensitive compiles are slow,
// and a message with many parts asks for the same two names again and again.
std::optional<Regex> parameterPattern(std::string_view name) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::optional<Regex>> patterns;
    // Guards the static map for lookup and insertion alike. The regex is returned by value, so
    // callers use their own object after the lock is released.
    std::lock_guard lock(mutex);
    const std::string key(name);
    if (auto found = patterns.find(key); found != patterns.end()) return found->second;
    std::optional<Regex> regex;
    // Whole parameter names only: "charset" never matches inside "x-charset".
    if (name.find("\\E") == std::string_view::npos) {
        std::string pattern = R"re((?<![\w-])\Q)re";
        pattern.append(name);
        // The quoted form is tried first, so a quoted value may contain semicolons and spaces:
        // boundary="a; b" gives a; b once the quotes are removed. An unquoted value ends at a
        // semicolon or white space.
        pattern.append(R"re(\E\s*=\s*("[^"]*"|[^;\s]+))re");
        regex = Regex::compile(pattern, true);
    }
    // Caps the cache at 64 names; later names still work but are compiled on each call.
    if (patterns.size() < 64) patterns.emplace(key, regex);
    return regex;
}

}  // namespace

std::optional<std::string> MessageSource::headerParameter(std::string_view name, std::string_view headerValue) {
    auto regex = parameterPattern(name);
    if (!regex) return std::nullopt;
    auto match = regex->firstMatch(headerValue);
    if (!match) return std::nullopt;
    std::string_view value = match->group(1).value_or(std::string_view());
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return std::string(value);
}

std::string MessageSource::decodeQuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=') {
            out.push_back(c);
            continue;
        }
        // A "=" at the end of a line is a soft break, and both characters vanish. Only LF is
        // checked, so CR LF must have been normalized before.
        if (i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (i + 2 < text.size()) {
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // "=3D" gives 3 * 16 + 13 = 61, which is "=". Anything that is not two hex digits
                // keeps its "=" and the characters after it are read as usual.
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back('=');
    }
    return out;
}

// Tries the declared charset, then UTF-8, then Latin-1. The last accepts any bytes, so the result
// is always some text, even for an unknown charset name.
std::string MessageSource::decodeText(std::string_view bytes, const std::optional<std::string>& charset) {
    if (charset) {
        if (auto text = decodeWithCharset(bytes, *charset)) return *text;
    }
    if (model::isValidUTF8(bytes)) return std::string(bytes);
    return latin1ToUTF8(bytes);
}

std::string MessageSource::decodePart(std::string_view entity, int depth) {
    const std::size_t blank = entity.find("\n\n");
    const std::string_view headerText = entity.substr(0, blank);
    // The body starts after both line ends. An entity without a blank line is all headers and has
    // an empty body.
    const std::string_view body = blank == std::string_view::npos ? std::string_view() : entity.substr(blank + 2);
    const std::vector<Header> partHeaders = parseHeaders(headerText);

    const std::string contentType = headerValue("Content-Type", partHeaders);
    std::string mediaType = "text/plain";
    {
        std::size_t start = 0;
        while (start <= contentType.size()) {
            const std::size_t semicolon = contentType.find(';', start);
            const std::string_view piece = std::string_view(contentType).substr(
                start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
            // The media type is the first non-empty piece between semicolons. With an empty or
            // missing Content-Type the default text/plain stays.
            if (!piece.empty()) {
                mediaType = model::lowercased(model::trimBlanks(piece));
                break;
            }
            if (semicolon == std::string::npos) break;
            start = semicolon + 1;
        }
    }

    std::string result(headerText);
    result += "\n\n";

    // The depth limit bounds the recursion between this function and decodeMultipart. Beyond it,
    // or without a boundary parameter, a multipart entity is handled like a single part below.
    if (mediaType.starts_with("multipart/") && depth <= maximumMultipartDepth) {
        if (auto boundary = headerParameter("boundary", contentType)) {
            result += decodeMultipart(body, *boundary, depth);
            return result;
        }
    }

    const std::string encoding = model::lowercased(headerValue("Content-Transfer-Encoding", partHeaders));
    const bool base64 = encoding == "base64";
    // Other encodings, or none, leave the body readable as it stands, so it is copied whatever its
    // media type.
    if (!base64 && encoding != "quoted-printable") {
        result.append(body);
        return result;
    }

    if (mediaType.starts_with("text/") || mediaType == "message/rfc822") {
        std::string bytes;
        if (base64) {
            // Base64 bodies are wrapped into lines, so white space is removed before decoding. If
            // decoding still fails, the encoded body is shown as it is.
            auto decoded = decodeBase64(removeWhitespace(body));
            if (!decoded) {
                result.append(body);
                return result;
            }
            bytes = std::move(*decoded);
        } else {
            bytes = decodeQuotedPrintable(body);
        }
        // Line ends are normalized again because the decoded content can bring its own CR LF. That
        // has to follow the charset step: in UTF-16 the CR and LF bytes have zero bytes between
        // them and are not adjacent.
        result += normalizeLineEnds(decodeText(bytes, headerParameter("charset", contentType)));
        return result;
    }

    // Other content is replaced by a note with its type and size. Base64 is decoded only to
    // measure it, and counts as 0 bytes when that fails.
    std::size_t size = 0;
    if (base64) {
        if (auto decoded = decodeBase64(removeWhitespace(body))) size = decoded->size();
    } else {
        size = body.size();
    }
    result += "[";
    result += mediaType;
    result += ", ";
    result += model::formatFileSize(static_cast<std::int64_t>(size));
    result += ", not shown]\n";
    return result;
}

std::string MessageSource::decodeMultipart(std::string_view body, std::string_view boundary, int depth) {
    const std::string delimiter = "--" + std::string(boundary);
    const std::string closing = delimiter + "--";
    std::vector<std::string> output;
    std::optional<std::vector<std::string_view>> openPart;
    std::vector<std::string_view> outside;

    // Writes out what was collected before a boundary line: an open part is decoded first, text
    // outside any part is copied as it is.
    auto closePart = [&] {
        if (openPart) {
            output.push_back(decodePart(joinLines(*openPart), depth + 1));
        } else if (!outside.empty()) {
            output.push_back(joinLines(outside));
        }
    };

    std::size_t start = 0;
    while (start <= body.size()) {
        const std::size_t end = body.find('\n', start);
        const std::string_view line =
            body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const std::string_view trimmed = model::trimBlanks(line);
        // The whole trimmed line must match, so "--abcd" does not end a part with boundary "abc".
        // Boundary lines of nested multiparts are collected like other lines and split one level
        // deeper.
        if (trimmed == delimiter || trimmed == closing) {
            // Has to run before the boundary line is added, or the part would appear below its own
            // end marker, and before openPart is reset or replaced, which discards the collected
            // lines.
            closePart();
            output.emplace_back(trimmed);
            if (trimmed == closing) {
                openPart.reset();
            } else {
                openPart.emplace();
            }
        } else if (openPart) {
            openPart->push_back(line);
        } else {
            outside.push_back(line);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // A body that ends without its closing line, such as a truncated message, still gets its last
    // part decoded.
    if (openPart) output.push_back(decodePart(joinLines(*openPart), depth + 1));

    std::string out;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out += output[i];
    }
    return out;
}

std::string MessageSource::decodedText() const { return decodePart(normalizeLineEnds(rawText), 0); }

}  // namespace nalvo::render
