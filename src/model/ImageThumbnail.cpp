#include "model/ImageThumbnail.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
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
    int maxPixelSize = 0;  // 0: full size
};

// The size with the longer side at most `maxPixelSize`, the proportions kept.
std::pair<int, int> fittedSize(int width, int height, int maxPixelSize) {
    const int longer = std::max(width, height);
    if (maxPixelSize <= 0 || longer <= maxPixelSize) return {width, height};
    const double scale = static_cast<double>(maxPixelSize) / longer;
    return {std::clamp(static_cast<int>(std::lround(width * scale)), 1, maxPixelSize),
            std::clamp(static_cast<int>(std::lround(height * scale)), 1, maxPixelSize)};
}

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer user) {
    auto* size = static_cast<SizeSeen*>(user);
    size->width = width;
    size->height = height;
    size->seen = true;
    // A zero size makes the loaders give up before they allocate the picture (a
    // size of 1 x 1 would not: the loader decodes in full and scales afterwards).
    if (size->headerOnly || static_cast<std::int64_t>(width) * height > kMaxImagePixels) {
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    // JPEG then decodes at a fraction of its size; the others are scaled once decoded.
    const auto [fittedWidth, fittedHeight] = fittedSize(width, height, size->maxPixelSize);
    if (fittedWidth != width || fittedHeight != height) gdk_pixbuf_loader_set_size(loader, fittedWidth, fittedHeight);
}

// Written in pieces this large, so that reading stops soon after the header.
constexpr std::size_t kHeaderChunk = 16 * 1024;

std::string formatName(GdkPixbufLoader* loader) {
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    if (!format) return {};
    gchar* name = gdk_pixbuf_format_get_name(format);
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

class DecodeBudget {
public:
    static DecodeBudget& shared() {
        static DecodeBudget budget;
        return budget;
    }

    // False when `stop` is requested first.
    bool reserve(std::int64_t pixels, std::stop_token stop) {
        pixels = std::clamp<std::int64_t>(pixels, 0, kDecodeBudgetPixels);
        std::unique_lock lock(mutex_);
        ++use_.waiting;
        const bool granted = freed_.wait(lock, stop, [&] { return use_.reservedPixels + pixels <= kDecodeBudgetPixels; });
        --use_.waiting;
        if (!granted) return false;
        use_.reservedPixels += pixels;
        ++use_.decoding;
        ++use_.decodes;
        use_.peakPixels = std::max(use_.peakPixels, use_.reservedPixels);
        return true;
    }

    void release(std::int64_t pixels) {
        pixels = std::clamp<std::int64_t>(pixels, 0, kDecodeBudgetPixels);
        {
            std::lock_guard lock(mutex_);
            use_.reservedPixels -= pixels;
            --use_.decoding;
        }
        freed_.notify_all();
    }

    DecodeBudgetUse use() {
        std::lock_guard lock(mutex_);
        return use_;
    }

    void resetPeak() {
        std::lock_guard lock(mutex_);
        use_.peakPixels = use_.reservedPixels;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any freed_;
    DecodeBudgetUse use_;
};

class DecodeReservation {
public:
    DecodeReservation(std::int64_t pixels, std::stop_token stop)
        : pixels_(pixels), granted_(DecodeBudget::shared().reserve(pixels, std::move(stop))) {}
    ~DecodeReservation() {
        if (granted_) DecodeBudget::shared().release(pixels_);
    }
    DecodeReservation(const DecodeReservation&) = delete;
    DecodeReservation& operator=(const DecodeReservation&) = delete;
    explicit operator bool() const { return granted_; }

private:
    std::int64_t pixels_;
    bool granted_;
};

}  // namespace

DecodeBudgetUse decodeBudgetUse() { return DecodeBudget::shared().use(); }
void resetDecodeBudgetPeak() { DecodeBudget::shared().resetPeak(); }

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
        // The SVG loader keeps everything and parses the whole document on closing
        // before it tells the size: a drawing is known by its first bytes instead.
        if (header.format = formatName(loader.get()); header.format == "svg") return header;
    }
    // Small files are sniffed on closing, where SVG tells its size; the zero size
    // set then keeps it from drawing the picture.
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    header.format = formatName(loader.get());
    if (header.isVector()) {
        header.width = std::max(0, size.width);
        header.height = std::max(0, size.height);
        return header;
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

std::optional<ImageThumbnail> makeImageThumbnail(std::span<const std::uint8_t> bytes, int maxPixelSize,
                                                 std::stop_token stop) {
    if (bytes.empty() || maxPixelSize <= 0) {
        return std::nullopt;
    }
    const auto header = readImageHeader(bytes);
    if (!header || header->isVector() || header->isTooLarge()) {
        return std::nullopt;
    }
    // The whole picture, as most loaders hold it before they scale it.
    const DecodeReservation reservation(static_cast<std::int64_t>(header->width) * header->height, std::move(stop));
    if (!reservation) {
        return std::nullopt;
    }
    LoaderPtr loader(gdk_pixbuf_loader_new());
    // The header was read by a loader of its own; this one checks again what it is about to decode.
    SizeSeen size;
    size.maxPixelSize = maxPixelSize;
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
    const auto [newWidth, newHeight] = fittedSize(width, height, maxPixelSize);
    if (newWidth == width && newHeight == height) {
        return upright;
    }
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(upright.pixbuf(), newWidth, newHeight, GDK_INTERP_BILINEAR);
    if (!scaled) {
        return std::nullopt;
    }
    return ImageThumbnail(scaled);
}

}  // namespace nalvo::model
