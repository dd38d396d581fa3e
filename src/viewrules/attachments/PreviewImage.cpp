#include "viewrules/attachments/PreviewImage.h"

#include <cstdint>
#include <span>
#include <utility>

namespace nalvo::attachments {

std::optional<model::ImageThumbnail> decodePreviewImage(std::string_view bytes, int maxPixelSize,
                                                        std::stop_token stop) {
    // Drawings and pictures too large are refused from their header there.
    return model::makeImageThumbnail(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        maxPixelSize, std::move(stop));
}

}  // namespace nalvo::attachments
