#pragma once

#include "base/UUID.h"
#include "model/MailAttachment.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The rules of a message's attachment list: which images get a preview above the
// chips, the header texts, what a click and the context menu do, and the order
// the Preview window pages through.
namespace nalvo::attachments {

// Images above this size are never previewed (15 MiB).
inline constexpr std::int64_t kMaxImagePreviewBytes = 15'728'640;

// An "image/..." type other than SVG (which can carry scripts and remote
// references) of at most kMaxImagePreviewBytes.
bool isImagePreviewCandidate(const model::MailAttachment& attachment);

// The attachments, in order, shown as images above the chips: none while the
// preference is off; never one the body already shows inline.
std::vector<model::MailAttachment> imagePreviewAttachments(const std::vector<model::MailAttachment>& attachments,
                                                           const std::set<UUID>& excludedIDs, bool showPreviews);

// "· 3 files · 1.2 MB" (U+00B7 middle dots), after the bold "Attachments".
std::string attachmentListSummary(const std::vector<model::MailAttachment>& attachments);

// "Download All" shows from two attachments on.
bool showsDownloadAll(std::size_t count);
// "Save all 3 attachments to Downloads" or "... to a folder".
std::string downloadAllHelp(std::size_t count, bool saveToFolder, const std::filesystem::path& saveFolder);

enum class ChipCommand { preview, open, save };

// A click on a chip: nothing while any chip of the list is busy, else preview or
// open as the preference says.
std::optional<ChipCommand> chipClickCommand(bool anyLoading, bool previewOnClick);

struct ChipMenuItem {
    std::string title;
    ChipCommand command;
    bool operator==(const ChipMenuItem&) const = default;
};
// "Preview" (only when a click previews), "Open", "Save…".
std::vector<ChipMenuItem> chipMenuItems(bool previewOnClick);

// The prepared preview copies in list order, for those that have one.
std::vector<std::filesystem::path> preparedPreviewFiles(const std::vector<model::MailAttachment>& attachments,
                                                        const std::map<UUID, std::filesystem::path>& prepared);

// The attachments still without a copy, in list order.
std::vector<model::MailAttachment> attachmentsToPrepare(const std::vector<model::MailAttachment>& attachments,
                                                        const std::map<UUID, std::filesystem::path>& prepared);

// How the Preview window shows a prepared copy: a picture, a PDF page view, plain
// text, or not at all (the default application opens it; programs never).
enum class PreviewKind { image, pdf, text, external, refused };
PreviewKind previewKindFor(std::string_view mimeType, std::string_view filename, std::string_view leadingBytes = {});

// Text files show at most this many bytes.
inline constexpr std::size_t kMaxPreviewTextBytes = 1024 * 1024;

}  // namespace nalvo::attachments
