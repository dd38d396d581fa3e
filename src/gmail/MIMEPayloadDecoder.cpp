/*
 * Walks a Gmail MIME part tree once for the text bodies and once for the attachments, recursing
 * from part to child and filling results passed by reference. Both walks use the same test for an
 * attachment, a Gmail attachment id first and embeddedAttachmentInfo second, and neither goes
 * below a part that passes it. Attachment descriptions are built by describePart from the part's
 * headers. Parameters have two readers: headerParameter splits at each semicolon and serves the
 * charset, while fileNameParameter respects quotes and RFC 2231 pieces. Body bytes go through
 * decodeGmailBodyData, which settles the character set.
 */
#include "gmail/MIMEPayloadDecoder.h"

#include "base/Base64.h"
#include "gmail/HeaderWords.h"
#include "model/TextUtilities.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace nalvo::gmail {

namespace {

// The span points into the part, so the part must outlive it. Without headers the span is empty
// and a lookup over it finds nothing.
std::span<const GmailHeader> headersOf(const GmailMessagePart& part) {
    if (!part.headers) {
        return {};
    }
    return *part.headers;
}

// The first piece of `value` split once at `separator` with empty pieces dropped;
// the whole value when there is no piece.
std::string_view firstPiece(std::string_view value, char separator) {
    // Leading separators are skipped, so ";;a;b" starts at 2, ends at 3 and gives "a", while ";;"
    // has no piece and comes back whole. The result is a view into the input.
    const std::size_t start = value.find_first_not_of(separator);
    if (start == std::string_view::npos) {
        return value;
    }
    const std::size_t end = value.find(separator, start);
    return value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Null when the body or its data is absent. An empty data string still gives a non-null pointer,
// so a caller that cares must test for it, as embeddedAttachmentInfo does.
const std::string* bodyData(const GmailMessagePart& part) {
    return part.body && part.body->data ? &*part.body->data : nullptr;
}

// An empty id counts as no id, which lets such a part still qualify through
// embeddedAttachmentInfo.
const std::string* nonEmptyAttachmentId(const GmailMessagePart& part) {
    if (part.body && part.body->attachmentId && !part.body->attachmentId->empty()) {
        return &*part.body->attachmentId;
    }
    return nullptr;
}

// What both kinds of attachment take from their headers. Size, attachment id and bytes differ
// between the kinds and are filled in by the callers.
struct PartDescription {
    std::string mimeType;
    std::string filename;
    std::optional<std::string> contentId;
    model::AttachmentDisposition disposition;
};

PartDescription describePart(const std::string& contentType, std::span<const GmailHeader> headers) {
    PartDescription description;
    description.mimeType = std::string(firstPiece(contentType, ';'));
    const auto dispositionValue = partHeaderValue("Content-Disposition", headers);
    // A missing Content-Disposition gives the attachment value, so an image marked by a Content-ID
    // alone is still kept by listedAttachments.
    description.disposition = isAttachmentDisposition(dispositionValue) ? model::AttachmentDisposition::attachment
                                                                        : model::AttachmentDisposition::inline_;
    if (auto contentId = partHeaderValue("Content-ID", headers)) {
        description.contentId = normalizeContentID(*contentId);
    }
    // The name in Content-Disposition wins over the one in Content-Type. The last resort is built
    // from the MIME type, which is why mimeType is set first.
    if (auto name = fileNameParameter("filename", dispositionValue)) {
        description.filename = std::move(*name);
    } else if (auto typeName = fileNameParameter("name", contentType)) {
        description.filename = std::move(*typeName);
    } else {
        description.filename = defaultAttachmentName(description.mimeType);
    }
    return description;
}

std::optional<std::string> declaredCharset(const GmailMessagePart& part) {
    return headerParameter("charset", partHeaderValue("Content-Type", headersOf(part)));
}

// Both results are shared by the whole recursion: once a part has filled one, later parts of that
// type are passed over. A part whose data does not decode leaves the result absent, so the next
// part of its type gets a chance.
void collectBodiesAt(const GmailMessagePart& part, std::optional<std::string>& plain,
                     std::optional<std::string>& html, int depth) {
    // The top part has depth 0, so depths 0 to 32 are visited and a part at depth 33 is dropped
    // with all its children.
    if (depth > kMaxPartDepth) {
        return;
    }
    const std::string* data = bodyData(part);
    if (part.mimeType && *part.mimeType == "text/plain") {
        if (!plain && data) {
            // The charset string is a temporary that the decoder only views; it lives until the
            // end of this statement, long enough for the call.
            plain = decodeGmailBodyData(*data, declaredCharset(part));
        }
    } else if (part.mimeType && *part.mimeType == "text/html") {
        if (!html && data) {
            html = decodeGmailBodyData(*data, declaredCharset(part));
        }
    }
    // Stopping here keeps the text inside an attached message from being taken for the body of the
    // outer one. Only the presence of an attachment matters, so the description built for the test
    // is thrown away.
    if (nonEmptyAttachmentId(part) || embeddedAttachmentInfo(part)) {
        return;
    }
    if (part.parts) {
        for (const auto& child : *part.parts) {
            collectBodiesAt(child, plain, html, depth + 1);
        }
    }
}

void collectAttachmentsAt(const GmailMessagePart& part, std::vector<model::ParsedAttachmentInfo>& attachments,
                          int depth) {
    if (depth > kMaxPartDepth) {
        return;
    }
    // The id is tested first and returns at once, so a part that has both an id and its own bytes
    // is added a single time, by its id.
    if (const std::string* attachmentId = nonEmptyAttachmentId(part)) {
        attachments.push_back(partAttachmentInfo(part, *attachmentId));
        return;
    }
    if (auto embedded = embeddedAttachmentInfo(part)) {
        attachments.push_back(std::move(*embedded));
        return;
    }
    if (part.parts) {
        for (const auto& child : *part.parts) {
            collectAttachmentsAt(child, attachments, depth + 1);
        }
    }
}

}  // namespace

std::optional<std::string> decodeGmailBodyData(std::string_view data,
                                               std::optional<std::string_view> declaredCharset) {
    auto bytes = decodeBase64URL(data);
    if (!bytes) {
        return std::nullopt;
    }
    // A declared charset comes first: UTF-16 and ISO-2022-JP bytes can happen to be
    // valid UTF-8 and would show as "T\0e\0s\0t" or raw escape sequences.
    if (declaredCharset) {
        const auto name = registeredCharsetName(*declaredCharset);
        // UTF-8 and US-ASCII are left to the validity test below. "utf8" is looked up as "UTF-8"
        // and skips this branch, and ASCII bytes are valid UTF-8 as they stand. An unknown name,
        // or bytes not valid in the named charset, also end up there.
        if (name && *name != "UTF-8" && *name != "US-ASCII") {
            if (auto text = decodeRegisteredCharset(*bytes, *declaredCharset)) {
                return text;
            }
        }
    }
    if (model::isValidUTF8(*bytes)) {
        return bytes;
    }
    // ISO-8859-1 gives each byte a character, so this step cannot fail: a lone byte E9, which is
    // not valid UTF-8, becomes "é".
    return decodeLatin1(*bytes);
}

void collectMessageBodies(const GmailMessagePart* part, std::optional<std::string>& plain,
                          std::optional<std::string>& html) {
    if (part) {
        collectBodiesAt(*part, plain, html, 0);
    }
}

void collectMessageBodies(const std::optional<GmailMessagePart>& part, std::optional<std::string>& plain,
                          std::optional<std::string>& html) {
    // The conditional yields a pointer, so this calls the pointer overload and not itself again.
    collectMessageBodies(part ? &*part : nullptr, plain, html);
}

void collectAttachments(const GmailMessagePart* part, std::vector<model::ParsedAttachmentInfo>& attachments) {
    if (part) {
        collectAttachmentsAt(*part, attachments, 0);
    }
}

void collectAttachments(const std::optional<GmailMessagePart>& part,
                        std::vector<model::ParsedAttachmentInfo>& attachments) {
    collectAttachments(part ? &*part : nullptr, attachments);
}

std::vector<model::ParsedAttachmentInfo> listedAttachments(const std::optional<GmailMessagePart>& payload) {
    std::vector<model::ParsedAttachmentInfo> all;
    collectAttachments(payload, all);
    std::vector<model::ParsedAttachmentInfo> listed;
    for (auto& attachment : all) {
        // Both conditions are needed. An inline part without a Content-ID stays in the list, since
        // no HTML body could refer to it by content id and it would otherwise go unseen.
        if (attachment.disposition == model::AttachmentDisposition::inline_ && attachment.contentId) {
            continue;
        }
        listed.push_back(std::move(attachment));
    }
    return listed;
}

model::ParsedAttachmentInfo partAttachmentInfo(const GmailMessagePart& part, std::string_view attachmentId) {
    const auto headers = headersOf(part);
    // The header is preferred to the part's mimeType because it can carry the "name" parameter
    // that describePart looks for.
    std::string contentType =
        partHeaderValue("Content-Type", headers).value_or(part.mimeType.value_or("application/octet-stream"));
    PartDescription description = describePart(contentType, headers);

    model::ParsedAttachmentInfo info;
    info.gmailAttachmentId = std::string(attachmentId);
    info.mimeType = std::move(description.mimeType);
    info.filename = std::move(description.filename);
    // No bytes are at hand here, so the size is the one Gmail reports, or 0 when it reports none.
    info.size = part.body ? part.body->size.value_or(0) : 0;
    info.contentId = std::move(description.contentId);
    info.disposition = description.disposition;
    return info;
}

std::optional<model::ParsedAttachmentInfo> embeddedAttachmentInfo(const GmailMessagePart& part) {
    // The cheap tests first; the bytes are decoded only for a part that qualifies.
    const std::string* data = bodyData(part);
    if (!data || data->empty() || !part.mimeType) {
        return std::nullopt;
    }
    const std::string& mimeType = *part.mimeType;
    // Containers and the two text types never become embedded attachments, even with a
    // Content-Disposition. Text of these types is read by collectBodiesAt instead.
    if (startsWith(mimeType, "multipart/") || mimeType == "text/plain" || mimeType == "text/html") {
        return std::nullopt;
    }
    const auto headers = headersOf(part);
    // One of the two headers must be present with a value; partHeaderValue treats an empty header
    // as absent, so an empty one does not mark the part.
    if (!partHeaderValue("Content-Disposition", headers) && !partHeaderValue("Content-ID", headers)) {
        return std::nullopt;
    }
    auto bytes = decodeBase64URL(*data);
    // Data that is not base64url makes the part no attachment at all, and both walks then go on
    // into its children.
    if (!bytes) {
        return std::nullopt;
    }
    std::string contentType = partHeaderValue("Content-Type", headers).value_or(mimeType);
    PartDescription description = describePart(contentType, headers);

    model::ParsedAttachmentInfo info;
    info.mimeType = std::move(description.mimeType);
    info.filename = std::move(description.filename);
    // The size counts decoded bytes, not the longer base64 text: the four characters "TWFu" count
    // as 3.
    info.size = static_cast<std::int64_t>(bytes->size());
    info.contentId = std::move(description.contentId);
    info.disposition = description.disposition;
    info.embeddedData = std::vector<std::uint8_t>(bytes->begin(), bytes->end());
    return info;
}

std::optional<std::string> partHeaderValue(std::string_view name, std::span<const GmailHeader> headers) {
    for (const auto& header : headers) {
        if (model::equalsIgnoringCase(header.name, name)) {
            // The first header of the name decides even when it is empty; a later duplicate is not
            // consulted. A value of white space alone passes this test and is returned as "".
            if (header.value.empty()) {
                return std::nullopt;
            }
            return std::string(model::trimWhitespace(header.value));
        }
    }
    return std::nullopt;
}

std::optional<std::string> headerParameter(std::string_view name, const std::optional<std::string>& headerValue) {
    if (!headerValue) {
        return std::nullopt;
    }
    const std::string wanted = model::lowercased(name);
    std::string_view rest = *headerValue;
    bool mainValueSkipped = false;
    // For `text/plain; Charset="UTF-8"` the first round skips "text/plain", the second trims and
    // splits the rest, finds the key "charset" after lower-casing and returns UTF-8 without its
    // quotes. Quotes do not protect a semicolon here, which is why file names go through
    // fileNameParameter.
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (piece.empty()) {
            continue;
        }
        // The flag is set by the first piece that is not empty, so stray leading semicolons do not
        // make the main value look like a parameter.
        if (!mainValueSkipped) {
            mainValueSkipped = true;
            continue;
        }
        std::string_view trimmed = model::trimWhitespace(piece);
        // Split at the first "=" that has a character before it.
        const std::size_t keyStart = trimmed.find_first_not_of('=');
        if (keyStart == std::string_view::npos) {
            continue;
        }
        trimmed.remove_prefix(keyStart);
        const std::size_t equals = trimmed.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmed.substr(0, equals);
        const std::string_view value = trimmed.substr(equals + 1);
        // A parameter with nothing after "=" is passed over, so a later one with the same name can
        // still match.
        if (key.empty() || value.empty()) {
            continue;
        }
        if (model::lowercased(model::trimWhitespace(key)) == wanted) {
            return unquoteParameterValue(value);
        }
    }
    return std::nullopt;
}

std::string unquoteParameterValue(std::string_view value) {
    const std::string_view trimmed = model::trimWhitespace(value);
    if (!trimmed.empty()) {
        const char first = trimmed.front();
        const char last = trimmed.back();
        if ((first == '"' && last == '"') || (first == '\'' && last == '\'')) {
            // A lone quote is both first and last character, and size() - 2 would wrap around for
            // it, so it is answered separately with an empty string.
            return trimmed.size() == 1 ? std::string() : std::string(trimmed.substr(1, trimmed.size() - 2));
        }
    }
    return std::string(trimmed);
}

namespace {

// The parameters after the main value, split at ";" outside double quotes, as
// (lower-cased key, raw value) pairs.
std::vector<std::pair<std::string, std::string>> quotedParameters(std::string_view value) {
    // `attachment; filename="a;b.txt"` gives one pair, the key filename with the value "a;b.txt"
    // still in its quotes. Callers remove the quotes, because only they know whether the value is
    // a percent-encoded piece.
    std::vector<std::pair<std::string, std::string>> pieces;
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the final part, which has no
    // semicolon after it, is stored too. An unclosed quote makes the remaining text one part.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        // A quote after a backslash belongs to the value and does not open or close a quoted
        // stretch.
        if (i < value.size() && value[i] == '"' && (i == 0 || value[i - 1] != '\\')) quoted = !quoted;
        if (i == value.size() || (value[i] == ';' && !quoted)) {
            parts.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    // Part 0 is the main value and is skipped by position, even when it is empty.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = model::trimWhitespace(parts[i]);
        const std::size_t equals = part.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        pieces.emplace_back(model::lowercased(model::trimWhitespace(part.substr(0, equals))),
                            std::string(model::trimWhitespace(part.substr(equals + 1))));
    }
    return pieces;
}

// Yields raw bytes in a charset still to be applied: "%E2%82%AC" becomes the three bytes E2 82 AC,
// which are "€" in UTF-8.
std::string percentDecoded(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it is copied as it is, so "100%" survives. The length
        // test comes first and keeps both look-ahead reads inside the text.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The RFC 2231 value of `name` (one extended piece or numbered continuations), or none.
std::optional<std::string> extendedParameter(const std::string& name,
                                             const std::vector<std::pair<std::string, std::string>>& pieces) {
    // The map orders the pieces by number, so they may arrive in any order in the header.
    std::map<int, std::pair<bool, std::string>> sections;  // number -> (percent-encoded, value)
    for (const auto& [key, value] : pieces) {
        if (!key.starts_with(name + "*")) continue;
        std::string_view rest = std::string_view(key).substr(name.size() + 1);
        // The unnumbered form `name*=` takes the place of section 0 and replaces a `name*0` read
        // before it; a `name*0` that follows does not displace it, because emplace keeps an
        // existing entry.
        if (rest.empty()) {
            sections[0] = {true, value};
            continue;
        }
        const bool encoded = rest.ends_with('*');
        if (encoded) rest.remove_suffix(1);
        // At most three digits are accepted, which keeps std::stoi within range and free of
        // exceptions. For `filename*1*` the rest is "1*": the star marks it as encoded and "1" is
        // the number.
        if (rest.empty() || rest.size() > 3 || !std::ranges::all_of(rest, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        sections.emplace(std::stoi(std::string(rest)), std::pair{encoded, value});
    }
    if (sections.empty()) return std::nullopt;
    std::string charset;
    std::string bytes;
    int expected = 0;
    for (const auto& [number, section] : sections) {
        // With sections 0, 1 and 3 the value ends after 1. Without a section 0 nothing is
        // gathered, and the caller turns to the plain parameter.
        if (number != expected++) break;  // a gap ends the value
        const auto& [encoded, raw] = section;
        std::string_view value = raw;
        if (!encoded) {
            bytes += unquoteParameterValue(value);
            continue;
        }
        if (number == 0) {
            // charset'language'text
            const std::size_t first = value.find('\'');
            // In `UTF-8'en'%E2%82%AC.txt` the apostrophes are at 5 and 8, so the charset is
            // "UTF-8" and the text starts at 9. With fewer than two apostrophes the whole value is
            // text and the charset stays empty.
            const std::size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
            if (second != std::string_view::npos) {
                charset = std::string(value.substr(0, first));
                value = value.substr(second + 1);
            }
        }
        // Bytes of all sections are joined before the charset is applied, because a multi-byte
        // character may be split between two sections.
        bytes += percentDecoded(value);
    }
    if (bytes.empty()) return std::nullopt;
    if (charset.empty() || !containsNonASCII(bytes)) return bytes;
    if (auto text = decodeCharsetBytes(bytes, charset)) return text;
    return decodeLatin1(bytes);
}

}  // namespace

std::optional<std::string> fileNameParameter(std::string_view name, const std::optional<std::string>& headerValue) {
    if (!headerValue) return std::nullopt;
    const std::string wanted = model::lowercased(name);
    const auto pieces = quotedParameters(*headerValue);
    // The extended form is tried on all pieces first, so it wins even when the plain parameter
    // stands before it in the header.
    if (auto extended = extendedParameter(wanted, pieces)) return extended;
    for (const auto& [key, value] : pieces) {
        if (key != wanted || value.empty()) continue;
        const std::string plain = unquoteParameterValue(value);
        if (plain.empty()) continue;
        return decodeEncodedWords(plain);
    }
    return std::nullopt;
}

bool isAttachmentDisposition(const std::optional<std::string>& value) {
    if (!value) {
        return true;
    }
    // Only the first piece is searched, so `attachment; filename="inline.png"` remains an
    // attachment.
    return model::lowercased(firstPiece(*value, ';')).find("inline") == std::string::npos;
}

std::string defaultAttachmentName(std::string_view mimeType) {
    // A forwarded message opens in a mail program under a name that says what it is.
    if (model::equalsIgnoringCase(mimeType, "message/rfc822")) return "Forwarded message.eml";
    std::string_view last;
    std::size_t start = 0;
    // Keeps the last piece that is not empty: "image/png" passes "image" and ends with "png".
    // Allowing start to equal the size covers a trailing slash, where the last piece is empty and
    // the one before it stays.
    while (start <= mimeType.size()) {
        const std::size_t end = mimeType.find('/', start);
        const std::string_view piece =
            mimeType.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) {
            last = piece;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return "attachment." + std::string(last.empty() ? std::string_view("bin") : last);
}

std::string normalizeContentID(std::string_view contentId) {
    const std::size_t begin = contentId.find_first_not_of("<>");
    if (begin == std::string_view::npos) {
        return "";
    }
    // Some character other than a bracket was found above, so this search cannot fail.
    // "<Image001@X>" gives begin 1 and end 10, hence 10 characters. Any change here must apply to
    // both sides of a content id comparison.
    const std::size_t end = contentId.find_last_not_of("<>");
    return model::lowercased(model::trimWhitespace(contentId.substr(begin, end - begin + 1)));
}

}  // namespace nalvo::gmail
