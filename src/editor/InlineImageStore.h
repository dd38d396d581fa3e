#pragma once

#include "base/Folders.h"
#include "editor/AttributedText.h"
#include "model/ImageThumbnail.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::editor {

// An image in the compose body. It carries only its content id and the picture to
// show; the bytes live in the inline image folder under that id.
class InlineImageAttachment : public TextAttachment {
public:
    // The display size is the image's size, never wider than 480 points nor than
    // `largestWidth`, never enlarged.
    InlineImageAttachment(std::string cid, std::shared_ptr<const model::ImageThumbnail> image,
                          std::optional<double> largestWidth = std::nullopt);
    // An image of a known size only (tests, and images not yet decoded).
    InlineImageAttachment(std::string cid, double imageWidth, double imageHeight,
                          std::optional<double> largestWidth = std::nullopt);

    const std::string& cid() const { return cid_; }
    const std::shared_ptr<const model::ImageThumbnail>& image() const { return image_; }
    double width() const { return width_; }    // display bounds, whole points
    double height() const { return height_; }
    std::string debugDescription() const override { return "image " + cid_; }

private:
    void setBounds(double imageWidth, double imageHeight, std::optional<double> largestWidth);

    std::string cid_;
    std::shared_ptr<const model::ImageThumbnail> image_;
    double width_ = 0;
    double height_ = 0;
};

// The one definition of the inline image folder, its file names and content ids.
// Files are written atomically, owner-only; nothing is ever deleted here.
namespace InlineImageStore {

inline constexpr double maxDisplayWidth = 480;

struct Part {
    std::string cid;
    std::filesystem::path url;
    std::string mimeType;
    std::string filename;  // "image-<n>.<ext>"
    bool operator==(const Part&) const = default;
};

// "NalvoInlineImages" in the private temporary folder. The state object points it
// at its own folders; tests may give a folder as it is.
std::filesystem::path folder();
void useFolder(std::filesystem::path folder);
void useFolders(const Folders& folders);

// A fresh program-made id: a lower-case UUID followed by "@nalvo".
std::string newContentID();
// Whether an id from outside may name a file as it is: [A-Za-z0-9._@$-]+ once its
// angle brackets and white space are trimmed.
bool isSafeContentID(std::string_view cid);
// Trims "<" ">" then white space, lower-cases; the key ids are compared by.
std::string normalizeContentID(std::string_view cid);
std::string sanitizedName(std::string_view cid);

// The fixed table of image types.
std::optional<std::string> extensionForMIMEType(std::string_view mimeType);
std::optional<std::string> mimeTypeForExtension(std::string_view extension);

// Writes the bytes under the id, replacing whatever that id had (one file per id).
// False for an unsafe id or a write error.
bool store(std::span<const std::uint8_t> bytes, std::string_view mimeType, std::string_view cid);
// An image from outside (a saved draft, pasted HTML): stored under a fresh id of our
// own, so two drafts with the same foreign id never share a file and no foreign id
// names a file. Returns the new id, none when nothing was written.
std::optional<std::string> storeForeign(std::span<const std::uint8_t> bytes, std::string_view mimeType);
// Rewrites "cid:" references by a map from normalised old id to new id.
std::string replacingContentIDs(std::string_view html, const std::map<std::string, std::string>& newIDs);

std::optional<std::filesystem::path> fileURL(std::string_view cid);
std::vector<std::string> contentIDs(std::string_view html);
std::optional<Part> part(std::string_view cid, std::set<std::string>& seen);
std::vector<Part> parts(std::string_view html);
std::uint64_t totalSize(std::string_view html);

// Image bytes made ready for a message: PNG, JPEG and GIF are kept as they are;
// anything else the image loaders can read becomes JPEG (quality 85) with its
// orientation applied and its metadata dropped. None when the bytes are no image.
struct PreparedImage {
    std::vector<std::uint8_t> bytes;
    std::string mimeType;
    std::shared_ptr<const model::ImageThumbnail> image;  // upright
};
std::optional<PreparedImage> prepareImage(std::span<const std::uint8_t> bytes, std::string_view mimeType);

// Prepares and stores pasted or dropped image bytes under a fresh id; the attachment
// keeps the old display width as its largest width when there was one.
std::shared_ptr<InlineImageAttachment> inlineAttachment(std::span<const std::uint8_t> bytes,
                                                        std::string_view mimeType,
                                                        std::optional<double> largestWidth = std::nullopt);

// The stored image of an id, decoded and upright; none when missing or unreadable, or
// when `stop` is requested first. Decodes (waiting for the decode budget) unless the
// picture is still in use somewhere: never on the main thread.
std::shared_ptr<const model::ImageThumbnail> loadImage(std::string_view cid, std::stop_token stop = {});
// The picture of an id when it is decoded and in use already (or `remember`ed), without
// decoding anything: any thread.
std::shared_ptr<const model::ImageThumbnail> decodedImage(std::string_view cid);
// Keeps `image` as the picture of `cid` for decodedImage and loadImage while it is in use.
void remember(std::string_view cid, const std::shared_ptr<const model::ImageThumbnail>& image);
// An attachment for the stored image of an id made without decoding it: with its
// picture when decodedImage has it, otherwise with the upright size its header tells and
// no picture yet (the view loads it). Null when the id has no readable picture.
std::shared_ptr<InlineImageAttachment> storedAttachment(std::string_view cid,
                                                        std::optional<double> largestWidth = std::nullopt);

}  // namespace InlineImageStore

}  // namespace nalvo::editor
