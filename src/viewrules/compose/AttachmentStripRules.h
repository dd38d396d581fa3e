#pragma once

#include "model/ComposeAttachment.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::compose {

// How the total of a draft's attachments is marked against Gmail's 25 MB limit.
enum class AttachmentSizeLevel { normal, near, over };

inline constexpr std::int64_t attachmentNearLimitBytes = 20'971'520;  // 20 MiB
inline constexpr std::int64_t attachmentLimitBytes = 26'214'400;      // 25 MiB

// The header of the attachment strip under the message.
struct AttachmentStripHeader {
    std::string countText;  // "· 2 files ·"
    std::string sizeText;   // formatFileSize of the total
    AttachmentSizeLevel level = AttachmentSizeLevel::normal;
    std::optional<std::string> remark;  // "· near Gmail's 25 MB limit" above 20 MiB
    std::string tooltip;                // "Show attachments" when folded

    friend bool operator==(const AttachmentStripHeader&, const AttachmentStripHeader&) = default;
};

std::int64_t attachmentsTotal(const std::vector<model::ComposeAttachment>& attachments);
AttachmentSizeLevel attachmentSizeLevel(std::int64_t totalBytes);
AttachmentStripHeader attachmentStripHeader(const std::vector<model::ComposeAttachment>& attachments, bool folded);

// A chip's menu: "Open With…" for images and PDF files, then "Remove".
struct AttachmentMenuEntry {
    enum class Action { openWith, remove };
    std::string title;
    Action action;
    bool destructive = false;

    friend bool operator==(const AttachmentMenuEntry&, const AttachmentMenuEntry&) = default;
};
std::vector<AttachmentMenuEntry> attachmentMenu(std::string_view mimeType);

inline constexpr std::string_view dropHintText = "Drop to attach";

// Sizes read again from the files (the application became active): a file whose
// size is above 0 and differs replaces the stored size; one that cannot be read
// keeps it. True when any changed.
bool refreshAttachmentSizes(std::vector<model::ComposeAttachment>& attachments,
                            const std::function<std::int64_t(const std::filesystem::path&)>& fileSize);

}  // namespace nalvo::compose
