/*
 * Decides what an attachment list shows and does, as functions that take the attachments and
 * preferences as arguments and keep no state. Image previews are filtered from the list, and the
 * header, button and menu texts are built from counts and settings. For the Preview window, one
 * function picks the copies already prepared, its counterpart picks the attachments still to
 * prepare, and the last one chooses how a copy is displayed.
 */
#include "viewrules/attachments/AttachmentListRules.h"

#include "attachments/AttachmentFiles.h"
#include "model/FileSize.h"
#include "viewrules/attachments/AttachmentBadge.h"

#include <algorithm>
#include <array>
#include "model/TextUtilities.h"

namespace nalvo::attachments {

bool isImagePreviewCandidate(const model::MailAttachment& attachment) {
    // Lower-cased first, so "IMAGE/SVG+XML" is excluded too. A size of exactly the limit still
    // passes.
    const std::string type = model::lowercased(attachment.mimeType);
    return type.starts_with("image/") && type != "image/svg+xml" && attachment.size <= kMaxImagePreviewBytes;
}

std::vector<model::MailAttachment> imagePreviewAttachments(const std::vector<model::MailAttachment>& attachments,
                                                           const std::set<UUID>& excludedIDs, bool showPreviews) {
    std::vector<model::MailAttachment> previews;
    if (!showPreviews) return previews;
    for (const auto& attachment : attachments)
        if (!excludedIDs.contains(attachment.id) && isImagePreviewCandidate(attachment)) previews.push_back(attachment);
    return previews;
}

std::string attachmentListSummary(const std::vector<model::MailAttachment>& attachments) {
    std::int64_t total = 0;
    for (const auto& attachment : attachments) total += attachment.size;
    const std::size_t count = attachments.size();
    // Only a count of 1 takes the singular; an empty list reads "0 files".
    return "\u00B7 " + std::to_string(count) + (count == 1 ? " file" : " files") + " \u00B7 " +
           model::formatFileSize(total);
}

bool showsDownloadAll(std::size_t count) { return count >= 2; }

std::string downloadAllHelp(std::size_t count, bool saveToFolder, const std::filesystem::path& saveFolder) {
    const std::string start = "Save all " + std::to_string(count) + " attachments to ";
    if (!saveToFolder) return start + "a folder";
    // The last component, also for a folder written with a trailing slash.
    const std::filesystem::path folder = saveFolder.has_filename() ? saveFolder : saveFolder.parent_path();
    // "/data/Mail/" has no file name, so its parent "/data/Mail" is used and the text ends in
    // "Mail".
    return start + folder.filename().string();
}

std::optional<ChipCommand> chipClickCommand(bool anyLoading, bool previewOnClick) {
    // Tested before the preference, so a busy list blocks opening as well as previewing.
    if (anyLoading) return std::nullopt;
    return previewOnClick ? ChipCommand::preview : ChipCommand::open;
}

std::vector<ChipMenuItem> chipMenuItems(bool previewOnClick) {
    std::vector<ChipMenuItem> items;
    if (previewOnClick) items.push_back({"Preview", ChipCommand::preview});
    items.push_back({"Open", ChipCommand::open});
    items.push_back({"Save\u2026", ChipCommand::save});
    return items;
}

// Attachments without a copy are skipped, so the result can be shorter than the list and its
// positions need not match: with only the second of three prepared, that file is at index 0.
std::vector<std::filesystem::path> preparedPreviewFiles(const std::vector<model::MailAttachment>& attachments,
                                                        const std::map<UUID, std::filesystem::path>& prepared) {
    std::vector<std::filesystem::path> files;
    for (const auto& attachment : attachments)
        if (auto found = prepared.find(attachment.id); found != prepared.end()) files.push_back(found->second);
    return files;
}

std::vector<model::MailAttachment> attachmentsToPrepare(const std::vector<model::MailAttachment>& attachments,
                                                        const std::map<UUID, std::filesystem::path>& prepared) {
    std::vector<model::MailAttachment> missing;
    for (const auto& attachment : attachments)
        if (!prepared.contains(attachment.id)) missing.push_back(attachment);
    return missing;
}

PreviewKind previewKindFor(std::string_view mimeType, std::string_view filename, std::string_view leadingBytes) {
    // Comes before the type tests, so a file judged executable is refused even when it is declared
    // as image/png.
    if (isExecutableAttachment(mimeType, filename, leadingBytes)) return PreviewKind::refused;
    std::string type = model::lowercased(mimeType);
    // A generic declared type says nothing; the name's type decides then.
    if (type.empty() || type == "application/octet-stream")
        type = model::lowercased(mimeTypeForFileName(filename).value_or(""));
    const std::string extension = attachmentPathExtension(filename);
    static constexpr std::array<std::string_view, 8> pictures = {"image/png",  "image/jpeg", "image/gif",
                                                                 "image/webp", "image/bmp",  "image/tiff",
                                                                 "image/x-bmp", "image/pjpeg"};
    // A picture type wins over the name: "scan.pdf" declared as image/png is shown as an image.
    // SVG is not in the list and does not match here.
    if (std::find(pictures.begin(), pictures.end(), type) != pictures.end()) return PreviewKind::image;
    // Tested before text, so "report.pdf" declared as text/plain still opens as a PDF.
    if (type == "application/pdf" || extension == "pdf") return PreviewKind::pdf;
    // HTML is kept out of this branch and usually ends as external, but a name ending in txt, log
    // or md still makes it text below.
    if (type.starts_with("text/") && type != "text/html") return PreviewKind::text;
    if (type == "application/json" || extension == "txt" || extension == "log" || extension == "md")
        return PreviewKind::text;
    return PreviewKind::external;
}

}  // namespace nalvo::attachments
