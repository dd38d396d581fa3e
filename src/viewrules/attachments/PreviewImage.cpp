#include "viewrules/attachments/PreviewImage.h"

#include <cstdint>
#include <span>

namespace nalvo::attachments {

std::optional<model::ImageThumbnail> decodePreviewImage(std::string_view bytes, int maxPixelSize) {
    const auto header = model::readImageHeader(bytes);
    if (!header || header->isVector() || header->isTooLarge()) return std::nullopt;
    return model::makeImageThumbnail(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        maxPixelSize);
}

}  // namespace nalvo::attachments
