#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/UUID.h"
#include "model/AttachmentDisposition.h"

namespace nalvo::model {

// The stored description of one attachment of a cached message.
struct MailAttachment {
    UUID id;
    UUID messageId;
    // Gmail's attachment id, or "embedded:" and `id` when the message carried the bytes.
    std::string gmailAttachmentId;
    std::string filename;
    std::string mimeType;
    std::int64_t size = 0;
    std::optional<std::string> contentId;
    AttachmentDisposition disposition = AttachmentDisposition::attachment;

    friend bool operator==(const MailAttachment&, const MailAttachment&) = default;
};

}  // namespace nalvo::model
