// Fuzzes the decoders of pictures from mail that are read here row by row, so that a
// stop is kept: JPEG (scan limit, EXIF orientation, ink) and GIF (colour tables,
// frame placement, interlacing, LZW codes), and the image loaders behind the rest.
#include "FuzzChecks.h"
#include "model/ImageThumbnail.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using nalvo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto header = nalvo::model::readImageHeader(bytes);
    // Large pictures decode correctly but slowly: a few megapixels find the same faults.
    if (!header || static_cast<std::int64_t>(header->width) * header->height > 4'000'000) return 0;
    check(header->orientation >= 1 && header->orientation <= 8, "an orientation out of range");
    const auto decoded = nalvo::model::decodeImage(bytes, 128);
    if (decoded.image) {
        check(decoded.end == nalvo::model::DecodeEnd::decoded, "a picture from a decode that did not end so");
        check(std::max(decoded.image->width(), decoded.image->height()) <= 128, "a picture over the size asked for");
        check(decoded.image->width() > 0 && decoded.image->height() > 0, "an empty picture");
    }
    return 0;
}
