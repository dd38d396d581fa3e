/*
 * Names picked photos and sorts imported items into inline images, kept in memory, and
 * attachments, written to disk first.
 */
#include "viewrules/compose/AttachmentStripImports.h"

#include "attachments/AttachmentFiles.h"
#include "base/Log.h"

namespace nalvo::compose {

std::string photoBaseName(std::size_t position, std::size_t count) {
    // The position counts from 0: position 1 of 3 gives "Photo 2".
    if (count == 1) return "Photo";
    return "Photo " + std::to_string(position + 1);
}

ImportedItems importItems(const std::vector<editor::ComposeImages::Item>& items, const Folders& folders) {
    ImportedItems result;
    for (const auto& item : items) {
        if (item.mimeType.starts_with("image/")) {
            result.inlineImages.push_back(item);
            continue;
        }
        // The try sits inside the loop, so one failed write is logged and the remaining items
        // still go through.
        try {
            const auto file = attachments::composeAttachmentFileURL(folders, item.filename);
            // Views the item's bytes without copying them, and the explicit size keeps zero bytes
            // in the data.
            attachments::writeAttachmentFile(
                file, std::string_view(reinterpret_cast<const char*>(item.data.data()), item.data.size()));
            // Reached only after the write succeeded, so a failed item leaves no entry. The name
            // comes from the path written, which keeps the entry and the file in agreement.
            result.attachments.push_back({UUID::random(), attachments::fileURL(file), file.filename().string(),
                                          item.mimeType, static_cast<std::int64_t>(item.data.size())});
        } catch (const std::exception& error) {
            log::error("compose", std::string("An imported item could not be written: ") + error.what());
        }
    }
    return result;
}

}  // namespace nalvo::compose
