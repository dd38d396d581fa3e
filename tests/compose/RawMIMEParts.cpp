/*
 * Takes a raw CR LF mail message apart into a tree of Gmail message parts. The entry point hands
 * the whole text to a recursive parser, which splits headers from body at the first blank line. A
 * multipart body is cut at its boundary lines and each piece parsed in turn; any other body is
 * decoded and stored again as base64url. The pieces passed down are views into the caller's text,
 * so that text must stay alive until the call returns.
 */
#include "RawMIMEParts.h"

#include "base/Base64.h"
#include "render/MessageSource.h"

#include <cctype>

namespace nalvo::test {

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string decodeBase64Lines(std::string_view text) {
    std::string compact;
    for (char c : text) {
        // The decoder is given the URL alphabet, so "ab+/" is handed over as "ab-_", without line
        // breaks.
        if (c != '\r' && c != '\n') compact.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
    }
    return decodeBase64URL(compact).value_or("<bad base64>");
}

gmail::GmailMessagePart parseEntity(std::string_view entity, int depth) {
    gmail::GmailMessagePart part;
    std::size_t split = entity.find("\r\n\r\n");
    std::string_view headerBlock = split == std::string_view::npos ? entity : entity.substr(0, split);
    std::string_view body = split == std::string_view::npos ? std::string_view() : entity.substr(split + 4);
    if (entity.rfind("\r\n", 0) == 0) {  // no headers at all
        headerBlock = {};
        body = entity.substr(2);
    }
    std::string unfolded;
    for (std::size_t i = 0; i < headerBlock.size(); ++i) {
        // Skips only the CR of a CR LF pair; the LF stays, so parseHeaders sees lines ended by a
        // bare LF.
        if (headerBlock[i] == '\r' && i + 1 < headerBlock.size() && headerBlock[i + 1] == '\n') continue;
        unfolded.push_back(headerBlock[i]);
    }
    const auto headers = render::MessageSource::parseHeaders(unfolded);
    part.headers.emplace();
    for (const auto& header : headers) part.headers->push_back({header.name, header.value});

    const std::string contentType = render::MessageSource::headerValue("Content-Type", headers);
    std::string type = lower(contentType.substr(0, contentType.find(';')));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    if (type.empty()) type = "text/plain";
    part.mimeType = type;

    // A multipart at depth 8 is not opened but stored as a leaf, which bounds the recursion.
    if (type.rfind("multipart/", 0) == 0 && depth < 8) {
        const auto boundary = render::MessageSource::headerParameter("boundary", contentType);
        part.parts.emplace();
        if (!boundary) return part;
        const std::string delimiter = "--" + *boundary;
        std::size_t at = body.rfind(delimiter, 0) == 0 ? 0 : body.find("\r\n" + delimiter);
        if (at == std::string_view::npos) return part;
        // Steps over the CR LF so that the position is at the first dash, as when the body opens
        // with the delimiter.
        if (at != 0) at += 2;
        for (;;) {
            std::size_t lineEnd = at + delimiter.size();
            if (body.substr(lineEnd, 2) == "--") break;  // closing delimiter
            if (body.substr(lineEnd, 2) != "\r\n") break;
            const std::size_t contentStart = lineEnd + 2;
            const std::size_t next = body.find("\r\n" + delimiter, contentStart);
            // A piece with no delimiter after it is dropped.
            if (next == std::string_view::npos) break;
            part.parts->push_back(parseEntity(body.substr(contentStart, next - contentStart), depth + 1));
            at = next + 2;
        }
        return part;
    }
    const std::string encoding = lower(render::MessageSource::headerValue("Content-Transfer-Encoding", headers));
    const std::string bytes = encoding == "base64" ? decodeBase64Lines(body) : std::string(body);
    part.body = gmail::GmailMessageBodyData{encodeBase64URL(bytes), static_cast<std::int64_t>(bytes.size()),
                                            std::nullopt};
    return part;
}

}  // namespace

gmail::GmailMessagePart rawMessageParts(std::string_view raw) { return parseEntity(raw, 0); }

}  // namespace nalvo::test
