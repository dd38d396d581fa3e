#pragma once

#include "model/ImageThumbnail.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Decoded pictures for sender pictures, site icons and account pictures, over
// gdk-pixbuf. Any thread: nothing here is shared.
namespace nalvo::people {

// Pictures above this many pixels are never decoded: their dimensions are read
// from the header first.
inline constexpr std::int64_t kMaxDecodedPixels = model::kMaxImagePixels;

// Straight (not premultiplied) 8-bit RGBA, rows top to bottom, 4 * width bytes each.
struct RGBAImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    RGBAImage() = default;
    RGBAImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, 0) {}

    bool empty() const { return width <= 0 || height <= 0; }
    std::uint8_t* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    const std::uint8_t* at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
    void fill(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    void fillRect(int x, int y, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
};

// Width and height from the picture's header; none when the bytes are no picture
// of a known format.
std::optional<std::pair<int, int>> imageDimensions(std::string_view bytes);

// None when the bytes are no picture, a drawing (SVG, known by its first bytes), or
// hold more than kMaxDecodedPixels.
std::optional<RGBAImage> decodeImage(std::string_view bytes);

// PNG bytes; none when encoding fails.
std::optional<std::string> encodePNG(const RGBAImage& image);

// The whole image stretched to width by height, high interpolation.
RGBAImage scaledImage(const RGBAImage& image, int width, int height);

// The part of the image inside the rectangle (clipped to the image).
RGBAImage croppedImage(const RGBAImage& image, int x, int y, int width, int height);

// Draws `image` stretched over the square (x, y, side) of `target`, source over;
// fractional positions and sizes are honoured.
void drawImage(RGBAImage& target, const RGBAImage& image, double x, double y, double side);

}  // namespace nalvo::people
