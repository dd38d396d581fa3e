#pragma once

#include "model/ImageThumbnail.h"

#include <optional>
#include <stop_token>
#include <string_view>

namespace nalvo::attachments {

// Attachment pictures are decoded at most this long on their longer side.
inline constexpr int kPreviewImageMaxPixels = 1600;

// A picture of mail bytes for showing, upright and scaled down to `maxPixelSize`.
// None for bytes that are no picture, for SVG (whatever the declared type: it may
// name remote or local files) and for pictures above 50 megapixels, whose size is
// read from the header before anything is decoded; none too when `stop` is requested
// while the decode waits for the decoding budget. Any thread.
std::optional<model::ImageThumbnail> decodePreviewImage(std::string_view bytes,
                                                        int maxPixelSize = kPreviewImageMaxPixels,
                                                        std::stop_token stop = {});

}  // namespace nalvo::attachments
