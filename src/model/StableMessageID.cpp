/*
 * Builds the identifier by folding the joined text, so that byte 16 meets byte 0 again, before the
 * version and variant bits overwrite parts of bytes 6 and 8.
 */
#include "model/StableMessageID.h"

#include <string>

namespace nalvo::model {

UUID stableMessageID(const UUID& accountId, std::string_view gmailMessageId) {
    std::string text = accountId.text();
    text += '-';
    text += gmailMessageId;
    UUID::Bytes bytes{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[i % 16] ^= static_cast<std::uint8_t>(text[i]);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

}  // namespace nalvo::model
