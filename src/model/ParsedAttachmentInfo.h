#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/AttachmentDisposition.h"

namespace nalvo::model {

// One attachment as found while decoding a fetched message.
struct ParsedAttachmentInfo {
    std::string gmailAttachmentId;
    std::string mimeType;
    std::string filename;
    std::int64_t size = 0;
    std::optional<std::string> contentId;
    AttachmentDisposition disposition = AttachmentDisposition::attachment;
    // The decoded bytes when the message carried them itself.
    std::optional<std::vector<std::uint8_t>> embeddedData;

    friend bool operator==(const ParsedAttachmentInfo&, const ParsedAttachmentInfo&) = default;
};

}  // namespace nalvo::model
