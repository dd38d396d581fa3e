#pragma once

#include "model/ImageThumbnail.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::editor {

// Images and documents made ready for a message: photos re-encoded upright without
// their metadata (no camera data or location leaves with the message), offered
// smaller when a batch is large.
namespace ComposeImages {

struct Item {
    std::vector<std::uint8_t> data;
    std::string filename;
    std::string mimeType;
    // The picture of `data`, upright, when it was decoded on the way (off the main
    // thread): whoever shows the item need not decode it again.
    std::shared_ptr<const model::ImageThumbnail> image;
    bool operator==(const Item& other) const {
        return data == other.data && filename == other.filename && mimeType == other.mimeType;
    }
};

enum class Size { small, medium, large, actualSize };

// "Small" 640, "Medium" 1280, "Large" 2048 pixels on the longer side; none for actual size.
std::optional<int> pixelBound(Size size);
std::string buttonTitle(Size size);

// Batches above 5 MiB are worth the question.
inline constexpr std::int64_t shrinkQuestionThreshold = 5'242'880;
bool asksToShrink(std::int64_t totalBytes);
std::string shrinkQuestionDetail(std::int64_t totalBytes);

// Decodes at full size with the orientation applied and writes PNG or JPEG
// (quality 90) with no metadata. None when the bytes are no image, a drawing
// (SVG) or a picture above 50 megapixels.
std::optional<std::vector<std::uint8_t>> reencode(std::span<const std::uint8_t> bytes, bool png);

bool isImageExtension(std::string_view extension);
// From file bytes: PDF and GIF as they are (a GIF's first frame decoded for its
// picture), PNG re-encoded as PNG, every other image (and bytes of no known type) as
// JPEG. None when a picture cannot be decoded.
// A request on `stop` ends the decode (as do the decode's own limits): no item then.
std::optional<Item> makeItem(std::span<const std::uint8_t> bytes, const std::string& baseName,
                             std::optional<std::string> extension, std::stop_token stop = {});
// Dropped and chosen files larger than this are not read.
inline constexpr std::int64_t kMaxPhotoFileBytes = 64 * 1024 * 1024;

// What a dropped or chosen file makes: an item, or the sentence that says why not.
struct FileItem {
    std::optional<Item> item;
    std::string refusal;
};
// A file read as makeItem reads bytes (the extension from its name): only a regular
// file (a link is followed to one, never to a device or a pipe) of at most
// kMaxPhotoFileBytes, and a picture (whatever its name says, GIF too) only when its
// header is no drawing (SVG) and at most 50 megapixels. The item carries its decoded
// picture. Blocks: never on the main thread.
FileItem itemFromFile(const std::filesystem::path& file, const std::string& baseName, std::stop_token stop = {});
// A pasted picture: with transparency "Sketch.png", otherwise "Photo.jpeg". Decodes
// (waiting for the decode budget): never on the main thread.
std::optional<Item> itemFromPastedImage(std::span<const std::uint8_t> bytes, std::stop_token stop = {});
// Scaled down to the size's bound (JPEG quality 80, PNG stays PNG); unchanged when
// small enough, not a JPEG or PNG, or anything fails.
Item resize(const Item& item, Size size);

}  // namespace ComposeImages

}  // namespace nalvo::editor
