#pragma once

#include <cstdint>
#include <functional>
#include <span>

typedef struct _GdkPixbuf GdkPixbuf;

// Decoders of the two formats whose loaders cannot be interrupted within a picture:
// the JPEG loader finishes the pass it is in on closing, the GIF loader decodes its
// frame whole with every piece it is given. These ask `interrupted` between rows and
// give up at once when it says so. Internal to decodeImage.
namespace nalvo::model::detail {

// The JPEG in `bytes` (a file, cut where decodeImage cuts it), decoded at the largest
// of 1/1, 1/2, 1/4 and 1/8 of its size that is still at least `width` x `height`, as
// RGB; its EXIF orientation is kept in the pixbuf's "orientation" option. Null when it
// cannot be read or `interrupted` said so. A new reference.
GdkPixbuf* decodeJPEG(std::span<const std::uint8_t> bytes, int width, int height,
                      const std::function<bool()>& interrupted);

// The EXIF orientation (1 to 8) of the JPEG in `bytes`, read from its header only; 1
// when it has none or cannot be read.
int jpegOrientation(std::span<const std::uint8_t> bytes);

// The first frame of the GIF in `bytes` on a transparent canvas of the picture's size,
// as RGBA. Null when it cannot be read or `interrupted` said so. A new reference.
GdkPixbuf* decodeGIFFirstFrame(std::span<const std::uint8_t> bytes, const std::function<bool()>& interrupted);

}  // namespace nalvo::model::detail
