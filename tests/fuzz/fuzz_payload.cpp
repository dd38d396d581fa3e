// Fuzzes the MIME walks and the message mappings over Gmail part trees. An input that
// starts with "{" is a Gmail message answer (JSON); anything else is read as an
// RFC 822 message and turned into the part tree Gmail would send for it, so the
// .eml files of tests/data/corpus serve as seeds.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/ASCIIText.h"
#include "base/Base64.h"
#include "gmail/DecodingError.h"
#include "gmail/MIMEPayloadDecoder.h"
#include "gmail/MessageMetadata.h"
#include "model/TextUtilities.h"

using namespace nalvo;
using namespace nalvo::gmail;

namespace {

// Deep enough to reach past the walks' own limit.
constexpr int kMaxConvertDepth = 48;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::string lower(std::string_view text) { return nalvo::asciiLower(text); }

// Undoes the transfer encoding so that parts can carry decoded bytes. It never rejects a body:
// base64 that does not decode is returned as it stood, and encodings other than these two pass
// through.
std::string decodeTransfer(std::string_view body, std::string_view encoding) {
    const std::string kind = lower(nalvo::model::trimWhitespace(encoding));
    if (kind == "base64") {
        std::string compact;
        for (char c : body) {
            if (c != '\r' && c != '\n' && c != ' ' && c != '\t') compact.push_back(c);
        }
        return decodeBase64URL(compact).value_or(std::string(body));
    }
    if (kind == "quoted-printable") {
        std::string out;
        for (std::size_t i = 0; i < body.size(); ++i) {
            // An equals sign without two hex digits after it stays as written. "a=41b" becomes
            // "aAb": the digits give 0x41, and skipping two plus the loop step passes all three
            // characters. Checking both digits first keeps stoi from throwing.
            if (body[i] == '=' && i + 2 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(body[i + 2]))) {
                out.push_back(static_cast<char>(std::stoi(std::string(body.substr(i + 1, 2)), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(body[i]);
            }
        }
        return out;
    }
    return std::string(body);
}

// Shared by the whole recursion so that ids differ within a message; the entry point resets it, so
// the same input gives the same ids.
int attachmentCounter = 0;

// Turns one entity, a message or a part of one, into a part tree. Headers are read first and
// decide the rest: a multipart entity is split at its boundary, an embedded message becomes a
// single child, and other content is a leaf with decoded bytes. Children go through this method
// again with depth raised by one.
GmailMessagePart convertEntity(std::string_view entity, int depth) {
    GmailMessagePart part;
    std::vector<GmailHeader> headers;
    // Header lines up to the first empty line; the body follows it.
    std::size_t position = 0;
    while (position < entity.size()) {
        std::size_t end = entity.find('\n', position);
        const std::size_t next = end == std::string_view::npos ? entity.size() : end + 1;
        std::string_view line = entity.substr(position, (end == std::string_view::npos ? entity.size() : end) - position);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        position = next;
        if (line.empty()) break;
        // A folded line continues the header before it, joined by one space: "Subject: a" and
        // "\tb" give "a b".
        if ((line[0] == ' ' || line[0] == '\t') && !headers.empty()) {
            headers.back().value += " ";
            headers.back().value += nalvo::model::trimWhitespace(line);
            continue;
        }
        const std::size_t colon = line.find(':');
        // A line without a colon is passed over; the header block ends only at an empty line or
        // the end of the entity.
        if (colon == std::string_view::npos) continue;
        headers.push_back({std::string(line.substr(0, colon)),
                           std::string(nalvo::model::trimWhitespace(line.substr(colon + 1)))});
    }
    const std::size_t bodyOffset = std::min(position, entity.size());
    const std::string_view body = entity.substr(bodyOffset);
    part.headers = headers;

    const auto contentType = partHeaderValue("Content-Type", headers);
    // Set in either case, which the dereferences of mimeType below rely on. text/plain is the MIME
    // default for a missing header.
    part.mimeType = contentType ? lower(nalvo::model::trimWhitespace(contentType->substr(0, contentType->find(';'))))
                                : std::string("text/plain");
    const auto boundary = headerParameter("boundary", contentType);
    // At the depth limit, or without a usable boundary, a multipart falls through and becomes a
    // leaf. That bounds the recursion on deeply nested input.
    if (part.mimeType->rfind("multipart/", 0) == 0 && boundary && !boundary->empty() && depth < kMaxConvertDepth) {
        part.parts.emplace();
        const std::string delimiter = "--" + *boundary;
        std::size_t cursor = body.find(delimiter);
        while (cursor != std::string_view::npos) {
            std::size_t start = body.find('\n', cursor);
            // The closing delimiter, the one followed by "--", or a delimiter with no line end
            // after it stops the split; what follows is ignored.
            if (start == std::string_view::npos || body.substr(cursor + delimiter.size(), 2) == "--") break;
            ++start;
            const std::size_t next = body.find(delimiter, start);
            // With no further delimiter the child runs to the end of the body, so a message cut
            // short still yields its last part.
            const std::string_view child = body.substr(start, next == std::string_view::npos ? next : next - start);
            part.parts->push_back(convertEntity(child, depth + 1));
            cursor = next;
        }
        part.body = GmailMessageBodyData{std::nullopt, 0, std::nullopt};
        return part;
    }
    // Gmail shows an attached message as the part tree of that message.
    if (*part.mimeType == "message/rfc822" && depth < kMaxConvertDepth) {
        part.parts = std::vector<GmailMessagePart>{convertEntity(body, depth + 1)};
        part.body = GmailMessageBodyData{std::nullopt, 0, std::nullopt};
        return part;
    }
    const std::string bytes = decodeTransfer(body, partHeaderValue("Content-Transfer-Encoding", headers).value_or(""));
    GmailMessageBodyData data;
    data.size = static_cast<std::int64_t>(bytes.size());
    // Gmail keeps larger attachments out of the answer and gives an id instead.
    if (!isAttachmentDisposition(partHeaderValue("Content-Disposition", headers)) || bytes.size() < 256 ||
        !partHeaderValue("Content-Disposition", headers)) {
        // Bytes stay in the part unless it is an attachment of 256 bytes or more: 255 are
        // embedded, 256 become an id, with the size kept either way.
        data.data = encodeBase64URL(bytes);
    } else {
        data.attachmentId = "ANGjdJ" + std::to_string(++attachmentCounter);
    }
    part.body = data;
    return part;
}

void exercise(const GmailMessageDTO& message) {
    std::optional<std::string> plain;
    std::optional<std::string> html;
    collectMessageBodies(message.payload, plain, html);
    // Text bodies are always readable text, whatever their bytes.
    if (plain) check(nalvo::model::isValidUTF8(*plain));
    if (html) check(nalvo::model::isValidUTF8(*html));

    std::vector<nalvo::model::ParsedAttachmentInfo> attachments;
    collectAttachments(message.payload, attachments);
    const auto listed = listedAttachments(message.payload);
    check(listed.size() <= attachments.size());
    for (const auto& attachment : attachments) {
        if (attachment.embeddedData) {
            check(attachment.size == static_cast<std::int64_t>(attachment.embeddedData->size()));
        }
    }

    const auto metadata = GmailMessageMetadata::fromMessage(message, nalvo::Instant());
    // The flag has to follow the listed attachments, not the collected ones.
    check(metadata.hasAttachments == !listed.empty());
    // Checked for mail without a Subject header too, so the mapping has to supply a text.
    check(!metadata.subject.empty());
    (void)GmailComposeContext::fromMessage(message, true);
    (void)GmailFullMessageDTO::fromMessage(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    GmailMessageDTO message;
    if (!input.empty() && input.front() == '{') {
        try {
            message = decodeWireRecord<GmailMessageDTO>(input);
        } catch (const DecodingError&) {
            // Malformed JSON is an expected refusal. Another exception type escapes and counts as
            // a failure.
            return 0;
        }
    } else {
        attachmentCounter = 0;
        message.id = "18c2f0a1b2c3d4e5";
        message.threadId = "18c2f0a1b2c3d4e5";
        message.labelIds = std::vector<std::string>{"INBOX", "UNREAD"};
        message.internalDate = "1700000000000";
        message.payload = convertEntity(input, 0);
    }
    exercise(message);
    return 0;
}
