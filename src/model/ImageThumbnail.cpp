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

}  // namespace

std::optional<ImageThumbnail> makeImageThumbnail(std::span<const std::uint8_t> bytes, int maxPixelSize) {
    if (bytes.empty() || maxPixelSize <= 0) {
        return std::nullopt;
    }
    std::unique_ptr<GdkPixbufLoader, LoaderDeleter> loader(gdk_pixbuf_loader_new());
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
