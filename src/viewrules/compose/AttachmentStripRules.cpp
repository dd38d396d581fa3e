/*
 * Works out what the attachment strip of a draft displays and keeps its stored sizes current. For
 * the header, the sizes are summed, the sum picks a level, and the level picks the remark. The sum
 * reads the sizes stored in the attachments, not the files on disk, so a file that has grown
 * counts only after refreshAttachmentSizes has stored its new size and the header is built again.
 */
#include "viewrules/compose/AttachmentStripRules.h"

#include "compose/ComposeDraft.h"
#include "model/FileSize.h"

namespace nalvo::compose {

std::int64_t attachmentsTotal(const std::vector<model::ComposeAttachment>& attachments) {
    std::int64_t total = 0;
    for (const auto& attachment : attachments) total += attachment.size;
    return total;
}

AttachmentSizeLevel attachmentSizeLevel(std::int64_t totalBytes) {
    // Both comparisons are strict: a total of exactly 26'214'400 bytes is still near, and exactly
    // 20'971'520 is still normal. The higher limit is tested first because a total above it is
    // above the lower one too.
    if (totalBytes > attachmentLimitBytes) return AttachmentSizeLevel::over;
    if (totalBytes > attachmentNearLimitBytes) return AttachmentSizeLevel::near;
    return AttachmentSizeLevel::normal;
}

AttachmentStripHeader attachmentStripHeader(const std::vector<model::ComposeAttachment>& attachments, bool folded) {
    AttachmentStripHeader header;
    const std::size_t count = attachments.size();
    header.countText = "· " + std::to_string(count) + (count == 1 ? " file ·" : " files ·");
    const std::int64_t total = attachmentsTotal(attachments);
    header.sizeText = model::formatFileSize(total);
    header.level = attachmentSizeLevel(total);
    if (header.level == AttachmentSizeLevel::near) header.remark = "· near Gmail's 25 MB limit";
    if (header.level == AttachmentSizeLevel::over) header.remark = "· over Gmail's 25 MB limit";
    header.tooltip = folded ? "Show attachments" : "Hide attachments";
    return header;
}

std::vector<AttachmentMenuEntry> attachmentMenu(std::string_view mimeType) {
    std::vector<AttachmentMenuEntry> entries;
    if (mimeType.starts_with("image/") || mimeType == "application/pdf")
        entries.push_back({"Open With…", AttachmentMenuEntry::Action::openWith});
    // The third value sets destructive; the entry for opening leaves it at its default, false.
    entries.push_back({"Remove", AttachmentMenuEntry::Action::remove, true});
    return entries;
}

bool refreshAttachmentSizes(std::vector<model::ComposeAttachment>& attachments,
                            const std::function<std::int64_t(const std::filesystem::path&)>& fileSize) {
    bool changed = false;
    for (auto& attachment : attachments) {
        const std::int64_t size = fileSize(attachmentFilePath(attachment.url));
        if (size > 0 && size != attachment.size) {
            attachment.size = size;
            changed = true;
        }
    }
    return changed;
}

}  // namespace nalvo::compose
