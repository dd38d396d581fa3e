#include "model/ImageThumbnail.h"

#include "model/PictureDecoders.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

}  // namespace

DecodeReservation::DecodeReservation(std::int64_t pixels, std::stop_token stop)
    : pixels_(pixels), granted_(DecodeBudget::shared().reserve(pixels, std::move(stop))) {}

DecodeReservation::~DecodeReservation() {
    if (granted_) DecodeBudget::shared().release(pixels_);
}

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
    if (header.format == "jpeg") header.orientation = detail::jpegOrientation(bytes);
    return header;
}

std::optional<ImageHeader> readImageHeader(std::string_view bytes) {
    return readImageHeader(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

namespace {

// What the loader is given: byte ranges of the file, each written on its own, then
// a tail that ends the picture where the file was cut short.
struct FeedPlan {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;  // [begin, end)
    std::string_view tail;
    int scans = 0;
    int frames = 0;
};

// Pieces no larger than this: a piece is written in one call, which cannot be stopped,
// and a few kilobytes of deflate data can stand for millions of pixels.
constexpr std::size_t kPieceBytes = 8 * 1024;

void addRange(FeedPlan& plan, std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end; at += kPieceBytes) plan.ranges.emplace_back(at, std::min(end, at + kPieceBytes));
}

// Walks a JPEG's markers as the JPEG library reads them (bytes before a marker are
// skipped; in entropy-coded data 0xFF 0x00 and restart markers are data) and cuts it
// before each scan, and before scan kMaxJPEGScans + 1, where it ends the picture.
FeedPlan jpegPlan(std::span<const std::uint8_t> bytes) {
    FeedPlan plan;
    const std::size_t size = bytes.size();
    std::vector<std::size_t> cuts;
    std::size_t end = size;
    std::size_t at = 2;
    while (at < size) {
        if (bytes[at] != 0xFF) {
            ++at;
            continue;
        }
        while (at < size && bytes[at] == 0xFF) ++at;
        if (at >= size) break;
        const std::size_t markerStart = at - 1;
        const std::uint8_t marker = bytes[at++];
        if (marker == 0xD9) {
            end = at;
            break;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (at + 2 > size) break;
        const std::size_t length = (std::size_t(bytes[at]) << 8) | bytes[at + 1];
        if (length < 2) break;
        at += length;
        if (marker != 0xDA) continue;
        if (static_cast<int>(cuts.size()) == kMaxJPEGScans) {
            end = markerStart;
            plan.tail = std::string_view("\xFF\xD9", 2);
            break;
        }
        cuts.push_back(markerStart);
        while (at < size) {
            if (bytes[at] != 0xFF) {
                ++at;
                continue;
            }
            std::size_t next = at + 1;
            while (next < size && bytes[next] == 0xFF) ++next;
            if (next < size && (bytes[next] == 0x00 || (bytes[next] >= 0xD0 && bytes[next] <= 0xD7))) {
                at = next + 1;
                continue;
            }
            break;
        }
    }
    end = std::min(end, size);
    std::size_t begin = 0;
    for (const std::size_t cut : cuts) {
        if (cut >= end) break;
        addRange(plan, begin, cut);
        begin = cut;
    }
    addRange(plan, begin, end);
    plan.scans = static_cast<int>(std::ranges::count_if(cuts, [&](std::size_t cut) { return cut < end; }));
    return plan;
}

// A GIF up to the end of its first image, then its trailer: only the first frame is
// shown, and every further frame costs a pass over the whole picture.
FeedPlan gifPlan(std::span<const std::uint8_t> bytes) {
    FeedPlan plan;
    const std::size_t size = bytes.size();
    const auto colourTable = [](std::uint8_t packed) -> std::size_t {
        return (packed & 0x80) ? std::size_t(3) << ((packed & 7) + 1) : 0;
    };
    const auto skipSubBlocks = [&](std::size_t at) {
        while (at < size) {
            const std::size_t count = bytes[at++];
            if (count == 0) break;
            at += count;
        }
        return at;
    };
    std::size_t end = size;
    if (size >= 13) {
        std::size_t at = 13 + colourTable(bytes[10]);
        while (at < size) {
            const std::uint8_t block = bytes[at];
            if (block == 0x21) {
                at = skipSubBlocks(at + 2);
            } else if (block == 0x2C) {
                if (at + 10 > size) break;
                at += 10 + colourTable(bytes[at + 9]) + 1;  // descriptor, colours, LZW code size
                at = skipSubBlocks(at);
                plan.frames = 1;
                if (at < size) {
                    end = at;
                    plan.tail = ";";
                }
                break;
            } else {
                break;  // the trailer, or bytes the loader refuses anyway
            }
        }
    }
    plan.ranges.emplace_back(0, end);
    return plan;
}

FeedPlan feedPlan(std::span<const std::uint8_t> bytes, const std::string& format) {
    if (format == "jpeg") return jpegPlan(bytes);
    if (format == "gif") return gifPlan(bytes);
    FeedPlan plan;
    addRange(plan, 0, bytes.size());
    return plan;
}

}  // namespace

ImageDecode decodeImage(std::span<const std::uint8_t> bytes, int maxPixelSize, std::stop_token stop,
                        std::chrono::steady_clock::duration timeLimit) {
    ImageDecode result;
    if (bytes.empty() || maxPixelSize <= 0) return result;
    const auto header = readImageHeader(bytes);
    if (!header || header->isVector() || header->isTooLarge()) return result;
    // The whole picture, as most loaders hold it before they scale it.
    const DecodeReservation reservation(static_cast<std::int64_t>(header->width) * header->height, stop);
    if (!reservation) {
        result.end = DecodeEnd::stopped;
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    const FeedPlan plan = feedPlan(bytes, header->format);
    result.scans = plan.scans;
    result.frames = plan.frames;
    const auto interrupted = [&] {
        if (stop.stop_requested()) {
            result.end = DecodeEnd::stopped;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.end = DecodeEnd::outOfTime;
            return true;
        }
        return false;
    };
    if (interrupted()) return result;
    GdkPixbuf* decoded = nullptr;
    if (header->format == "jpeg" || header->format == "gif") {
        // Decoded here, row by row, so that a stop is kept within a row.
        const std::function<bool()> between = interrupted;
        if (header->format == "gif") {
            decoded = detail::decodeGIFFirstFrame(bytes, between);
        } else {
            std::vector<std::uint8_t> cut;
            std::span<const std::uint8_t> read = bytes.first(plan.ranges.empty() ? 0 : plan.ranges.back().second);
            if (!plan.tail.empty()) {
                cut.assign(read.begin(), read.end());
                cut.insert(cut.end(), plan.tail.begin(), plan.tail.end());
                read = cut;
            }
            const auto [width, height] = fittedSize(header->width, header->height, maxPixelSize);
            decoded = detail::decodeJPEG(read, width, height, between);
        }
        if (!decoded) return result;
    }
    // Other formats go to the image loaders, which check again what they are about to decode.
    LoaderPtr loader(decoded ? nullptr : gdk_pixbuf_loader_new());
    SizeSeen size;
    size.maxPixelSize = maxPixelSize;
    if (loader) {
        g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &size);
        const auto write = [&](const std::uint8_t* data, std::size_t count) {
            GError* error = nullptr;
            const bool written = gdk_pixbuf_loader_write(loader.get(), data, count, &error);
            g_clear_error(&error);
            return written;
        };
        for (const auto& [begin, end] : plan.ranges) {
            if (interrupted()) return result;
            if (!write(bytes.data() + begin, end - begin)) return result;
        }
        if (!plan.tail.empty() && !write(reinterpret_cast<const std::uint8_t*>(plan.tail.data()), plan.tail.size()))
            return result;
        // Some loaders (TIFF) decode only on closing.
        if (interrupted()) return result;
        GError* error = nullptr;
        const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
        g_clear_error(&error);
        if (static_cast<std::int64_t>(size.width) * size.height > kMaxImagePixels) return result;
        GdkPixbuf* loaded = closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
        if (!loaded) return result;
        decoded = GDK_PIXBUF(g_object_ref(loaded));
    }
    const ImageThumbnail whole(decoded);
    ImageThumbnail upright(gdk_pixbuf_apply_embedded_orientation(decoded));
    if (!upright.pixbuf()) return result;
    const int width = upright.width();
    const int height = upright.height();
    const auto [newWidth, newHeight] = fittedSize(width, height, maxPixelSize);
    if (newWidth == width && newHeight == height) {
        result.image = std::move(upright);
    } else {
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(upright.pixbuf(), newWidth, newHeight, GDK_INTERP_BILINEAR);
        if (!scaled) return result;
        result.image = ImageThumbnail(scaled);
    }
    result.end = DecodeEnd::decoded;
    return result;
}

std::optional<ImageThumbnail> makeImageThumbnail(std::span<const std::uint8_t> bytes, int maxPixelSize,
                                                 std::stop_token stop) {
    return decodeImage(bytes, maxPixelSize, std::move(stop)).image;
}

}  // namespace nalvo::model
