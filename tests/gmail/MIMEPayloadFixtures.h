/*
 * Loads stored message answers and builds message part trees by hand for the tests. A leaf holds
 * either encoded bytes or an attachment id, never both, and multipart nodes wrap leaves or other
 * multiparts. The builders take their arguments by value and move them into the part, so a test
 * can go on using a part it passed in by copy.
 */
#pragma once

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Base64.h"
#include "gmail/GmailWireRecords.h"

// Gmail message answers kept beside the tests, and small builders for part trees.
namespace nalvo::gmail::testing {

inline GmailMessageDTO loadMessageFixture(std::string_view name) {
    const std::string path = std::string(NALVO_TEST_DATA_DIR) + "/gmail/fixtures/" + std::string(name);
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return decodeWireRecord<GmailMessageDTO>(text);
}

inline std::vector<GmailHeader> headers(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    std::vector<GmailHeader> result;
    for (const auto& [name, value] : pairs) {
        result.push_back({name, value});
    }
    return result;
}

// A leaf carrying its bytes (base64url-encoded here).
inline GmailMessagePart leaf(std::string mimeType, std::string_view bytes, std::vector<GmailHeader> partHeaders = {}) {
    GmailMessagePart part;
    part.mimeType = std::move(mimeType);
    // The size counts the raw bytes, not the longer base64url text.
    part.body = GmailMessageBodyData{encodeBase64URL(bytes), static_cast<std::int64_t>(bytes.size()), std::nullopt};
    if (!partHeaders.empty()) part.headers = std::move(partHeaders);
    return part;
}

// A leaf that Gmail keeps out of the answer behind an attachment id.
inline GmailMessagePart attachmentLeaf(std::optional<std::string> mimeType, std::string attachmentId,
                                       std::int64_t size, std::vector<GmailHeader> partHeaders = {}) {
    GmailMessagePart part;
    part.mimeType = std::move(mimeType);
    // No data here: the size is whatever the caller claims.
    part.body = GmailMessageBodyData{std::nullopt, size, std::move(attachmentId)};
    if (!partHeaders.empty()) part.headers = std::move(partHeaders);
    return part;
}

inline GmailMessagePart multipart(std::string mimeType, std::vector<GmailMessagePart> children) {
    GmailMessagePart part;
    part.mimeType = std::move(mimeType);
    part.body = GmailMessageBodyData{std::nullopt, 0, std::nullopt};
    // This sets parts even for an empty list, so callers may append through it at once.
    part.parts = std::move(children);
    return part;
}

}  // namespace nalvo::gmail::testing
