#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::test {

// Initialises GMime once per process; every GMime user of the test support calls it first.
void ensureGMimeInitialised();

// A raw RFC 822 message taken apart the way Gmail presents it.
struct GmailMessageShape {
    nlohmann::json payload;                          // the "full" part tree, with body data or attachmentId
    nlohmann::json headers = nlohmann::json::array();  // top-level headers [{name, value}], message order
    std::string topMimeType;
    std::map<std::string, std::string> attachments;  // attachmentId -> decoded bytes
    std::string snippet;                             // plain text, entities encoded as Gmail sends them
    std::optional<std::int64_t> dateMs;              // from the Date header
    std::string subject;                             // decoded
    std::string from;                                // decoded
    std::string messageIdHeader;                     // without angle brackets
    std::vector<std::string> references;             // References then In-Reply-To, without brackets
};

// Parses `raw` with GMime. Leaf parts that are attachments (a file name, or a non-text type)
// and larger than `attachmentThreshold` bytes are served by attachmentId instead of inline data;
// `attachmentIdPrefix` makes those ids unique per message. Never throws for malformed mail:
// GMime recovers what it can, as Gmail does.
GmailMessageShape shapeGmailMessage(std::string_view raw, std::size_t attachmentThreshold,
                                    const std::string& attachmentIdPrefix);

// One entry of an address header as GMime reads it: a mailbox (name, address) or a
// group (its name, address empty, isGroup).
struct GMimeAddress {
    std::string name;
    std::string address;
    bool isGroup = false;
    friend bool operator==(const GMimeAddress&, const GMimeAddress&) = default;
};
// The entries of the top-level address header `type` ("From", "To", "Cc", "Bcc").
std::vector<GMimeAddress> gmimeAddresses(std::string_view raw, std::string_view type);

// Gmail's snippet text: whitespace collapsed, cut to 200 characters, then & < > " ' encoded.
std::string gmailSnippet(std::string_view plainText);

// Crude HTML to text for snippets: drops tags, style and script contents, decodes common entities.
std::string stripHTMLForSnippet(std::string_view html);

std::string base64URLEncode(std::string_view bytes);
// Accepts both alphabets, with or without "=" fill; nullopt on other characters.
std::optional<std::string> base64URLDecode(std::string_view text);

}  // namespace nalvo::test
