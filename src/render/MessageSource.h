#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::render {

// One message's complete source and the text algorithms of the original-message
// window: the header list, the receiving server's authentication checks and the
// decoded rendering of its parts. Nothing here fails: bad input gives best-effort text.
struct MessageSource {
    struct Header {
        std::string name;
        std::string value;
        friend bool operator==(const Header&, const Header&) = default;
    };

    struct AuthResult {
        std::string method;  // "SPF", "DKIM" or "DMARC"
        std::string result;  // lower case, e.g. "pass"
        friend bool operator==(const AuthResult&, const AuthResult&) = default;
    };

    std::string rawData;
    std::string rawText;
    std::vector<Header> headers;

    // Builds the record from the delivered bytes: the text is the bytes as UTF-8,
    // else as ISO-8859-1; the headers are those of the block before the first empty line.
    static MessageSource fromRawData(std::string rawData);

    std::optional<std::string> header(std::string_view name) const;
    // SPF, DKIM and DMARC, in that order, from the topmost Authentication-Results
    // header, and only when no Received header stands above it.
    std::vector<AuthResult> authResults() const;

    static std::vector<Header> parseHeaders(std::string_view headerBlock);
    static std::string headerValue(std::string_view name, const std::vector<Header>& headers);
    static std::optional<std::string> headerParameter(std::string_view name, std::string_view headerValue);
    // The decoded rendering of one MIME entity (LF line ends) at a nesting depth.
    static std::string decodePart(std::string_view entity, int depth);
    static std::string decodeMultipart(std::string_view body, std::string_view boundary, int depth);
    static std::string decodeQuotedPrintable(std::string_view text);
    static std::string decodeText(std::string_view bytes, const std::optional<std::string>& charset);

    // The whole message decoded: decodePart of the LF-normalised text at depth 0.
    std::string decodedText() const;

    // Container levels opened by decodePart; deeper multiparts are shown as they are.
    static constexpr int maximumMultipartDepth = 19;
};

// Every CR LF pair replaced by LF.
std::string normalizeLineEnds(std::string_view text);

}  // namespace nalvo::render
