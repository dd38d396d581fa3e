#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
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
// costs no more than its header. A drawing (SVG) is known by its first bytes and
// read no further: its size, which only the whole document tells, is then 0 x 0.
// None for bytes that are no picture. Any thread.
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

// Decoding holds a whole picture in memory (most formats are decoded at full size and
// scaled afterwards), so every decode first reserves its picture's pixels from one
// budget for the process and waits while the decodes running hold it. A picture of
// kMaxImagePixels fills it alone.
inline constexpr std::int64_t kDecodeBudgetPixels = kMaxImagePixels;
struct DecodeBudgetUse {
    std::int64_t reservedPixels = 0;  // by the decodes running now
    std::int64_t peakPixels = 0;      // the most reserved at once since the last reset
    int decoding = 0;
    int waiting = 0;
    std::int64_t decodes = 0;  // started since the program started
};
DecodeBudgetUse decodeBudgetUse();
void resetDecodeBudgetPeak();

// A copy of the first image in `bytes`, turned upright by its orientation tag and
// scaled down so its longer side is at most `maxPixelSize` (never scaled up), scaled
// while decoding where the format allows. None when the bytes are no image the image
// loaders can decode, for drawings (SVG: they may name other files), for pictures
// above kMaxImagePixels, which are refused from their header, and when `stop` is
// requested while the decode waits for its share of the budget. Any thread.
std::optional<ImageThumbnail> makeImageThumbnail(std::span<const std::uint8_t> bytes, int maxPixelSize,
                                                 std::stop_token stop = {});

}  // namespace nalvo::model
