/*
 * Moves pictures between RGBAImage and gdk-pixbuf, which does the scaling, compositing and PNG
 * encoding. Results that come back as a pixbuf are copied into a new RGBAImage by fromPixbuf; in
 * the other direction wrap lends the image's own buffer, so drawing into a wrapped target changes
 * the target itself. Filling and cropping work on the bytes directly.
 */
#include "people/RGBAImage.h"

#include "model/ImageThumbnail.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

namespace nalvo::people {

namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, Unref>;

RGBAImage fromPixbuf(GdkPixbuf* pixbuf) {
    // Gives a new four-channel pixbuf even when the source has no alpha. FALSE means that no
    // colour is turned transparent.
    PixbufPtr rgba(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8) return {};
    RGBAImage image(gdk_pixbuf_get_width(rgba.get()), gdk_pixbuf_get_height(rgba.get()));
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guchar* data = gdk_pixbuf_read_pixels(rgba.get());
    // Copied row by row because a pixbuf row may be padded beyond width * 4 bytes, while RGBAImage
    // rows are packed.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.at(0, y), data + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(image.width) * 4);
    return image;
}

// A pixbuf over the image's own pixels (no copy); the image must outlive it.
PixbufPtr wrap(const RGBAImage& image) {
    // The null destroy function leaves the buffer with the vector. The vector must not be resized
    // while the pixbuf is in use.
    return PixbufPtr(gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                              image.height, image.width * 4, nullptr, nullptr));
}

}  // namespace

void RGBAImage::fill(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    fillRect(0, 0, width, height, r, g, b, a);
}

void RGBAImage::fillRect(int x, int y, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // The loop bounds clip the rectangle: x = -2 with w = 5 fills columns 0 to 2. Pixels are
    // replaced, not blended.
    for (int row = std::max(0, y); row < std::min(height, y + h); ++row)
        for (int column = std::max(0, x); column < std::min(width, x + w); ++column) {
            std::uint8_t* p = at(column, row);
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
}

std::optional<std::pair<int, int>> imageDimensions(std::string_view bytes) {
    const auto header = model::readImageHeader(bytes);
    if (!header) return std::nullopt;
    return std::pair{header->width, header->height};
}

std::optional<RGBAImage> decodeImage(std::string_view bytes) {
    const auto decoded = model::makeImageThumbnail(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        std::numeric_limits<int>::max());
    if (!decoded) return std::nullopt;
    // Copies the pixels, so the result does not depend on the decoder's pixbuf.
    RGBAImage image = fromPixbuf(decoded->pixbuf());
    if (image.empty()) return std::nullopt;
    return image;
}

std::optional<std::string> encodePNG(const RGBAImage& image) {
    if (image.empty()) return std::nullopt;
    const PixbufPtr pixbuf = wrap(image);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // The final nullptr ends the list of save options. On success the buffer belongs to this
    // function and must go to g_free.
    if (!pixbuf || !gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &error, nullptr)) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string bytes(buffer, size);
    g_free(buffer);
    return bytes;
}

RGBAImage scaledImage(const RGBAImage& image, int width, int height) {
    if (image.empty() || width <= 0 || height <= 0) return {};
    const PixbufPtr source = wrap(image);
    // Width and height scale separately: 64 by 32 made 128 by 128 grows twofold across and
    // fourfold down.
    const PixbufPtr scaled(gdk_pixbuf_scale_simple(source.get(), width, height, GDK_INTERP_HYPER));
    return scaled ? fromPixbuf(scaled.get()) : RGBAImage{};
}

RGBAImage croppedImage(const RGBAImage& image, int x, int y, int width, int height) {
    // Clamps the corners rather than the size: x = -10 with width 50 gives columns 0 to 39. A
    // rectangle wholly outside gives an empty image. Width and height must not be negative.
    const int left = std::clamp(x, 0, image.width), top = std::clamp(y, 0, image.height);
    const int right = std::clamp(x + width, 0, image.width), bottom = std::clamp(y + height, 0, image.height);
    RGBAImage out(right - left, bottom - top);
    for (int row = 0; row < out.height; ++row)
        std::memcpy(out.at(0, row), image.at(left, top + row), static_cast<std::size_t>(out.width) * 4);
    return out;
}

void drawImage(RGBAImage& target, const RGBAImage& image, double x, double y, double side) {
    if (image.empty() || target.empty() || side <= 0) return;
    // The whole-pixel rectangle encloses the fractional square: x = 9.6 and side 108.8 give
    // columns 9 to 118. It is also clipped, as gdk_pixbuf_composite needs a rectangle inside the
    // destination.
    const int left = std::max(0, static_cast<int>(std::floor(x)));
    const int top = std::max(0, static_cast<int>(std::floor(y)));
    const int right = std::min(target.width, static_cast<int>(std::ceil(x + side)));
    const int bottom = std::min(target.height, static_cast<int>(std::ceil(y + side)));
    if (right <= left || bottom <= top) return;
    const PixbufPtr source = wrap(image);
    const PixbufPtr destination = wrap(target);
    // The unrounded x and y go in as offsets, so rounding the rectangle does not shift the
    // picture. Separate factors stretch a non-square image to the square.
    gdk_pixbuf_composite(source.get(), destination.get(), left, top, right - left, bottom - top, x, y,
                         side / image.width, side / image.height, GDK_INTERP_HYPER, 255);
}

}  // namespace nalvo::people
