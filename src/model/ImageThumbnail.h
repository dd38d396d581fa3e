#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

typedef struct _GdkPixbuf GdkPixbuf;

namespace nalvo::model {

// An owned reference to a decoded image.
class ImageThumbnail {
public:
    // Takes over one reference to `pixbuf` (must not be null).
    explicit ImageThumbnail(GdkPixbuf* pixbuf);
    ~ImageThumbnail();
    ImageThumbnail(const ImageThumbnail& other);
    ImageThumbnail& operator=(const ImageThumbnail& other);
    ImageThumbnail(ImageThumbnail&& other) noexcept;
    ImageThumbnail& operator=(ImageThumbnail&& other) noexcept;

    int width() const;
    int height() const;
    // Borrowed; valid while this object lives.
    GdkPixbuf* pixbuf() const { return pixbuf_; }

private:
    GdkPixbuf* pixbuf_;
};

// A copy of the first image in `bytes`, turned upright by its orientation tag and
// scaled down so its longer side is at most `maxPixelSize` (never scaled up). None
// when the bytes are no image the image loaders can decode.
std::optional<ImageThumbnail> makeImageThumbnail(std::span<const std::uint8_t> bytes, int maxPixelSize);

}  // namespace nalvo::model
