#pragma once

#include <chrono>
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
    int orientation = 1;  // EXIF, 1 to 8: from 5 on the picture is shown turned a quarter

    bool isVector() const { return format == "svg"; }
    // The size the picture is shown at, its orientation applied.
    int uprightWidth() const { return orientation >= 5 ? height : width; }
    int uprightHeight() const { return orientation >= 5 ? width : height; }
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

// A share of the decode budget, held while the object lives. Waits for it, or gives
// up when `stop` is requested first (then it holds nothing and is false).
class DecodeReservation {
public:
    DecodeReservation(std::int64_t pixels, std::stop_token stop);
    ~DecodeReservation();
    DecodeReservation(const DecodeReservation&) = delete;
    DecodeReservation& operator=(const DecodeReservation&) = delete;
    explicit operator bool() const { return granted_; }

private:
    std::int64_t pixels_;
    bool granted_;
};

// A decode ends within this long once it holds its share of the budget, whatever the
// bytes ask: the loader is fed in pieces and the clock is read between them.
inline constexpr std::chrono::seconds kDecodeTimeLimit{10};
// A progressive JPEG is read up to this many scans and ends there, as if its data
// ended (encoders write about ten; each scan costs a pass over the whole picture).
inline constexpr int kMaxJPEGScans = 32;

enum class DecodeEnd {
    decoded,
    refused,    // no picture, a drawing, too large, or the loader failed
    stopped,    // `stop` was requested
    outOfTime,  // the time limit passed
};

struct ImageDecode {
    std::optional<ImageThumbnail> image;
    DecodeEnd end = DecodeEnd::refused;
    int scans = 0;   // JPEG scans given to the loader
    int frames = 0;  // GIF frames given to the loader: only the first is shown
};

// A copy of the first image in `bytes`, turned upright by its orientation tag and
// scaled down so its longer side is at most `maxPixelSize` (never scaled up), scaled
// while decoding where the format allows. Refused when the bytes are no image the
// image loaders can decode, for drawings (SVG: they may name other files) and for
// pictures above kMaxImagePixels, which are refused from their header. A JPEG is read
// up to kMaxJPEGScans scans and a GIF up to its first frame, both decoded here row by
// row; other formats go to the image loaders in pieces. Between rows or pieces, and
// while it waits for its share of the budget, the decode ends on `stop`; between them
// too once `timeLimit` has passed since it got its share. Any thread.
ImageDecode decodeImage(std::span<const std::uint8_t> bytes, int maxPixelSize, std::stop_token stop = {},
                        std::chrono::steady_clock::duration timeLimit = kDecodeTimeLimit);

// decodeImage's picture, when it was decoded.
std::optional<ImageThumbnail> makeImageThumbnail(std::span<const std::uint8_t> bytes, int maxPixelSize,
                                                 std::stop_token stop = {});

}  // namespace nalvo::model
