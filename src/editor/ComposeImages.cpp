/*
 * Turns picked files and pasted images into compose items holding bytes, a file name, a MIME type
 * and, except for PDF, a decoded picture, and shrinks such items on request. Image bytes are
 * decoded by decodeUpright and written by encode, both of which work on raw GdkPixbuf pointers
 * whose references must be tracked by hand. Failures give an empty optional, but itemFromFile
 * explains them in a refusal text and resize falls back to the item it was given.
 */
#include "editor/ComposeImages.h"

#include "base/ASCIIText.h"
#include "base/FileBytes.h"
#include "model/ImageThumbnail.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace nalvo::editor::ComposeImages {

namespace {

// The decoded image with its orientation applied; null when it cannot be read, is
// a drawing (SVG may name other files) or is too large, as its header tells.
GdkPixbuf* decodeUpright(std::span<const std::uint8_t> bytes, std::stop_token stop = {}) {
    // The header is checked before any pixels are decoded, so an oversized picture is turned away
    // without allocating its full bitmap.
    const auto header = model::readImageHeader(bytes);
    if (!header || header->isVector() || header->isTooLarge()) return nullptr;
    auto decoded = model::makeImageThumbnail(bytes, std::numeric_limits<int>::max(), std::move(stop));
    // The extra reference keeps the pixbuf alive after `decoded` is destroyed here; the caller
    // owns it.
    return decoded ? GDK_PIXBUF(g_object_ref(decoded->pixbuf())) : nullptr;
}

// Borrows the pixbuf and leaves the caller's reference alone. The quality applies to JPEG only.
std::optional<std::vector<std::uint8_t>> encode(GdkPixbuf* pixbuf, bool png, int jpegQuality) {
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    bool saved = false;
    if (png) {
        saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
    } else {
        // JPEG has no alpha: flatten onto white first.
        GdkPixbuf* opaque = pixbuf;
        if (gdk_pixbuf_get_has_alpha(pixbuf)) {
            const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
            // Both checkerboard colours are white, which makes the backdrop uniform, and the size
            // stays the same.
            opaque = gdk_pixbuf_composite_color_simple(pixbuf, w, h, GDK_INTERP_NEAREST, 255, 8, 0xffffff, 0xffffff);
        }
        const std::string quality = std::to_string(jpegQuality);
        saved = opaque && gdk_pixbuf_save_to_buffer(opaque, &buffer, &size, "jpeg", &error, "quality", quality.c_str(),
                                                    nullptr);
        // Only the flattened copy belongs to this function; without alpha, `opaque` is the
        // caller's own pixbuf.
        if (opaque && opaque != pixbuf) g_object_unref(opaque);
    }
    g_clear_error(&error);
    if (!saved) return std::nullopt;
    std::vector<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    return out;
}

}  // namespace

// The limit for the longer side in pixels; none means the image keeps its size.
std::optional<int> pixelBound(Size size) {
    switch (size) {
        case Size::small: return 640;
        case Size::medium: return 1280;
        case Size::large: return 2048;
        case Size::actualSize: return std::nullopt;
    }
    return std::nullopt;
}

std::string buttonTitle(Size size) {
    switch (size) {
        case Size::small: return "Small";
        case Size::medium: return "Medium";
        case Size::large: return "Large";
        case Size::actualSize: return "Actual Size";
    }
    return {};
}

bool asksToShrink(std::int64_t totalBytes) { return totalBytes > shrinkQuestionThreshold; }

std::string shrinkQuestionDetail(std::int64_t totalBytes) {
    // Clamped because a negative total would become a huge number when cast to unsigned.
    gchar* size = g_format_size(guint64(std::max<std::int64_t>(totalBytes, 0)));
    std::string text = std::string("The images add up to ") + size + ". Smaller images send faster and fit more mailboxes.";
    g_free(size);
    return text;
}

std::optional<std::vector<std::uint8_t>> reencode(std::span<const std::uint8_t> bytes, bool png) {
    GdkPixbuf* image = decodeUpright(bytes);
    if (!image) return std::nullopt;
    auto out = encode(image, png, 90);
    g_object_unref(image);
    return out;
}

namespace {

// Callers pass in the reference they own and do not unref it afterwards, unlike in reencode.
std::shared_ptr<const model::ImageThumbnail> shared(GdkPixbuf* pixbuf) {
    return std::make_shared<const model::ImageThumbnail>(pixbuf);
}

}  // namespace

// Expects the extension without its dot, in any ASCII case: "JPG" matches, ".jpg" does not. It
// judges the name alone, so "svg" passes here although decodeUpright rejects vector images.
bool isImageExtension(std::string_view extension) {
    static const std::string_view known[] = {"png", "jpg", "jpeg", "jpe", "gif", "heic", "heif", "tif", "tiff",
                                             "bmp", "webp", "avif", "ico", "svg", "tga", "jxl"};
    const std::string lower = asciiLower(extension);
    return std::ranges::find(known, lower) != std::end(known);
}

// The extension, not the content, picks the output format. PDF bytes pass through undecoded; a GIF
// must decode but keeps its original bytes, since re-encoding would lose any animation; PNG stays
// PNG; everything else, including a missing extension, becomes JPEG, so "heic" yields ".jpeg".
std::optional<Item> makeItem(std::span<const std::uint8_t> bytes, const std::string& baseName,
                             std::optional<std::string> extension, std::stop_token stop) {
    const std::string type = extension ? asciiLower(*extension) : std::string();
    if (type == "pdf") return Item{{bytes.begin(), bytes.end()}, baseName + ".pdf", "application/pdf"};
    GdkPixbuf* image = decodeUpright(bytes, std::move(stop));
    if (!image) return std::nullopt;
    const auto picture = shared(image);
    if (type == "gif") return Item{{bytes.begin(), bytes.end()}, baseName + ".gif", "image/gif", picture};
    const bool png = type == "png";
    auto data = encode(image, png, 90);
    if (!data) return std::nullopt;
    if (png) return Item{std::move(*data), baseName + ".png", "image/png", picture};
    return Item{std::move(*data), baseName + ".jpeg", "image/jpeg", picture};
}

FileItem itemFromFile(const std::filesystem::path& file, const std::string& baseName, std::stop_token stop) {
    FileItem result;
    const RegularFileContents contents = readRegularFile(file, kMaxPhotoFileBytes);
    if (contents.problem != RegularFileContents::Problem::none) {
        // The limit in this text is written by hand and must change together with
        // kMaxPhotoFileBytes.
        result.refusal = regularFileProblemText(contents, "64 MB");
        return result;
    }
    std::string extension = file.extension().string();
    // path::extension keeps the leading dot, which makeItem does not expect.
    if (!extension.empty()) extension.erase(0, 1);
    const std::string type = asciiLower(extension);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(contents.bytes.data()),
                                              contents.bytes.size());
    if (type != "pdf") {
        // Checked here as well as in decodeUpright because makeItem reports every failure as an
        // empty result, which would leave only the general refusal below.
        const auto header = model::readImageHeader(bytes);
        if (header && header->isVector()) {
            result.refusal = "Drawings (SVG) cannot be inserted as photos.";
            return result;
        }
        if (header && header->isTooLarge()) {
            result.refusal = "The picture is larger than 50 megapixels.";
            return result;
        }
    }
    result.item =
        makeItem(bytes, baseName, extension.empty() ? std::nullopt : std::optional(extension), std::move(stop));
    if (!result.item) result.refusal = "It is not a picture that can be read.";
    return result;
}

std::optional<Item> itemFromPastedImage(std::span<const std::uint8_t> bytes, std::stop_token stop) {
    GdkPixbuf* image = decodeUpright(bytes, std::move(stop));
    if (!image) return std::nullopt;
    const auto picture = shared(image);
    std::optional<Item> item;
    // Tests for an alpha channel, not for pixels that are actually transparent. If the PNG cannot
    // be written, the JPEG branch below still gets a try, flattened onto white.
    if (gdk_pixbuf_get_has_alpha(image)) {
        if (auto png = encode(image, true, 90)) item = Item{std::move(*png), "Sketch.png", "image/png", picture};
    }
    if (!item) {
        if (auto jpeg = encode(image, false, 90)) item = Item{std::move(*jpeg), "Photo.jpeg", "image/jpeg", picture};
    }
    return item;
}

Item resize(const Item& item, Size size) {
    const auto bound = pixelBound(size);
    if (!bound) return item;
    if (item.mimeType != "image/jpeg" && item.mimeType != "image/png") return item;
    // Reuses the decoded picture when there is one. Taking a reference makes both branches own
    // `image`, so the single unref at the end is right for either.
    GdkPixbuf* image = item.image ? GDK_PIXBUF(g_object_ref(item.image->pixbuf())) : decodeUpright(item.data);
    if (!image) return item;
    const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
    const double scale = double(*bound) / double(std::max(w, h));
    Item result = item;
    // Never enlarges. A 4000x3000 image at medium has scale 0.32 and becomes 1280x960; for 5000x1
    // at small the height rounds to 0, and max lifts it to 1.
    if (scale < 1) {
        const int newWidth = std::max(1, int(std::lround(w * scale)));
        const int newHeight = std::max(1, int(std::lround(h * scale)));
        if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(image, newWidth, newHeight, GDK_INTERP_HYPER)) {
            const auto picture = shared(scaled);
            // Bytes and picture are replaced together only once encoding succeeds, so the result
            // never pairs old data with a new picture.
            if (auto data = encode(scaled, item.mimeType == "image/png", 80)) {
                result.data = std::move(*data);
                result.image = picture;
            }
        }
    }
    g_object_unref(image);
    return result;
}

}  // namespace nalvo::editor::ComposeImages
