/*
 * Turns raw mail bytes into a JSON part tree, header lists, a snippet and envelope fields, with
 * GMime doing the parsing. The main path parses the message, merges the top headers into the
 * shared shape, then lets a recursive walker build the tree. The walker fills the attachment map
 * in that same shape and keeps the first plain and HTML texts it meets, from which the snippet is
 * made once the walk is over. Text from the mail passes through a UTF-8 repair step before it
 * enters the JSON, while body bytes go in as unpadded URL-alphabet base64. Address parsing and the
 * base64 decoder stand apart from this path.
 */
#include "support/GmailMessageShape.h"

#include "base/ASCIIText.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace nalvo::test {

namespace {

// Deeper trees are served flat; real mail never nests this far, hostile mail does.
constexpr int kMaxPartDepth = 64;

// Drops one reference, so a GRef may only hold a pointer whose reference the caller owns. Pointers
// GMime merely lends, such as header lists, child parts and the inner message, stay raw here.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GOwnedString = std::unique_ptr<char, GFree>;

// Takes ownership of a g_malloc'd string: the copy is made before the holder frees the original on
// return. Never pass a borrowed pointer. Null gives an empty string.
std::string takeString(char* owned) {
    GOwnedString holder(owned);
    return owned ? std::string(owned) : std::string();
}

// nlohmann::json refuses invalid UTF-8 when it writes, and Gmail only ever sends valid text.
std::string validUTF8(std::string text) {
    // The explicit length makes an embedded NUL count as invalid too, so it gets replaced below
    // and cannot cut the text short in takeString.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return text;
    return takeString(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

// Removes only the line breaks of a folded header and keeps the whitespace that follows them, so
// "a\r\n b" becomes "a b". Spaces and tabs at both ends are trimmed.
std::string unfold(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    const auto first = out.find_first_not_of(" \t");
    // A value of nothing but blanks ends here, because substr would throw on npos as a start
    // position.
    if (first == std::string::npos)
        return {};
    const auto last = out.find_last_not_of(" \t");
    return out.substr(first, last - first + 1);
}

nlohmann::json headerList(GMimeObject* object) {
    nlohmann::json headers = nlohmann::json::array();
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        const char* name = g_mime_header_get_name(header);
        const char* raw = g_mime_header_get_raw_value(header);
        headers.push_back({{"name", validUTF8(name ? name : "")}, {"value", validUTF8(unfold(raw ? raw : ""))}});
    }
    return headers;
}

// Gmail lists every header of the message on the top part, Content-Type and
// Content-Disposition included; GMime keeps those on the top MIME part instead. Both
// lists merged in the order they stand in the message.
nlohmann::json messageHeaderList(GMimeObject* message, GMimeObject* top) {
    // One header with its byte position in the message, which is what lets two separate lists be
    // merged.
    struct Entry {
        gint64 offset;
        std::size_t order;
        nlohmann::json header;
    };
    std::vector<Entry> entries;
    std::set<gint64> seenOffsets;
    for (GMimeObject* object : {message, top}) {
        GMimeHeaderList* list = object ? g_mime_object_get_header_list(object) : nullptr;
        const int count = list ? g_mime_header_list_get_count(list) : 0;
        for (int i = 0; i < count; ++i) {
            GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
            const gint64 offset = g_mime_header_get_offset(header);
            // The offset identifies a header, so one reported by both lists is taken once, while
            // repeated names such as Received survive because they stand at different offsets.
            // Negative offsets mark headers without a position and are not compared.
            if (offset >= 0 && !seenOffsets.insert(offset).second)
                continue;
            const char* name = g_mime_header_get_name(header);
            const char* raw = g_mime_header_get_raw_value(header);
            // Headers without a position get the largest offset and so sort last.
            entries.push_back({offset < 0 ? std::numeric_limits<gint64>::max() : offset, entries.size(),
                               {{"name", validUTF8(name ? name : "")}, {"value", validUTF8(unfold(raw ? raw : ""))}}});
        }
    }
    // With message headers at 0, 40 and 120 and a part header at 80, the result runs 0, 40, 80,
    // 120. The stable sort leaves headers without a position in the order they were collected.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
    nlohmann::json headers = nlohmann::json::array();
    for (auto& entry : entries)
        headers.push_back(std::move(entry.header));
    return headers;
}

// Lower-cases the type, since the walker compares it with literals such as "text/html" and the
// "text/" prefix.
std::string mimeTypeOf(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type)
        return "text/plain";
    return validUTF8(asciiLower(takeString(g_mime_content_type_get_mime_type(type))));
}

// Copies the bytes out, because the array belongs to the stream and goes away with it. The stream
// must be a memory stream.
std::string streamBytes(GMimeStream* stream) {
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len) : std::string();
}

// Writing the wrapper to a stream undoes the transfer encoding (base64, quoted-printable) but
// leaves the charset alone, so a Latin-1 text part yields Latin-1 bytes. A part without content
// gives an empty string.
std::string decodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GRef<GMimeStream> memory(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, memory.get());
    return streamBytes(memory.get());
}

// Writes the object with its own headers and with transfer encodings left in place, unlike
// decodedContent.
std::string serialised(GMimeObject* object) {
    GRef<GMimeStream> memory(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, nullptr, memory.get());
    return streamBytes(memory.get());
}

// Carries the state of one walk. It holds references to the prefix and the shape, so both must
// outlive it, and the two texts stay unset until a matching part turns up.
struct Walker {
    std::size_t threshold;
    const std::string& idPrefix;
    GmailMessageShape& shape;
    std::optional<std::string> plainText;
    std::optional<std::string> htmlText;

    // Builds the body object of a part that is not descended into. Text without a file name stays
    // inline whatever its size. With a threshold of 100, a named part of 100 bytes is inline and
    // one of 101 goes to the attachment map.
    nlohmann::json leaf(const std::string& partId, std::string bytes, const std::string& mimeType,
                        std::string filename) {
        const bool isText = mimeType.rfind("text/", 0) == 0;
        const bool attachmentLike = !filename.empty() || !isText;
        // The size has to be read here, before the bytes may be moved into the map. An empty body
        // carries the size alone, with no data key.
        nlohmann::json body = {{"size", bytes.size()}};
        if (attachmentLike && bytes.size() > threshold) {
            // Prefix "m" and part "1.2" give "m_1-2". The top part has an empty id and uses "0";
            // that cannot clash with a child "0", as a top part that is a leaf has no children.
            std::string id = idPrefix + "_" + (partId.empty() ? std::string("0") : partId);
            for (char& c : id)
                if (c == '.')
                    c = '-';
            body["attachmentId"] = id;
            shape.attachments[id] = std::move(bytes);
        } else if (!bytes.empty()) {
            body["data"] = base64URLEncode(bytes);
        }
        return body;
    }

    // Visits parts depth first, in message order, and returns the JSON for the object and
    // everything below it. The order matters beyond the tree, because the first text found is the
    // one kept for the snippet.
    nlohmann::json walk(GMimeObject* object, const std::string& partId, bool top, int depth) {
        nlohmann::json part;
        part["partId"] = partId;
        const std::string mimeType = mimeTypeOf(object);
        part["mimeType"] = mimeType;
        std::string filename;
        if (GMIME_IS_PART(object))
            if (const char* name = g_mime_part_get_filename(GMIME_PART(object)))
                filename = validUTF8(name);
        part["filename"] = filename;
        // The merged list must already be in the shape when the walk starts. Lower parts show only
        // their own headers.
        part["headers"] = top ? shape.headers : headerList(object);

        // Multiparts at depths 0 to 63 are opened. One at depth 64 falls through to the leaf code
        // and is served as its serialised bytes, which bounds the recursion.
        if (GMIME_IS_MULTIPART(object) && depth < kMaxPartDepth) {
            part["body"] = {{"size", 0}};
            nlohmann::json children = nlohmann::json::array();
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            const int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i) {
                // Ids count from zero and leave out the root: its children are "0" and "1", and
                // the children of "1" are "1.0" and "1.1".
                const std::string childId = (partId.empty() ? std::string() : partId + ".") + std::to_string(i);
                children.push_back(walk(g_mime_multipart_get_part(multipart, i), childId, false, depth + 1));
            }
            if (!children.empty())
                part["parts"] = std::move(children);
            return part;
        }

        std::string bytes;
        if (GMIME_IS_PART(object)) {
            bytes = decodedContent(GMIME_PART(object));
            // A text part with a file name is treated as an attachment and does not feed the
            // snippet.
            if (GMIME_IS_TEXT_PART(object) && filename.empty()) {
                auto& slot = mimeType == "text/html" ? htmlText : plainText;
                // Other text types, such as text/calendar, select the plain slot above but are
                // kept out by this test. The text comes from GMime's own charset conversion, not
                // from the raw bytes decoded above.
                if (!slot && (mimeType == "text/html" || mimeType == "text/plain")) {
                    slot = validUTF8(takeString(g_mime_text_part_get_text(GMIME_TEXT_PART(object))));
                }
            }
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
                bytes = serialised(GMIME_OBJECT(inner));
        } else {
            bytes = serialised(object);
        }
        part["body"] = leaf(partId, std::move(bytes), mimeType, filename);
        return part;
    }
};

}  // namespace

// Safe to call repeatedly and from several threads: call_once makes late callers wait until the
// first initialisation is done.
void ensureGMimeInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Parses the bytes as a message, so the input needs header lines and not just an address value. No
// message or no such header gives an empty vector.
std::vector<GMimeAddress> gmimeAddresses(std::string_view raw, std::string_view type) {
    ensureGMimeInitialised();
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    std::vector<GMimeAddress> out;
    if (!message) return out;
    // The match is exact, and every other value selects To.
    const GMimeAddressType which = type == "From" ? GMIME_ADDRESS_TYPE_FROM
                                 : type == "Cc"   ? GMIME_ADDRESS_TYPE_CC
                                 : type == "Bcc"  ? GMIME_ADDRESS_TYPE_BCC
                                                  : GMIME_ADDRESS_TYPE_TO;
    InternetAddressList* list = g_mime_message_get_addresses(message.get(), which);
    const int count = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < count; ++i) {
        InternetAddress* entry = internet_address_list_get_address(list, i);
        GMimeAddress address;
        if (const char* name = internet_address_get_name(entry)) address.name = validUTF8(name);
        // A group becomes one entry with its name; its members are not expanded.
        if (INTERNET_ADDRESS_IS_MAILBOX(entry)) {
            if (const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(entry)))
                address.address = validUTF8(addr);
        } else {
            address.isGroup = true;
        }
        out.push_back(std::move(address));
    }
    return out;
}

GmailMessageShape shapeGmailMessage(std::string_view raw, std::size_t attachmentThreshold,
                                    const std::string& attachmentIdPrefix) {
    ensureGMimeInitialised();
    GmailMessageShape shape;
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) {
        // Not even a header block: Gmail still stores it, as a single text part.
        shape.topMimeType = "text/plain";
        shape.payload = {{"partId", ""},
                         {"mimeType", "text/plain"},
                         {"filename", ""},
                         {"headers", nlohmann::json::array()},
                         {"body", {{"size", raw.size()}, {"data", base64URLEncode(raw)}}}};
        shape.snippet = gmailSnippet(raw);
        return shape;
    }

    // Must come before the walk, which copies these headers into the top part.
    shape.headers = messageHeaderList(GMIME_OBJECT(message.get()), g_mime_message_get_mime_part(message.get()));
    if (const char* subject = g_mime_message_get_subject(message.get()))
        shape.subject = validUTF8(subject);
    // FALSE asks for readable text instead of RFC 2047 encoded words.
    if (InternetAddressList* from = g_mime_message_get_from(message.get()))
        shape.from = validUTF8(takeString(internet_address_list_to_string(from, nullptr, FALSE)));
    if (const char* id = g_mime_message_get_message_id(message.get()))
        shape.messageIdHeader = validUTF8(id);
    // Seconds become milliseconds: 1700000000 is stored as 1700000000000. Without a date the field
    // stays unset, which keeps it apart from the epoch.
    if (GDateTime* date = g_mime_message_get_date(message.get()))
        shape.dateMs = static_cast<std::int64_t>(g_date_time_to_unix(date)) * 1000;
    for (const char* name : {"References", "In-Reply-To"}) {
        const char* value = g_mime_object_get_header(GMIME_OBJECT(message.get()), name);
        if (!value)
            continue;
        if (GMimeReferences* refs = g_mime_references_parse(nullptr, value)) {
            // Each id is copied before the list that owns it is freed. An id present in both
            // headers is stored twice.
            for (int i = 0; i < g_mime_references_length(refs); ++i)
                shape.references.emplace_back(g_mime_references_get_message_id(refs, i));
            g_mime_references_free(refs);
        }
    }

    Walker walker{attachmentThreshold, attachmentIdPrefix, shape, std::nullopt, std::nullopt};
    if (GMimeObject* top = g_mime_message_get_mime_part(message.get())) {
        shape.payload = walker.walk(top, "", true, 0);
    } else {
        shape.payload = {{"partId", ""},
                         {"mimeType", "text/plain"},
                         {"filename", ""},
                         {"headers", shape.headers},
                         {"body", {{"size", 0}}}};
    }
    shape.topMimeType = shape.payload.value("mimeType", std::string("text/plain"));
    // Plain text wins even when the HTML part comes first in the message.
    if (walker.plainText)
        shape.snippet = gmailSnippet(*walker.plainText);
    else if (walker.htmlText)
        shape.snippet = gmailSnippet(stripHTMLForSnippet(*walker.htmlText));
    return shape;
}

std::string stripHTMLForSnippet(std::string_view html) {
    std::string text;
    std::size_t i = 0;
    // Only the HTML side is lower-cased, so the word passed in must be lower case already.
    const auto startsWithNoCase = [&](std::size_t at, std::string_view word) {
        if (at + word.size() > html.size())
            return false;
        for (std::size_t k = 0; k < word.size(); ++k)
            if (g_ascii_tolower(html[at + k]) != word[k])
                return false;
        return true;
    };
    while (i < html.size()) {
        if (html[i] == '<') {
            for (std::string_view skipped : {"style", "script", "head"}) {
                if (startsWithNoCase(i + 1, skipped)) {
                    const std::string closing = "</" + std::string(skipped);
                    std::size_t end = i + 1;
                    // For "a<style>p{}</style>b" this stops at "</style", the search for '>' then
                    // steps past the tag, and the result is "a b". If the closing tag is missing,
                    // the rest of the input is dropped.
                    while (end < html.size() && !startsWithNoCase(end, closing))
                        ++end;
                    i = end;
                    break;
                }
            }
            const auto close = html.find('>', i);
            i = close == std::string_view::npos ? html.size() : close + 1;
            // A space replaces each tag so that words in neighbouring elements do not run
            // together; gmailSnippet collapses the extras.
            text.push_back(' ');
            continue;
        }
        if (html[i] == '&') {
            const auto semicolon = html.find(';', i);
            // The distance limit keeps a lone ampersand from pairing with a semicolon far away.
            // Whatever is not decoded is copied as it stands, so "AT&T" is unchanged.
            if (semicolon != std::string_view::npos && semicolon - i <= 10) {
                const std::string_view entity = html.substr(i + 1, semicolon - i - 1);
                std::optional<gunichar> code;
                if (entity == "amp") code = '&';
                else if (entity == "lt") code = '<';
                else if (entity == "gt") code = '>';
                else if (entity == "quot") code = '"';
                else if (entity == "apos") code = '\'';
                else if (entity == "nbsp") code = ' ';
                else if (entity.size() > 1 && entity[0] == '#') {
                    const bool hex = entity[1] == 'x' || entity[1] == 'X';
                    const std::string digits(entity.substr(hex ? 2 : 1));
                    char* end = nullptr;
                    const unsigned long value = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
                    // Accepts the number only if every digit was consumed and it is a valid code
                    // point, so surrogates are refused. "&#x41;" leaves "41", read as hex 65, an
                    // "A".
                    if (!digits.empty() && end && *end == '\0' && g_unichar_validate(static_cast<gunichar>(value)))
                        code = static_cast<gunichar>(value);
                }
                if (code) {
                    char utf8[8] = {};
                    const int length = g_unichar_to_utf8(*code, utf8);
                    text.append(utf8, static_cast<std::size_t>(length));
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        text.push_back(html[i]);
        ++i;
    }
    return text;
}

std::string gmailSnippet(std::string_view plainText) {
    std::string collapsed;
    bool pendingSpace = false;
    for (char c : plainText) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            // Whitespace is only remembered here and written when the next visible character
            // arrives, so " a \n b " becomes "a b" with nothing at either end.
            pendingSpace = !collapsed.empty();
            continue;
        }
        if (pendingSpace)
            collapsed.push_back(' ');
        pendingSpace = false;
        collapsed.push_back(c);
    }
    // The repair must precede the cut, since g_utf8_next_char trusts the lead byte to tell how far
    // to step.
    collapsed = validUTF8(std::move(collapsed));
    // Cut at 200 characters, never inside a UTF-8 sequence.
    const char* cursor = collapsed.c_str();
    for (int count = 0; count < 200 && *cursor; ++count)
        cursor = g_utf8_next_char(cursor);
    collapsed.resize(static_cast<std::size_t>(cursor - collapsed.c_str()));

    // Escaping follows the cut, so no entity is split and the result can exceed 200 characters.
    std::string escaped;
    for (char c : collapsed) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped.push_back(c);
        }
    }
    return escaped;
}

std::string base64URLEncode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
        out.push_back(alphabet[n & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One leftover byte gives two characters and two give three. For "M" (77), n is 77 shifted
        // left by 16, the two groups are 19 and 16, and the output is "TQ".
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        if (rest == 2)
            out.push_back(alphabet[(n >> 6) & 63]);
    }
    return out;  // no "=" fill, so clients must restore it themselves
}

std::optional<std::string> base64URLDecode(std::string_view text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '-' || c == '+') value = 62;
        else if (c == '_' || c == '/') value = 63;
        else if (c == '=') break;
        else return std::nullopt;
        // High bits of earlier characters shift out of the unsigned buffer harmlessly, as only the
        // low `bits` are still needed. "TQ" gives 19 then 16, so 12 bits hold 1232; shifting by 4
        // yields 77, "M", and the 4 spare bits are dropped.
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace nalvo::test
