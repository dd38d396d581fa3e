#include "model/ImageThumbnail.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace nalvo::model {

ImageThumbnail::ImageThumbnail(GdkPixbuf* pixbuf) : pixbuf_(pixbuf) {}

ImageThumbnail::~ImageThumbnail() {
    if (pixbuf_) {
        g_object_unref(pixbuf_);
    }
}

ImageThumbnail::ImageThumbnail(const ImageThumbnail& other)
    : pixbuf_(other.pixbuf_ ? GDK_PIXBUF(g_object_ref(other.pixbuf_)) : nullptr) {}

ImageThumbnail& ImageThumbnail::operator=(const ImageThumbnail& other) {
    if (this != &other) {
        ImageThumbnail copy(other);
        std::swap(pixbuf_, copy.pixbuf_);
    }
    return *this;
}

ImageThumbnail::ImageThumbnail(ImageThumbnail&& other) noexcept
    : pixbuf_(std::exchange(other.pixbuf_, nullptr)) {}

ImageThumbnail& ImageThumbnail::operator=(ImageThumbnail&& other) noexcept {
    std::swap(pixbuf_, other.pixbuf_);
    return *this;
}

int ImageThumbnail::width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_) : 0; }
int ImageThumbnail::height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_) : 0; }

namespace {

struct LoaderDeleter {
    void operator()(GdkPixbufLoader* loader) const {
        // Closing an unfinished loader reports an error we do not need.
        gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
    }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, LoaderDeleter>;

struct SizeSeen {
    int width = 0;
    int height = 0;
    bool seen = false;
    bool headerOnly = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer user) {
    auto* size = static_cast<SizeSeen*>(user);
    size->width = width;
    size->height = height;
    size->seen = true;
    // A zero size makes the loaders give up before they allocate the picture (a
    // size of 1 x 1 would not: the loader decodes in full and scales afterwards).
    if (size->headerOnly || static_cast<std::int64_t>(width) * height > kMaxImagePixels)
        gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// Written in pieces this large, so that reading stops soon after the header.
constexpr std::size_t kHeaderChunk = 16 * 1024;

}  // namespace

std::optional<ImageHeader> readImageHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    SizeSeen size;
    size.headerOnly = true;
    ImageHeader header;
    LoaderPtr loader(gdk_pixbuf_loader_new());
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &size);
    for (std::size_t at = 0; at < bytes.size() && !size.seen;) {
        const std::size_t count = std::min(kHeaderChunk, bytes.size() - at);
        if (!gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, count, nullptr)) break;
        at += count;
    }
    // Formats that keep everything until the end (SVG) tell their size on closing;
    // the zero size set then keeps them from drawing the picture.
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader.get())) {
        gchar* name = gdk_pixbuf_format_get_name(format);
        header.format = name ? name : "";
        g_free(name);
    }
    if (!size.seen || size.width <= 0 || size.height <= 0 || header.format.empty()) return std::nullopt;
    header.width = size.width;
    header.height = size.height;
    return header;
}

std::optional<ImageHeader> readImageHeader(std::string_view bytes) {
    return readImageHeader(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<ImageThumbnail> makeImageThumbnail(std::span<const std::uint8_t> bytes, int maxPixelSize) {
    if (bytes.empty() || maxPixelSize <= 0) {
        return std::nullopt;
    }
    const auto header = readImageHeader(bytes);
    if (!header || header->isTooLarge()) {
        return std::nullopt;
    }
    LoaderPtr loader(gdk_pixbuf_loader_new());
    // The header was read by a loader of its own; this one checks again what it is about to decode.
    SizeSeen size;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &size);
    GError* error = nullptr;
    // The loader decodes the full image (never an embedded preview); for an animation
    // get_pixbuf gives its first frame.
    bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
    bool closed = written && gdk_pixbuf_loader_close(loader.get(), &error);
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
    if (static_cast<std::int64_t>(size.width) * size.height > kMaxImagePixels) {
        return std::nullopt;
    }
    GdkPixbuf* decoded = closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!decoded) {
        return std::nullopt;
    }
    ImageThumbnail upright(gdk_pixbuf_apply_embedded_orientation(decoded));
    if (!upright.pixbuf()) {
        return std::nullopt;
    }
    const int width = upright.width();
    const int height = upright.height();
    const int longer = std::max(width, height);
    if (longer <= maxPixelSize) {
        return upright;
    }
    const double scale = static_cast<double>(maxPixelSize) / longer;
    const int newWidth = std::clamp(static_cast<int>(std::lround(width * scale)), 1, maxPixelSize);
    const int newHeight = std::clamp(static_cast<int>(std::lround(height * scale)), 1, maxPixelSize);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(upright.pixbuf(), newWidth, newHeight, GDK_INTERP_BILINEAR);
    if (!scaled) {
        return std::nullopt;
    }
    return ImageThumbnail(scaled);
}

}  // namespace nalvo::model
