#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

typedef struct _GdkPixbuf GdkPixbuf;

namespace nalvo::model {

// Pictures above this many pixels are never decoded: their size is read from the
// header first.
inline constexpr std::int64_t kMaxImagePixels = 50'000'000;

// What a picture's header says, before anything is decoded.
struct ImageHeader {
    std::string format;  // the image loader's name: "png", "jpeg", "svg", ...
    int width = 0;
    int height = 0;

    bool isVector() const { return format == "svg"; }
    bool isTooLarge() const { return static_cast<std::int64_t>(width) * height > kMaxImagePixels; }
};

// The format and size of the picture in `bytes`, reading no further than its
// header: the loader is stopped once it knows the size, so a picture of any size
// costs no more than its header. None for bytes that are no picture. Any thread.
std::optional<ImageHeader> readImageHeader(std::span<const std::uint8_t> bytes);
std::optional<ImageHeader> readImageHeader(std::string_view bytes);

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
// when the bytes are no image the image loaders can decode, and for pictures above
// kMaxImagePixels, which are refused from their header. Any thread.
std::optional<ImageThumbnail> makeImageThumbnail(std::span<const std::uint8_t> bytes, int maxPixelSize);

}  // namespace nalvo::model
