#include "viewrules/attachments/PreviewImage.h"

#include "people/RGBAImage.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>
#include <string>

namespace nalvo::attachments {

namespace {

// The format the loader sees in the first bytes, without decoding the picture;
// a too large picture is stopped once its header has been read.
struct Sniff {
    std::string format;
    bool tooLarge = false;
};

Sniff sniff(std::string_view bytes) {
    Sniff result;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* self, int width, int height, Sniff* out) {
                         if (static_cast<std::int64_t>(width) * height > people::kMaxDecodedPixels) {
                             out->tooLarge = true;
                             // The smallest size keeps the loader from allocating the full picture.
                             gdk_pixbuf_loader_set_size(self, 1, 1);
                         }
                     }),
                     &result);
    // The header is in the first kilobytes; the loader picks its format from them.
    const std::size_t head = std::min<std::size_t>(bytes.size(), 64 * 1024);
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), head, nullptr);
    // The loader picks its format once it has 1 KiB or is closed; closing a cut
    // picture reports an error we do not need.
    gdk_pixbuf_loader_close(loader, nullptr);
    if (GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader)) {
        gchar* name = gdk_pixbuf_format_get_name(format);
        result.format = name ? name : "";
        g_free(name);
    }
    g_object_unref(loader);
    return result;
}

}  // namespace

std::optional<model::ImageThumbnail> decodePreviewImage(std::string_view bytes, int maxPixelSize) {
    if (bytes.empty()) return std::nullopt;
    const Sniff found = sniff(bytes);
    if (found.tooLarge || found.format.empty() || found.format == "svg") return std::nullopt;
    if (const auto size = people::imageDimensions(bytes);
        size && static_cast<std::int64_t>(size->first) * size->second > people::kMaxDecodedPixels)
        return std::nullopt;
    return model::makeImageThumbnail(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        maxPixelSize);
}

}  // namespace nalvo::attachments
